// Tests of resolving collation names and of comparing, hashing and matching strings under a collator, against
// ICU's own comparison of the same locale and strength as the reference order.
#include "infra/util/RuntimeException.hpp"
#include "rts/database/storage/Crc32c.hpp"
#include "rts/runtime/string/CollationDescription.hpp"
#include "rts/runtime/string/CollationIterator.hpp"
#include "rts/runtime/locale/CollationVersion.hpp"
#include "rts/runtime/locale/Collator.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <gtest/gtest.h>

#include <unicode/ucol.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace norda {
namespace {

RuntimeString view(const std::string& text) { return RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())); }

int sign(int order) { return order < 0 ? -1 : order > 0 ? 1 : 0; }

struct IcuCloser {
   void operator()(UCollator* collator) const { ucol_close(collator); }
};

// ICU's collator of a locale at the strength a collation name asks for.
std::unique_ptr<UCollator, IcuCloser> icuCollator(const char* locale, const StringRuntime::CollationDescription& description) {
   UErrorCode status = U_ZERO_ERROR;
   std::unique_ptr<UCollator, IcuCloser> collator(ucol_open(locale, &status));
   EXPECT_TRUE(U_SUCCESS(status)) << locale;
   if (description.caseInsensitive) ucol_setStrength(collator.get(), description.accentInsensitive ? UCOL_PRIMARY : UCOL_SECONDARY);
   else if (description.accentInsensitive) {
      ucol_setStrength(collator.get(), UCOL_PRIMARY);
      ucol_setAttribute(collator.get(), UCOL_CASE_LEVEL, UCOL_ON, &status);
   } else ucol_setStrength(collator.get(), UCOL_TERTIARY);
   return collator;
}

const std::vector<std::string>& words() {
   static const std::vector<std::string> list{
      "", "a", "A", "b", "B", "ab", "aB", "Ab", "abc", "ABC", "abd", "a b", "a-b", "a,b", "ab ", "1", "10", "9", "z", "Z",
      "\xC3\xA4", "\xC3\x84", "a\xCC\x88", "ae", "\xC3\xA5", "aa", "AA", "o", "\xC3\xB6", "oe", "\xC3\xB8", "ss", "\xC3\x9F", "st",
      "c", "ch", "cz", "d", "h", "i", "n", "\xC3\xB1", "nz", "o\xCC\x81", "\xC3\xB3", "cote", "cot\xC3\xA9", "c\xC3\xB4te",
      "c\xC3\xB4t\xC3\xA9", "\xCE\xB1", "\xCE\x91", "\xD0\xB0", "\xD0\x96", "\xE6\xBC\xA2", "\xE5\xAD\x97", "\xE3\x81\x82", "\xE3\x82\xA2",
      "\xF0\x9F\x98\x80", "x\xF0\x9F\x98\x80y", "Stra\xC3\x9F" "e", "strasse", "STRASSE", "\xEF\xAC\x81", "fi", "\xC4\xB0", "\xC4\xB1",
      std::string(40, 'a') + "b", std::string(40, 'a') + "B", std::string(40, 'a') + "\xC3\xA4",
      // Expansions longer than a buffer fill, and Hangul syllables that expand to their letters.
      "\xEF\xB7\xBA", "\xEF\xB7\xBA\xEF\xB7\xBA\xEF\xB7\xBAx", "\xE3\x8C\x80", "\xEA\xB0\x80", "\xEA\xB0\x81", "\xE1\x84\x80\xE1\x85\xA1",
      // Scripts that locales move before the others: Arabic, Devanagari, Hebrew, Coptic (which shares its lead
      // byte with Greek), Georgian, Thai, Bopomofo, and mixtures of scripts.
      "\xD8\xA8", "\xE0\xA4\x95", "\xD7\x90", "\xE2\xB2\x81", "\xE1\x83\x90", "\xE0\xB8\x81", "\xE3\x84\x85", "a\xD0\xB0",
      "\xD0\xB0" "a", "\xCE\xB1\xE2\xB2\x81", "\xE6\xBC\xA2" "a",
      // ASCII words compared 8 bytes at a time: case, a combining mark or an accented letter right after a
      // word or inside one, control characters (ignorable, or whitespace with a weight), different lengths.
      "abcdefghij", "ABCDEFGHIJ", "abcdefgh", "abcdefgH\xCC\x81", "abcdefgh\xCC\x81", "abcdefg\x01h", "abcdefgh\x01",
      "abcdefghijklmnop\xC3\xA9", "abcdefghijklmnoP\xC3\xA9", "abcdefghijklmnope\xCC\x81", "abcdefgh\tij", "abcdefgh ij", "abc\x7F"};
   return list;
}

