// Case mapping: simple and full mappings, the context conditions and language entries of special
// casing, the Alphabetic property and the collator lookup.
#include "rts/runtime/locale/UnicodeCasing.hpp"

#include "rts/runtime/locale/Collator.hpp"

#include <gtest/gtest.h>

#include <unicode/utf8.h>

#include <string>
#include <vector>

namespace norda {
namespace {

// U8_APPEND_UNSAFE checks neither space nor validity, so four bytes, the longest UTF-8 form, are
// set aside for each code point and the rest is cut off afterwards. {0x41, 0x3A3} starts with 8
// bytes and ends with 1 + 2 = 3.
std::string utf8(const std::vector<uint32_t>& codePoints) {
   std::string text(codePoints.size() * 4, '\0');
   auto* bytes = reinterpret_cast<uint8_t*>(text.data());
   size_t length = 0;
   for (uint32_t c : codePoints) U8_APPEND_UNSAFE(bytes, length, c);
   text.resize(length);
   return text;
}

enum class Direction { Upper, Lower };

// One code point to be mapped within its surrounding text. A null collator name means mapping
// without a collator, and an empty expected list means that the code point is dropped.
struct FullCase {
   const char* what;
   const char* collator;
   Direction direction;
   std::vector<uint32_t> text;
   // Index of the mapped code point in text.
   size_t index;
   std::vector<uint32_t> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's description instead of
// the raw bytes of the struct.
void PrintTo(const FullCase& c, std::ostream* out) { *out << c.what; }

class FullMapping : public testing::TestWithParam<FullCase> {};

TEST_P(FullMapping, WritesTheMappingOfTheCodePointInItsContext) {
   const FullCase& c = GetParam();
   const Collator* collator = c.collator ? findCollator(c.collator) : nullptr;
   // Without this stop a name that is not found would pass a null collator on, and the case would
   // silently test the mapping without a language.
   if (c.collator) {
      ASSERT_NE(collator, nullptr);
   }
   std::string text = utf8(c.text);
   // The mapping wants a byte position while the case gives a code point index, so the text before
   // the index is encoded and measured. For {0x41, 0x27, 0x3A3, 0x2E} and index 2 the offset is 2.
   size_t offset = utf8({c.text.begin(), c.text.begin() + static_cast<std::ptrdiff_t>(c.index)}).size();
   char output[fullCaseMappingCapacity];
   auto map = c.direction == Direction::Upper ? mapUpperFull : mapLowerFull;
   // The start and end of the whole text go along with the position because conditions such as the
   // final sigma depend on what stands before and after it. The returned length bounds the output,
   // which is 0 for a dropped code point.
   uint32_t written = map(collator, text.data(), text.data() + text.size(), text.data() + offset, output);
   EXPECT_EQ(std::string(output, written), utf8(c.expected));
}

const auto upper = Direction::Upper;
const auto lower = Direction::Lower;

INSTANTIATE_TEST_SUITE_P(UnicodeCasing, FullMapping,
   testing::Values(FullCase{"sharp s upper-cases to SS", nullptr, upper, {0xDF}, 0, {0x53, 0x53}},
      FullCase{"plain letter", nullptr, upper, {0x61}, 0, {0x41}},
      FullCase{"final sigma", nullptr, lower, {0x41, 0x3A3, 0x20}, 1, {0x3C2}},
      FullCase{"final sigma at the end", nullptr, lower, {0x41, 0x3A3}, 1, {0x3C2}},
      FullCase{"final sigma after an ignorable", nullptr, lower, {0x41, 0x27, 0x3A3, 0x2E}, 2, {0x3C2}},
      FullCase{"sigma before a letter", nullptr, lower, {0x41, 0x3A3, 0x42}, 1, {0x3C3}},
      FullCase{"sigma without a cased letter before", nullptr, lower, {0x3A3, 0x20}, 0, {0x3C3}},
      FullCase{"turkish upper i", "tr", upper, {0x69}, 0, {0x130}},
      FullCase{"azeri upper i", "az_Latn_AZ", upper, {0x69}, 0, {0x130}},
      FullCase{"root upper i", "root", upper, {0x69}, 0, {0x49}},
      FullCase{"turkish lower I not before a dot", "tr_TR", lower, {0x49, 0x62}, 0, {0x131}},
      FullCase{"turkish lower I before a dot", "tr_TR", lower, {0x49, 0x307}, 0, {0x69}},
      FullCase{"turkish lower I before a dot behind other marks", "tr_TR", lower, {0x49, 0x316, 0x307}, 0, {0x69}},
      FullCase{"turkish dot after I is dropped", "tr_TR", lower, {0x49, 0x307}, 1, {}},
      FullCase{"turkish dot elsewhere stays", "tr_TR", lower, {0x61, 0x307}, 1, {0x307}},
      FullCase{"dotted capital I, unconditional entry first", "tr_TR", lower, {0x130}, 0, {0x69, 0x307}},
      FullCase{"dotted capital I without collator", nullptr, lower, {0x130}, 0, {0x69, 0x307}},
      FullCase{"lithuanian I with more above", "lt", lower, {0x49, 0x300}, 0, {0x69, 0x307}},
      FullCase{"lithuanian I without more above", "lt_LT", lower, {0x49, 0x62}, 0, {0x69}},
      FullCase{"lithuanian I grave", "lt", lower, {0xCC}, 0, {0x69, 0x307, 0x300}},
      FullCase{"lithuanian dot after soft-dotted i is dropped", "lt", upper, {0x69, 0x307}, 1, {}},
      FullCase{"lithuanian dot after a plain letter stays", "lt", upper, {0x61, 0x307}, 1, {0x307}},
      FullCase{"non-lithuanian I keeps no dot", "root", lower, {0x49, 0x300}, 0, {0x69}}));

TEST(UnicodeCasingTest, ACutOffSequenceReadsAsSpace) {
   // The array has no terminating zero. 0xE2 opens a three-byte sequence of which two bytes lie
   // before the end, so the mapping must stop at the given end and write one space.
   const char text[] = {'a', '\xE2', '\x82'};
   char output[fullCaseMappingCapacity];
   EXPECT_EQ(std::string(output, mapUpperFull(nullptr, text, text + 3, text + 1, output)), " ");
}

TEST(UnicodeCasingTest, SimpleMappingsAreOneToOne) {
   struct Case {
      uint32_t codePoint, upper, lower;
   };
   // 0xDF keeps its value in both directions, since its full upper case takes two code points.
   // 0x131 goes up to 0x49, whose lower case is 0x69 elsewhere, so the mappings need not be
   // inverses. 0x10428 lies beyond 16 bits and 0x31 has no case.
   for (const Case& c : {Case{0xDF, 0xDF, 0xDF}, Case{0x61, 0x41, 0x61}, Case{0x3A3, 0x3A3, 0x3C3},
           Case{0x130, 0x130, 0x69}, Case{0x131, 0x49, 0x131}, Case{0x10428, 0x10400, 0x10428}, Case{0x31, 0x31, 0x31}}) {
      EXPECT_EQ(mapUpper(c.codePoint), c.upper) << c.codePoint;
      EXPECT_EQ(mapLower(c.codePoint), c.lower) << c.codePoint;
   }
}

TEST(UnicodeCasingTest, AlphabeticProperty) {
   // Being a combining mark does not settle the answer: 0x345 is alphabetic and 0x300 is not.
   // 0x4E00 is alphabetic without having case.
   for (uint32_t c : {0x41u, 0xE9u, 0x3B1u, 0x4E00u, 0x10400u, 0x345u}) EXPECT_TRUE(isAlphabetic(c)) << c;
   for (uint32_t c : {0x31u, 0x20u, 0x2Du, 0x300u, 0x1F600u}) EXPECT_FALSE(isAlphabetic(c)) << c;
}

TEST(UnicodeCasingTest, CollatorsAreFoundIgnoringAsciiCase) {
   const Collator* turkish = findCollator("TR_tr");
   ASSERT_NE(turkish, nullptr);
   EXPECT_EQ(turkish->name, "tr_TR");
   // Compares addresses: differently cased spellings must lead to the same collator object, not to
   // an equal one.
   EXPECT_EQ(findCollator("tr_TR"), turkish);
   EXPECT_NE(turkish->strength, Collator::byteWiseStrength);
   ASSERT_NE(findCollator("ROOT"), nullptr);
   EXPECT_STREQ(findCollator("root")->name, "root");
   // Names must match over their whole length, so one letter less or more finds nothing. The last
   // name ends in the UTF-8 bytes of U+0130, which must not be folded to an i because case is
   // ignored for ASCII letters alone.
   for (const char* unknown : {"xx_YY", "tr_T", "tr_TRX", "", "tr\xC4\xB0"}) EXPECT_EQ(findCollator(unknown), nullptr) << unknown;
}

TEST(UnicodeCasingTest, CasingLanguagesOfCollatorNames) {
   struct Case {
      const char* name;
      CasingLanguage language;
   };
   // The language is the whole part before the first underscore: trv starts with tr but has no
   // casing language of its own, while az_Cyrl_AZ counts as Azeri in spite of its script.
   for (const Case& c : {Case{"lt", CasingLanguage::Lithuanian}, Case{"lt_LT", CasingLanguage::Lithuanian},
           Case{"tr", CasingLanguage::Turkish}, Case{"tr_CY", CasingLanguage::Turkish}, Case{"tr_TR", CasingLanguage::Turkish},
           Case{"az", CasingLanguage::Azeri}, Case{"az_Cyrl_AZ", CasingLanguage::Azeri}, Case{"root", CasingLanguage::Any},
           Case{"trv", CasingLanguage::Any}, Case{"de_DE", CasingLanguage::Any}})
      EXPECT_EQ(casingLanguageOf(c.name), c.language) << c.name;
}

}
}
