// A bound whose primary ranks are kept orders every value as the full comparison under its collator does, by the
// value's first byte where that decides and by the whole value otherwise: texts of letters in both cases, digits, blanks, punctuation, control characters, accented and combining characters,
// contractions (Czech "ch", Danish "aa"), under linguistic, case- and accent-insensitive, backwards-accent and JIS
// collations, the byte-wise strength and no collator; bounds of every length up to beyond the kept ranks.
#include "rts/runtime/string/CollatedBound.hpp"

#include "rts/runtime/locale/Collator.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace norda {
namespace {

RuntimeString view(const std::string& text) { return RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())); }

int sign(int order) { return order < 0 ? -1 : order > 0 ? 1 : 0; }

// Texts of up to maxPieces pieces, each a character or a short sequence that collations treat specially.
std::string randomText(std::mt19937_64& random, uint32_t maxPieces) {
   static const std::vector<std::string> pieces = {"a", "A", "b", "B", "k", "K", "z", "Z", "c", "h", "ch", "CH", "aa", "0", "9", " ", "-",
                                                   "'", "_", "\x01", "\x7F", "\xC3\xA9", "\xC3\xA4", "e\xCC\x81", "\xC3\x9F", "\xE3\x81\x82",
                                                   "\xE3\x82\xA2", "i", "I", "\xC4\xB1"};
   std::string text;
   for (uint64_t n = random() % (maxPieces + 1); n > 0; --n) text += pieces[random() % pieces.size()];
   return text;
}

TEST(CollatedBoundTest, OrdersEveryValueAsTheFullComparison) {
   Collator byteWise = *StringRuntime::getCollationInfo("de");
   byteWise.strength = Collator::byteWiseStrength;
   const std::vector<std::pair<const char*, const Collator*>> collators = {
      {"none", nullptr},
      {"en_US", StringRuntime::getCollationInfo("en_US")},
      {"en_CI", StringRuntime::getCollationInfo("en_CI")},
      {"de_CI_AI", StringRuntime::getCollationInfo("de_CI_AI")},
      {"cs", StringRuntime::getCollationInfo("cs")},
      {"da", StringRuntime::getCollationInfo("da")},
      {"fr_CA", StringRuntime::getCollationInfo("fr_CA")},
      {"tr", StringRuntime::getCollationInfo("tr")},
      {"ja_JP_JIS", StringRuntime::getCollationInfo("ja_JP_JIS")},
      {"byte-wise strength", &byteWise},
   };
   std::mt19937_64 random(105);
   for (const auto& [name, collator] : collators) {
      SCOPED_TRACE(name);
      for (uint32_t b = 0; b < 150; ++b) {
         // Every tenth bound longer than the ranks kept of it.
         std::string bound = randomText(random, 6);
         if (b % 10 == 0) bound = std::string(CollatedBound::keptBytes, 'k') + bound;
         const CollatedBound kept(view(bound), collator);
         for (uint32_t v = 0; v < 120; ++v) {
            std::string value = randomText(random, 8);
            // Values sharing the bound's start, or in another case, where the later bytes decide.
            if (v % 3 == 0) value = bound.substr(0, random() % (bound.size() + 1)) + value;
            if (v % 7 == 0)
               for (char& c : value)
                  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            const int expected = sign(StringRuntime::cmpStringWithCollation(view(value), view(bound), collator));
            ASSERT_EQ(sign(kept.compare(value)), expected) << "value '" << value << "' bound '" << bound << "'";
            // Where the first byte alone decides, it decides as the whole value.
            const uint8_t rank = value.empty() ? 0 : kept.firstRankOf(static_cast<unsigned char>(value[0]));
            if (rank && rank != kept.firstRank()) {
               ASSERT_EQ(rank < kept.firstRank() ? -1 : 1, expected) << "value '" << value << "' bound '" << bound << "'";
            }
         }
      }
   }
}

}
}