// Every pair of words orders as ICU orders it (in the script order of the locale), equality agrees with a zero
// order, and equal strings hash alike.
TEST(CollatedComparisonTest, OrderEqualityAndHashFollowIcu) {
   const char* names[] = {"root", "en", "de", "sv", "da", "cs", "es", "fr_CA", "tr", "ja", "de_CI", "de_AI", "de_CI_AI", "en_US_CI", "sv_AI",
                          "ru", "ru_CI", "el", "zh", "zh_Hant", "ko", "hi", "ar", "he", "ka", "sr_Latn", "ml"};
   for (const char* name : names) {
      const Collator* collator = StringRuntime::getCollationInfo(name);
      ASSERT_NE(collator, nullptr) << name;
      StringRuntime::CollationDescription description;
      StringRuntime::analyzeCollateName(name, description);
      auto reference = icuCollator(description.name.c_str(), description);
      for (const std::string& left : words())
         for (const std::string& right : words()) {
            UErrorCode status = U_ZERO_ERROR;
            const int expected = sign(ucol_strcollUTF8(reference.get(), left.data(), static_cast<int32_t>(left.size()), right.data(),
               static_cast<int32_t>(right.size()), &status));
            const int order = StringRuntime::cmpStringWithCollation(view(left), view(right), collator);
            EXPECT_EQ(order, expected) << name << ": '" << left << "' against '" << right << "'";
            const bool equal = StringRuntime::eqStringWithCollation(view(left), view(right), collator);
            EXPECT_EQ(equal, expected == 0) << name << ": '" << left << "' = '" << right << "'";
            if (!equal) continue;
            for (uint64_t seed : {uint64_t{0}, uint64_t{0x9E3779B97F4A7C15}}) {
               EXPECT_EQ(StringRuntime::hashStringWithCollation(view(left), seed, collator),
                  StringRuntime::hashStringWithCollation(view(right), seed, collator))
                  << name << ": '" << left << "' = '" << right << "'";
            }
         }
   }
}

// ASCII text compares a word at a time only where no ASCII letter starts a contraction or has another
// weight than the root gives it.
TEST(CollatedComparisonTest, WordWiseAsciiWhereTheLocaleKeepsTheRootsAscii) {
   for (const char* name : {"root", "en", "de_CI", "fr_CA", "ru", "ja"}) EXPECT_EQ(StringRuntime::getCollationInfo(name)->asciiContext, 1u) << name;
   for (const char* name : {"cs", "da", "sv", "es", "hu", "tr_CI"}) EXPECT_EQ(StringRuntime::getCollationInfo(name)->asciiContext, 0u) << name;
}

