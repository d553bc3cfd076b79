// Tests of the message catalogues: their table format, lookup by locale name, the environment and the provider.
#include "infra/util/Translation.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/TranslationTable.hpp"

#include "TranslationTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>

namespace i18n = norda::i18n;

namespace {

const char* nameOf(const i18n::Translation* t) { return t ? t->name : "(none)"; }

struct NameCase {
   const char* name;
   const char* input;
   const char* found;
};

class FindTranslation : public testing::TestWithParam<NameCase> {};

TEST_P(FindTranslation, MatchesByPrefix) {
   EXPECT_STREQ(nameOf(i18n::findTranslation(GetParam().input)), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(Cases, FindTranslation,
                         testing::Values(NameCase{"Empty", "", "(none)"}, NameCase{"Exact", "zh_TW", "zh_TW"},
                                         NameCase{"LanguageOnly", "de", "de_DE"},
                                         NameCase{"FirstInOrder", "en", "en_GB"},
                                         NameCase{"ChineseFirst", "zh", "zh_CN"},
                                         NameCase{"LongerThanName", "de_DE.UTF-8", "(none)"},
                                         NameCase{"Unknown", "xx", "(none)"}),
                         [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

class LookupTranslation : public testing::TestWithParam<NameCase> {};

TEST_P(LookupTranslation, ResolvesLocaleNames) {
   EXPECT_STREQ(nameOf(i18n::lookupTranslation(GetParam().input)), GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(Cases, LookupTranslation,
                         testing::Values(NameCase{"WithEncoding", "de_AT.UTF-8", "de_DE"},
                                         NameCase{"ExactWithEncoding", "pt_BR.UTF-8", "pt_BR"},
                                         NameCase{"OtherCountry", "fr_CA", "fr_FR"},
                                         NameCase{"Irish", "ga_IE", "en_US"},
                                         NameCase{"IrishWithEncoding", "ga_IE.UTF-8", "en_US"},
                                         NameCase{"IrishPrefixTooShort", "ga_I", "(none)"},
                                         NameCase{"LanguageOnly", "ja", "ja_JP"},
                                         NameCase{"Unknown", "xx", "(none)"},
                                         NameCase{"UnknownWithCountry", "xx_YY.UTF-8", "(none)"},
                                         NameCase{"Empty", "", "(none)"}),
                         [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST(TranslationNames, ListsEveryCatalogueQuotedInOrder) {
   std::vector<std::string> expected = {"'de_DE'", "'en_GB'", "'en_US'", "'es_ES'", "'fr_FR'", "'it_IT'",
                                        "'ja_JP'", "'ko_KR'", "'pt_BR'", "'zh_CN'", "'zh_TW'"};
   EXPECT_EQ(i18n::listTranslationNames(), expected);
}

// Sets the language variables of one case and restores them afterwards.
class DetectTranslation : public testing::Test {
   protected:
   static constexpr const char* variables[] = {"LANG", "LC_MESSAGES", "LC_ALL", "LANGUAGE"};

   void SetUp() override {
      for (const char* v : variables) {
         if (const char* value = std::getenv(v)) saved[v] = value;
         unsetenv(v);
      }
   }
   void TearDown() override {
      for (const char* v : variables) {
         auto it = saved.find(v);
         if (it == saved.end())
            unsetenv(v);
         else
            setenv(v, it->second.c_str(), 1);
      }
   }

   std::map<std::string, std::string> saved;
};

TEST_F(DetectTranslation, ChoosesFromEnvironment) {
   struct Case {
      std::map<std::string, std::string> environment;
      const char* expected;
   };
   const Case cases[] = {
      {{}, "en_US"},
      {{{"LANG", "C"}, {"LC_ALL", "fr_FR"}}, "en_US"},
      {{{"LANG", "xx"}, {"LC_ALL", "it_IT.UTF-8"}}, "it_IT"},
      {{{"LC_MESSAGES", "de_CH"}, {"LC_ALL", "fr_FR"}}, "de_DE"},
      {{{"LANG", "POSIX"}, {"LANGUAGE", "ko_KR"}}, "ko_KR"},
      {{{"LANGUAGE", "xx"}}, "en_US"},
      {{{"LANG", "es_ES.UTF-8"}, {"LANGUAGE", "ja"}}, "es_ES"},
   };
   for (const Case& c : cases) {
      for (const char* v : variables) unsetenv(v);
      std::string description;
      for (const auto& [name, value] : c.environment) {
         setenv(name.c_str(), value.c_str(), 1);
         description += name + "=" + value + " ";
      }
      EXPECT_STREQ(i18n::detectTranslation()->name, c.expected) << description;
   }
}

// MurmurHash64A as usually written, over unaligned 8-byte loads and a tail switch.
uint64_t referenceMurmur(const void* key, size_t len, uint64_t seed) {
   const uint64_t m = 0xc6a4a7935bd1e995ull;
   const int r = 47;
   uint64_t h = seed ^ (len * m);
   auto data = static_cast<const unsigned char*>(key);
   const unsigned char* end = data + (len / 8) * 8;
   for (; data != end; data += 8) {
      uint64_t k;
      std::memcpy(&k, data, 8);
      k *= m;
      k ^= k >> r;
      k *= m;
      h ^= k;
      h *= m;
   }
   switch (len & 7) {
      case 7: h ^= uint64_t(data[6]) << 48; [[fallthrough]];
      case 6: h ^= uint64_t(data[5]) << 40; [[fallthrough]];
      case 5: h ^= uint64_t(data[4]) << 32; [[fallthrough]];
      case 4: h ^= uint64_t(data[3]) << 24; [[fallthrough]];
      case 3: h ^= uint64_t(data[2]) << 16; [[fallthrough]];
      case 2: h ^= uint64_t(data[1]) << 8; [[fallthrough]];
      case 1: h ^= uint64_t(data[0]); h *= m;
   }
   h ^= h >> r;
   h *= m;
   h ^= h >> r;
   return h;
}

TEST(CatalogueHash, MatchesMurmurHash64AForEveryTailLength) {
   std::string text = "\xC3\xA4 non-ASCII bytes and a few more";
   for (size_t length = 0; length <= text.size(); ++length) {
      std::string_view part(text.data(), length);
      EXPECT_EQ(i18n::murmurHash64A(part, 0x1234), referenceMurmur(part.data(), length, 0x1234)) << length;
   }
   EXPECT_EQ(i18n::messageHash("mod", "tmpl"), referenceMurmur("tmpl", 4, referenceMurmur("mod", 3, 0)));
}

TEST(CatalogueFormat, SourceLanguageHasTwoEmptyBuckets) {
   const i18n::Translation* english = i18n::findTranslation("en_US");
   ASSERT_NE(english, nullptr);
   EXPECT_EQ(english->table[0] & 0xFF, 63u);
   EXPECT_EQ(english->table[1], 0u);
   EXPECT_EQ(english->table[2], 0u);
}

// Walks a catalogue as the format describes it and collects every entry with its translation.
std::map<std::pair<std::string, std::string>, std::string> readCatalogue(const i18n::Translation& t) {
   std::map<std::pair<std::string, std::string>, std::string> entries;
   unsigned shift = t.table[0] & 0xFF;
   uint64_t buckets = uint64_t{1} << (64 - shift);
   for (uint64_t b = 0; b < buckets; ++b)
      for (uint32_t e = t.table[b + 1]; e; e = t.table[e + 2]) {
         const char* modulePath = t.pool + t.table[e];
         const char* messageTemplate = t.pool + t.table[e + 1];
         EXPECT_EQ(i18n::messageHash(modulePath, messageTemplate) >> shift, b) << messageTemplate;
         entries[{modulePath, messageTemplate}] = messageTemplate + std::strlen(messageTemplate) + 1;
      }
   return entries;
}

TEST(CatalogueFormat, EveryCatalogueEntryLiesInItsBucketAndTranslates) {
   norda::test::ScopedTranslationProvider provider;
   for (const i18n::Translation* const* t = i18n::translations; *t; ++t) {
      provider.current = *t;
      for (const auto& [key, translation] : readCatalogue(**t)) {
         // The key strings must be found by content, not by the catalogue's own pointers.
         std::string modulePath = key.first, messageTemplate = key.second;
         EXPECT_STREQ(i18n::translate(modulePath.c_str(), messageTemplate.c_str()), translation.c_str());
      }
   }
   auto german = readCatalogue(*i18n::findTranslation("de_DE"));
   EXPECT_EQ(german.at({"norda/infra/util/RuntimeException", "division by zero"}), "Division durch Null");
}

constexpr auto testEntries = std::to_array<i18n::TranslationEntry>({
   {"m/a", "one", "eins"},
   {"m/a", "two {0}", "zwei {0}"},
   {"m/b", "one", "uno"},
   {"m/a", "", "leer"},
   {"m/a", "a somewhat longer template of many blocks", "lang"},
});

TEST(CatalogueFormat, BuiltTableSizesAndLooksUp) {
   const auto& words = i18n::translationWords<testEntries>;
   // Five entries get 16 buckets (at least twice as many as entries).
   EXPECT_EQ(words[0] & 0xFF, 60u);
   EXPECT_EQ(words.size(), 1u + 16u + 15u);
   i18n::Translation table{words.data(), i18n::translationPool<testEntries>.data(), "test"};
   norda::test::ScopedTranslationProvider provider(&table);
   EXPECT_STREQ(i18n::translate("m/a", "one"), "eins");
   EXPECT_STREQ(i18n::translate("m/b", "one"), "uno");
   EXPECT_STREQ(i18n::translate("m/a", ""), "leer");
   EXPECT_STREQ(i18n::translate("m/a", "a somewhat longer template of many blocks"), "lang");
   EXPECT_STREQ(i18n::translate("m/c", "one"), "one");
   EXPECT_STREQ(norda::LocalizedString("m/a", "two {0}", 2).localized(), "zwei 2");
}

TEST(TranslationProvider, NoProviderYieldsTemplate) {
   ASSERT_EQ(i18n::translationProvider.load(), nullptr);
   const char* messageTemplate = "division by zero";
   EXPECT_EQ(i18n::translate("norda/infra/util/RuntimeException", messageTemplate), messageTemplate);
}

TEST(TranslationProviderDeathTest, SecondInstallAborts) {
   EXPECT_DEATH(
      {
         norda::test::ScopedTranslationProvider first;
         norda::test::ScopedTranslationProvider second;
      },
      "");
}

TEST(TranslationProviderDeathTest, UninstallWithoutProviderAborts) {
   EXPECT_DEATH(i18n::uninstallTranslationProvider(), "");
}

}