// The ASCII weight tables and the word-wise equality only settle sooner what the element comparison settles:
// random pairs with a common start and different tails (letters in both cases, digits, punctuation, control
// characters, letters that start contractions or weigh as two, accents and the combining marks that letters
// contract with) order, equal and
// hash as under the same collator without either shortcut, at every strength.
TEST(CollatedComparisonTest, AsciiShortcutsAgreeWithTheElementComparison) {
   // No byte has a weight in this table, so that every comparison goes through the elements.
   static const uint8_t noWeights[0x80] = {};
   CollationVersion general = icu72Collations;
   general.asciiWeights = noWeights;
   const char* pieces[] = {"a", "A", "b", "c", "C", "h", "H", "s", "z", "d", "l", "y", "1", "9", " ", "-", ",", "'", "\t", "\x01", "\x7F",
                           "ch", "aa", "cs", "ll", "dz", "ny", "\xC3\xA4", "\xC3\x9F", "\xC3\xB1", "\xC3\xA5", "\xD0\xB0", "\xE6\xBC\xA2",
                           // Combining acute, caron, ring, diaeresis and tilde, which letters before them contract with in
                           // some locales.
                           "\xCC\x81", "\xCC\x8C", "\xCC\x8A", "\xCC\x88", "\xCC\x83", "n", "o", "r"};
   std::mt19937 random(103);
   auto text = [&](size_t longest) {
      std::string result;
      for (size_t n = random() % (longest + 1); n > 0; --n) result += pieces[random() % std::size(pieces)];
      return result;
   };
   for (const char* name : {"root", "en", "de_CI", "de_AI", "de_CI_AI", "cs", "cs_CI", "da", "da_CI_AI", "sv", "es", "hu", "pl", "cy", "sk",
                            "tr_CI", "fr_CA", "ru", "ja", "ln"}) {
      for (uint32_t strength : {0u, 4u}) {
         Collator collator = *StringRuntime::getCollationInfo(name);
         if (strength == Collator::byteWiseStrength) {
            if (collator.strength != 3) continue;
            collator.strength = strength;
         }
         Collator elementsOnly = collator;
         elementsOnly.version = &general;
         elementsOnly.asciiTable = 0;
         elementsOnly.asciiContext = 0;
         // Random pairs, then every letter that may start a contraction followed by each mark, a letter or nothing.
         std::vector<std::pair<std::string, std::string>> pairs;
         for (int round = 0; round < 3000; ++round) {
            const std::string start = text(12);
            pairs.emplace_back(start + text(3), start + text(3));
         }
         const char* followers[] = {"", "x", "h", "a", "\xCC\x81", "\xCC\x8C", "\xCC\x8A", "\xCC\x88", "\xCC\x83"};
         for (char letter : std::string("acdeglnorstuzACNSZ"))
            for (const char* first : followers)
               for (const char* second : followers) pairs.emplace_back(std::string("b") + letter + first, std::string("b") + letter + second);
         for (const auto& [left, right] : pairs) {
            const std::string where = std::string(name) + " " + std::to_string(collator.strength) + ": '" + left + "' against '" + right + "'";
            const int expected = StringRuntime::cmpStringWithCollation(view(left), view(right), &elementsOnly);
            EXPECT_EQ(StringRuntime::cmpStringWithCollation(view(left), view(right), &collator), expected) << where;
            EXPECT_EQ(StringRuntime::cmpStringWithCollation(view(right), view(left), &collator), -expected) << where;
            const bool equal = StringRuntime::eqStringWithCollation(view(left), view(right), &collator);
            EXPECT_EQ(equal, StringRuntime::eqStringWithCollation(view(left), view(right), &elementsOnly)) << where;
            if (collator.strength != Collator::byteWiseStrength) {
               EXPECT_EQ(equal, expected == 0) << where;
            }
            if (equal) {
               EXPECT_EQ(StringRuntime::hashStringWithCollation(view(left), 7, &collator), StringRuntime::hashStringWithCollation(view(right), 7, &collator))
                  << where;
            }
         }
      }
   }
}

// The collated hash without folding tables: the element stream of the whole text under the collator's mask,
// before script reordering (where that moves two primaries onto one, the reordered elements in pairs), each element coded as the root's printable ASCII character it is the element of
// (in lower case for the case-insensitive strengths) or as a lead byte telling the count of 7-bit groups that
// follow with the top bit set, the bytes fed 8 at a time (the last word zero-extended) to two CRC-32C lanes.
uint64_t referenceHash(const std::string& text, uint64_t seed, const Collator& collator) {
   std::map<uint32_t, char> asciiCodes;
   for (char c = 0x20; c < 0x7F; ++c) {
      CollationIterator element(&c, &c + 1, &icu72Collations.root(), collator.mask);
      asciiCodes[element.next()] = collator.strength < 2 && c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
   }
   uint32_t high = static_cast<uint32_t>(seed >> 32), low = static_cast<uint32_t>(seed);
   auto feed = [&](uint64_t word) {
      high = crc32c(high, &word, sizeof word);
      low = crc32c(low, &word, sizeof word);
   };
   if (collator.hashesReordered) {
      // Nothing folds: the reordered elements in pairs, a word each, up to the pair that ends the stream.
      CollationIterator elements(text.data(), text.data() + text.size(), &collator, collator.mask);
      for (uint64_t first; (first = elements.next());) {
         const uint64_t second = elements.next();
         feed(first << 32 | second);
         if (!second) break;
      }
      return uint64_t{high} << 32 | low;
   }
   Collator unreordered = collator;
   unreordered.reordering = nullptr;
   std::string bytes;
   CollationIterator elements(text.data(), text.data() + text.size(), &unreordered, collator.mask);
   for (uint32_t element; (element = elements.next());) {
      auto ascii = asciiCodes.find(element);
      if (ascii != asciiCodes.end()) {
         bytes += ascii->second;
         continue;
      }
      int groups = 1;
      while (groups < 5 && element >> (7 * groups)) ++groups;
      bytes += static_cast<char>(1 + groups);
      for (int group = groups - 1; group >= 0; --group) bytes += static_cast<char>(0x80 | ((element >> (7 * group)) & 0x7F));
   }
   for (size_t i = 0; i < bytes.size(); i += 8) {
      uint64_t word = 0;
      std::memcpy(&word, bytes.data() + i, std::min<size_t>(8, bytes.size() - i));
      feed(word);
   }
   return uint64_t{high} << 32 | low;
}

// The folding tables, the ASCII words and the element coding from a character that cannot be folded give the
// hash of the naive reference on random texts of letters in both cases, accents precomposed and combining,
// letters that start contractions, ignorable and control characters, characters of scripts that locales move,
// characters beyond the folded blocks, fullwidth forms and cut or invalid UTF-8; texts equal under the collator
// (case flipped, composed or decomposed, with ignorable characters) hash alike.
TEST(CollatedComparisonTest, HashesCodeTheElementStream) {
   const char* pieces[] = {"a", "A", "b", "c", "C", "h", "H", "s", "z", "l", "y", "v", "w", "1", " ", "-", "'", "\t", "\x01", "\x7F", "abcdefgh",
                           "ABCDEFGH", "ch", "aa", "ll", "ss", "\xC3\xA4", "\xC3\x84", "\xC3\x9F", "\xC3\xA5", "\xC3\xA9", "\xC3\x89", "e\xCC\x81",
                           "\xC3\xB1", "\xCC\x81", "\xCC\x8C", "\xCC\x8A", "\xCC\x88", "\xD0\x98", "\xD0\x99", "\xD0\x98\xCC\x86", "\xD0\xB8",
                           "\xCE\xA3", "\xCF\x82", "\xCF\x83", "\xD8\xA8", "\xE0\xA4\x95", "\xE0\xB8\x81", "\xE0\xB9\x80", "\xE3\x81\x82",
                           "\xE3\x82\xA2", "\xE3\x83\xBC", "\xE6\xBC\xA2", "\xEA\xB0\x80", "\xEF\xBC\xA1", "\xEF\xBD\x81", "\xEF\xAC\x81",
                           "\xEF\xB7\xBA", "\xF0\x9F\x98\x80", "\xC4\xB0", "\xC4\xB1", "\xC3", "\xE6\xBC", "\xFF", "\x80"};
   std::mt19937 random(38103);
   auto text = [&] {
      std::string result;
      for (size_t n = random() % 12; n > 0; --n) result += pieces[random() % std::size(pieces)];
      return result;
   };
   // Rewritings that keep a text equal at some strengths.
   const std::pair<std::string, std::string> rewritings[] = {{"a", "A"}, {"\xC3\xA9", "e\xCC\x81"}, {"\xD0\x99", "\xD0\x98\xCC\x86"}, {"\xC3\x9F", "ss"},
                                                              {"A", "\xEF\xBC\xA1"}, {"b", "\x01" "b"}, {"\xC3\xA4", "a"}, {"\xCF\x82", "\xCF\x83"},
                                                              {"h", "H"}, {"\xC3\xA5", "aa"}};
   auto rewrite = [&](std::string result) {
      const auto& [from, to] = rewritings[random() % std::size(rewritings)];
      for (size_t at = result.find(from); at != std::string::npos; at = result.find(from, at + to.size())) result.replace(at, from.size(), to);
      return result;
   };
   std::vector<std::string> texts;
   for (int round = 0; round < 1500; ++round) texts.push_back(text());
   for (const char* name : {"root", "en", "de", "de_CI", "de_AI", "de_CI_AI", "cs", "cs_CI", "da", "da_CI", "da_CI_AI", "sv", "es_CI", "fr_CA", "mt",
                            "tr_CI", "ru_CI", "el_AI", "ar", "hi", "th", "ja", "ja_JP_JIS", "zh", "ko_CI"}) {
      const Collator* collator = StringRuntime::getCollationInfo(name);
      ASSERT_NE(collator, nullptr) << name;
      for (const std::string& left : texts) {
         for (uint64_t seed : {uint64_t{0}, uint64_t{0x9E3779B97F4A7C15}}) {
            ASSERT_EQ(StringRuntime::hashStringWithCollation(view(left), seed, collator), referenceHash(left, seed, *collator)) << name << ": '" << left << "'";
         }
         const std::string right = rewrite(left);
         if (StringRuntime::eqStringWithCollation(view(left), view(right), collator)) {
            EXPECT_EQ(StringRuntime::hashStringWithCollation(view(left), 5, collator), StringRuntime::hashStringWithCollation(view(right), 5, collator))
               << name << ": '" << left << "' = '" << right << "'";
         }
      }
   }
}

// Texts equal under a strength hash alike and others apart, at each strength; the empty text hashes to the seed;
// the byte-wise strength hashes the bytes.
TEST(CollatedComparisonTest, HashesFollowEquality) {
   struct Case {
      const char* collation;
      std::string left;
      std::string right;
      bool equal;
   };
   const std::string nine = "ABCDEFGH\xC3\x84", nineLower = "abcdefgh\xC3\xA4";
   const Case cases[] = {
      {"de_CI", "abc", "ABC", true},
      {"de", "abc", "ABC", false},
      {"de_CI", nine, nineLower, true},
      {"de_CI_AI", nine, "abcdefgha", true},
      {"de_AI", nine, "ABCDEFGHA", true},
      {"de_AI", nine, nineLower, false},
      {"de", nine, "ABCDEFGHA\xCC\x88", true},
      // A precomposed letter against the contraction of its letter and mark.
      {"root", "x\xD0\x99y", "x\xD0\x98\xCC\x86y", true},
      {"root", "\xD0\x99", "\xD0\x98", false},
      {"de_CI_AI", "Stra\xC3\x9F" "e", "STRASSE", true},
      {"de_CI", "Stra\xC3\x9F" "e", "STRASSE", false},
      {"de", "Stra\xC3\x9F" "e", "Strasse", false},
      {"cs_CI", "chata", "CHATA", true},
      {"cs", "cha", "cxa", false},
      {"da_CI", "\xC3\xA5" "b", "aab", true},
      {"de_CI", "\xEF\xBC\xA1" "bc", "abc", true},
      {"ja_CI", "\xE3\x81\x82\xE6\xBC\xA2", "\xE3\x82\xA2\xE6\xBC\xA2", true},
      {"ja", "\xE6\xBC\xA2", "\xE5\xAD\x97", false},
      {"ar", "\xD8\xA8" "a", "\xD8\xA8" "A", false},
      {"mt", "Ab", "aB", false},
   };
   for (const Case& c : cases) {
      const Collator* collator = StringRuntime::getCollationInfo(c.collation);
      const std::string where = std::string(c.collation) + ": '" + c.left + "' against '" + c.right + "'";
      EXPECT_EQ(StringRuntime::eqStringWithCollation(view(c.left), view(c.right), collator), c.equal) << where;
      for (uint64_t seed : {uint64_t{0}, uint64_t{42}, ~uint64_t{0}})
         EXPECT_EQ(StringRuntime::hashStringWithCollation(view(c.left), seed, collator) == StringRuntime::hashStringWithCollation(view(c.right), seed, collator),
            c.equal)
            << where;
   }
   for (const char* name : {"de_CI_AI", "de_CI", "de_AI", "de", "cs_CI", "ja"})
      for (uint64_t seed : {uint64_t{0}, uint64_t{0x123456789ABCDEF}}) EXPECT_EQ(StringRuntime::hashStringWithCollation(view(""), seed, StringRuntime::getCollationInfo(name)), seed) << name;
   Collator byteWise = *StringRuntime::getCollationInfo("de");
   byteWise.strength = Collator::byteWiseStrength;
   for (const char* text : {"", "abc", "\xC3\xA4"}) {
      EXPECT_EQ(StringRuntime::hashStringWithCollation(view(text), 3, &byteWise), RuntimeFunctions::hash64crcString(view(text), 3)) << text;
      EXPECT_EQ(StringRuntime::hashStringWithCollation(view(text), 3, nullptr), RuntimeFunctions::hash64crcString(view(text), 3)) << text;
   }
}

// Texts that are equal at every level but in hiragana against katakana tie under ja and order hiragana first
// under ja_JP_JIS; every other difference decides as under ja.
TEST(CollatedComparisonTest, JisOrderPutsHiraganaFirst) {
   struct Case {
      const char* collation;
      std::string left;
      std::string right;
      int order;
   };
   const char* hiraganaA = "\xE3\x81\x82";
   const char* katakanaA = "\xE3\x82\xA2";
   const std::string hiraganaThenKatakana = std::string(hiraganaA) + katakanaA, katakanaThenHiragana = std::string(katakanaA) + hiraganaA;
   const std::string longHiragana = "abcdefghij" + hiraganaThenKatakana, longKatakana = "abcdefghij" + katakanaThenHiragana;
   const Case cases[] = {
      {"ja", hiraganaA, katakanaA, 0},
      {"ja_JP_JIS", hiraganaA, katakanaA, -1},
      {"ja_JP_JIS", katakanaA, hiraganaA, 1},
      {"ja_JIS", hiraganaThenKatakana, katakanaThenHiragana, -1},
      {"ja_JP_JIS", katakanaThenHiragana, hiraganaThenKatakana, 1},
      {"ja_JP_JIS", longHiragana, longKatakana, -1},
      {"ja_JP_JIS", hiraganaThenKatakana, hiraganaThenKatakana, 0},
      {"ja_JP_JIS", "abc", "ABC", -1},
      {"ja_JP_JIS", std::string(katakanaA) + "a", std::string(hiraganaA) + "b", -1},
      // Insensitive collations take no JIS order.
      {"ja_JP_JIS_CI", hiraganaA, katakanaA, 0},
   };
   for (const Case& c : cases) {
      const Collator* collator = StringRuntime::getCollationInfo(c.collation);
      const std::string where = std::string(c.collation) + ": '" + c.left + "' against '" + c.right + "'";
      EXPECT_EQ(StringRuntime::cmpStringWithCollation(view(c.left), view(c.right), collator), c.order) << where;
      EXPECT_EQ(StringRuntime::eqStringWithCollation(view(c.left), view(c.right), collator), c.order == 0) << where;
   }
   EXPECT_EQ(StringRuntime::CollationDescription(*StringRuntime::getCollationInfo("ja_JP_JIS")).toString(true), "ja_JP_JIS");
   EXPECT_EQ(StringRuntime::CollationDescription(*StringRuntime::getCollationInfo("ja_JP")).toString(true), "ja_JP");
}

TEST(CollatedComparisonTest, NamesResolveToStrengths) {
   struct Case {
      const char* name;
      bool known;
      bool binary;
      uint32_t strength;
      const char* description;
   };
   const Case cases[] = {
      {"", true, true, 0, ""},
      {"C", true, true, 0, ""},
      {"POSIX", true, true, 0, ""},
      {"binary", true, true, 0, ""},
      {"c", false, false, 0, ""},
      {"posix", false, false, 0, ""},
      {"BINARY", false, false, 0, ""},
      {"unicode", false, false, 0, ""},
      {"klingon", false, false, 0, ""},
      {"de_ci_ci", false, false, 0, ""},
      {"de_icu58", false, false, 0, ""},
      {"root", true, false, 3, "root"},
      {"ROOT", true, false, 3, "root"},
      {"UNICODE", true, false, 3, "root"},
      {"binary_CI", true, false, 1, "root_CI"},
      {"C_AI", true, false, 2, "root_AI"},
      {"de", true, false, 3, "de"},
      {"DE_Ai_cI", true, false, 0, "de_CI_AI"},
      {"de_AI_CI", true, false, 0, "de_CI_AI"},
      {"en_US_CS_AS", true, false, 3, "en_US"},
      {"fr_CA_CI", true, false, 1, "fr_CA_CI"},
   };
   for (const Case& c : cases) {
      const Collator* collator = reinterpret_cast<const Collator*>(1);
      ASSERT_EQ(StringRuntime::checkCollation(c.name, collator), c.known) << c.name;
      EXPECT_EQ(StringRuntime::doesCollationAffectEq(c.name), c.known && !c.binary) << c.name;
      if (!c.known) {
         EXPECT_EQ(collator, reinterpret_cast<const Collator*>(1)) << c.name;
         continue;
      }
      if (c.binary) {
         EXPECT_EQ(collator, nullptr) << c.name;
         continue;
      }
      ASSERT_NE(collator, nullptr) << c.name;
      EXPECT_EQ(collator->strength, c.strength) << c.name;
      EXPECT_EQ(StringRuntime::CollationDescription(*collator).toString(true), c.description) << c.name;
      // A name resolves to one collator for the life of the process.
      EXPECT_EQ(StringRuntime::getCollationInfo(c.name), collator) << c.name;
   }
   try {
      StringRuntime::getCollationInfo("de_XX_nowhere");
      ADD_FAILURE() << "an unknown collation resolved";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "42704");
      EXPECT_EQ(std::string(error.message.localized()), "collation 'de_XX_nowhere' for encoding 'UTF-8' does not exist");
   }
}

TEST(CollatedComparisonTest, CharacterValuesCompareAsTheirText) {
   const Collator* collator = StringRuntime::getCollationInfo("de");
   EXPECT_EQ(StringRuntime::cmpChar1WithCollation(0xE4, 0xE4, collator), 0);
   // ä sorts between a and b in German, after z in bytes.
   EXPECT_EQ(StringRuntime::cmpChar1WithCollation(0xE4, 'b', collator), -1);
   EXPECT_EQ(StringRuntime::cmpChar1WithCollation(0xE4, 'b', nullptr), 1);
   EXPECT_EQ(StringRuntime::cmpStringChar1WithCollation(RuntimeString("a", 1), 0xE4, collator), -1);
   EXPECT_EQ(StringRuntime::cmpStringChar1WithCollation(RuntimeString("\xC3\xA4", 2), 0xE4, collator), 0);
}

TEST(CollatedComparisonTest, StreamsCarryWhereTheirCharactersStart) {
   // A contraction (Czech ch) is one element from one place; a sequence cut off by the end reads as a space.
   const Collator* czech = StringRuntime::getCollationInfo("cs");
   const std::string text = "xch";
   CollationIterator stream(text.data(), text.data() + text.size(), czech, czech->mask);
   EXPECT_EQ(stream.nextSource(), text.data());
   stream.next();
   EXPECT_EQ(stream.nextSource(), text.data() + 1);
   stream.next();
   EXPECT_EQ(stream.next(), 0u);
   const std::string cut = "a\xC3";
   const std::string spaced = "a ";
   EXPECT_EQ(StringRuntime::cmpStringWithCollation(view(cut), view(spaced), czech), 0);
}

TEST(CollatedComparisonTest, PatternsMatchWholeCharacters) {
   struct Case {
      const char* collation;
      const char* value;
      const char* pattern;
      bool like;
   };
   const Case cases[] = {
      {"de_CI", "ABC", "a_c%", true},
      {"de_CI", "ABC", "ab", false},
      {"de_CI", "ABC", "%B%", true},
      {"de_CI", "xAbCy", "%abc%", true},
      {"de_CI", "ABC", "%c", true},
      {"de_CI", "ABC", "%", true},
      {"de_CI", "", "%", true},
      {"de_CI", "", "_", false},
      {"de", "ABC", "a_c%", false},
      {"de", "e\xCC\x81", "e", false},
      {"de", "e\xCC\x81", "e_", false},
      {"de", "e\xCC\x81", "e%", false},
      {"de", "e\xCC\x81", "_", true},
      {"de", "\xC3\xA9", "e\xCC\x81", true},
      {"de_AI", "\xC3\xA9t\xC3\xA9", "ete", true},
      {"de_AI", "\xC3\xA9t\xC3\xA9", "%T%", false},
      {"de", "xa\\", "%a\\", false},
      {"de", "100%", "100\\%", true},
      {"de", "100x", "100\\%", false},
      {"de", "a_b", "a\\_b", true},
      {"de", "axb", "a\\_b", false},
      {"cs", "chata", "c%", false},
      {"cs", "chata", "ch%", true},
      {"cs", "chata", "_ata", true},
      {"de_CI", "abcabd", "%ab_", true},
      {"de_CI", "abcabd", "%abc", false},
      // The elements of one character match together: a sharp s is ss where the collation says so, never s.
      {"de_CI_AI", "stra\xC3\x9F" "e", "strasse", true},
      {"de_CI_AI", "STRASSE", "stra\xC3\x9F" "e", true},
      {"de_CI", "stra\xC3\x9F" "e", "strasse", false},
      {"de_CI_AI", "\xC3\x9F", "s%", false},
      {"de_CI_AI", "\xC3\x9F", "%s", false},
      {"de_CI_AI", "\xC3\x9F", "%s%", false},
      {"de_CI_AI", "\xC3\x9F", "_", true},
      {"de_CI_AI", "\xC3\x9F", "s_", false},
      {"de_CI_AI", "\xC3\x9F", "%ss%", true},
      {"de_CI_AI", "a\xC3\x9F" "b", "%ss_", true},
      {"de_CI_AI", "\xC3\x86sir", "ae%", true},
      {"de_CI_AI", "\xC3\x86sir", "a%", false},
      {"de_CI_AI", "c\xC5\x93ur", "%OE%", true},
      {"de_CI", "\xEF\xAC\x81x", "FI_", true},
      {"de_CI", "\xEF\xAC\x81x", "f%", false},
      {"da_CI", "Aase", "\xC3\xA5se", true},
      {"da_CI", "Aase", "a%", false},
   };
   for (const Case& c : cases) {
      const Collator* collator = StringRuntime::getCollationInfo(c.collation);
      const std::string value = c.value, pattern = c.pattern;
      EXPECT_EQ(StringRuntime::likeWithCollation(view(value), view(pattern), RuntimeString("\\", 1), collator), c.like)
         << c.collation << ": '" << value << "' LIKE '" << pattern << "'";
   }
   // "_" or "%" as the escape makes the byte after it literal.
   struct Escaped {
      const char* value;
      const char* pattern;
      const char* escape;
      bool like;
   };
   const Escaped escapedCases[] = {
      {"A_", "a__", "_", true}, {"A_C", "a__", "_", false}, {"xA_", "%a__", "_", true}, {"A%", "a%%", "%", true},
      {"A", "a%%", "%", false}, {"X%Y", "x%%%y", "%", true},  {"X%ZY", "%%%%_y", "%", false},
   };
   for (const Escaped& c : escapedCases) {
      const std::string value = c.value, pattern = c.pattern;
      EXPECT_EQ(StringRuntime::likeWithCollation(view(value), view(pattern), RuntimeString(c.escape, 1), StringRuntime::getCollationInfo("en_CI")), c.like)
         << "'" << value << "' LIKE '" << pattern << "' ESCAPE '" << c.escape << "'";
   }
   const Collator* insensitive = StringRuntime::getCollationInfo("en_CI");
   EXPECT_TRUE(StringRuntime::beginsWithWithCollation(RuntimeString("Ab", 2), RuntimeString("a", 1), insensitive));
   EXPECT_FALSE(StringRuntime::beginsWithWithCollation(RuntimeString("Ab", 2), RuntimeString("a", 1), StringRuntime::getCollationInfo("en")));
   EXPECT_FALSE(StringRuntime::beginsWithWithCollation(RuntimeString("e\xCC\x81", 3), RuntimeString("e", 1), insensitive));
   EXPECT_TRUE(StringRuntime::endsWithWithCollation(RuntimeString("xyZ", 3), RuntimeString("yz", 2), insensitive));
   EXPECT_TRUE(StringRuntime::endsWithWithCollation(RuntimeString("xyZ", 3), RuntimeString("\x01", 1), insensitive));
   EXPECT_TRUE(StringRuntime::containsSubstringWithCollation(RuntimeString("xABy", 4), RuntimeString("ab", 2), insensitive));
   EXPECT_FALSE(StringRuntime::containsSubstringWithCollation(RuntimeString("xa\xCC\x81y", 5), RuntimeString("xa", 2), insensitive));
   const Collator* primary = StringRuntime::getCollationInfo("de_CI_AI");
   EXPECT_TRUE(StringRuntime::beginsWithWithCollation(RuntimeString("\xC3\x9F" "e", 3), RuntimeString("ss", 2), primary));
   EXPECT_FALSE(StringRuntime::beginsWithWithCollation(RuntimeString("\xC3\x9F" "e", 3), RuntimeString("s", 1), primary));
   EXPECT_TRUE(StringRuntime::endsWithWithCollation(RuntimeString("x\xC3\x9F", 3), RuntimeString("SS", 2), primary));
   EXPECT_FALSE(StringRuntime::endsWithWithCollation(RuntimeString("x\xC3\x9F", 3), RuntimeString("s", 1), primary));
   EXPECT_FALSE(StringRuntime::containsSubstringWithCollation(RuntimeString("x\xC3\x9Fy", 4), RuntimeString("s", 1), primary));
   try {
      StringRuntime::likeWithCollation(RuntimeString("a", 1), RuntimeString("a", 1), RuntimeString("ab", 2), insensitive);
      ADD_FAILURE() << "a two-byte escape was taken";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "22025");
   }
}

}
}
