// Tests of the compiled-in locale catalogue: the table's names and order, the sharing of records, the lookup of
// names by its rules, and values of the records the date/time code relies on.
#include "rts/runtime/locale/LocaleData.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace norda {
namespace {

std::string folded(std::string text) {
   for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
   return text;
}

std::string dataNameOf(const char* name) {
   const LocaleData* data = findLocaleData(name);
   return data ? data->dataName() : "(none)";
}

TEST(LocaleDataTest, TheTableIsSortedAndStartsWithTheRoot) {
   auto table = localeTable();
   ASSERT_EQ(table.size(), 711u);
   EXPECT_STREQ(table[0].name, "");
   EXPECT_STREQ(table[0].data->dataName(), "root");
   for (size_t i = 1; i < table.size(); ++i) {
      EXPECT_LT(std::strcmp(table[i - 1].name, table[i].name), 0) << table[i].name;
      EXPECT_LT(folded(table[i - 1].name), folded(table[i].name)) << table[i].name;
   }
   EXPECT_LT(localeRecordCount(), table.size());
   // Every record is named by a locale of the table that uses it.
   for (const LocaleTableEntry& entry : table)
      EXPECT_EQ(findLocaleData(entry.data->dataName() == std::string("root") ? "" : entry.data->dataName()), entry.data) << entry.name;
}

TEST(LocaleDataTest, NamesFindTheirRecords) {
   struct Case {
      const char* name;
      const char* record;
   };
   const Case cases[] = {
      {"", "root"},
      {"en", "en"},
      {"EN_us", "en"},
      {"en_US", "en"},
      {"en_us", "en"},
      {"en_US_POSIX", "en"},
      {"en_gb", "en_GB"},
      // The entry before where the name would stand begins it.
      {"en-us", "en"},
      {"english", "(none)"},
      {"de_ci", "(none)"},
      {"c", "(none)"},
      {"root", "(none)"},
      {"a", "(none)"},
      {"xx_YY", "(none)"},
   };
   for (const Case& c : cases) EXPECT_EQ(dataNameOf(c.name), c.record) << c.name;
   EXPECT_EQ(findLocaleData("de_de_phonebook"), findLocaleData("de_DE"));
   // A script is put in between: the first entry of the language that ends with the rest.
   EXPECT_EQ(findLocaleData("zh_tw"), findLocaleData("zh_Hant_TW"));
   EXPECT_EQ(findLocaleData("zh_hk"), findLocaleData("zh_Hans_HK"));
   EXPECT_EQ(findLocaleData("sr_rs"), findLocaleData("sr_Cyrl_RS"));
   // The prefix rule comes first: uz_Arab stands after uz_af, and uz before it begins uz_af.
   EXPECT_EQ(findLocaleData("uz_af"), findLocaleData("uz"));
}

TEST(LocaleDataTest, LocalesWithTheSameDataShareOneRecord) {
   for (const char* name : {"en_AS", "en_PR", "en_UM", "en_US", "en_US_POSIX", "en_VI"}) EXPECT_EQ(findLocaleData(name), findLocaleData("en")) << name;
   for (const char* name : {"de_BE", "de_DE", "de_LI", "de_LU"}) EXPECT_EQ(findLocaleData(name), findLocaleData("de")) << name;
   EXPECT_NE(findLocaleData("en_GB"), findLocaleData("en"));
   EXPECT_NE(findLocaleData("de_AT"), findLocaleData("de"));
}

TEST(LocaleDataTest, TheEnglishRecord) {
   const LocaleData& en = *findLocaleData("en");
   struct Case {
      unsigned slot;
      const char* text;
   };
   const Case cases[] = {
      {1, "AM"}, {2, "PM"}, {3, "BC"}, {4, "AD"}, {5, "Before Christ"}, {6, "Anno Domini"},
      {8, "Jan"}, {19, "Dec"}, {20, "J"}, {32, "January"}, {43, "December"}, {44, "Jan"}, {68, "January"},
      {80, "Q1"}, {84, "1st quarter"}, {87, "4th quarter"},
      {96, ""}, {97, "Sun"}, {98, "Mon"}, {103, "Sat"}, {105, "S"}, {113, "Su"}, {121, "Sunday"}, {127, "Saturday"}, {153, "Sunday"},
   };
   for (const Case& c : cases) {
      ASSERT_NE(en.slot(c.slot), nullptr) << c.slot;
      EXPECT_STREQ(en.slot(c.slot), c.text) << c.slot;
   }
   EXPECT_EQ(en.slot(7), nullptr);
   EXPECT_EQ(en.slot(LocaleData::slotCount()), nullptr);
}

TEST(LocaleDataTest, WeekRules) {
   struct Case {
      const char* name;
      unsigned firstDay;
      unsigned minimalDays;
   };
   const Case cases[] = {{"", 0, 1}, {"en", 0, 1}, {"en_GB", 1, 4}, {"de", 1, 4}, {"ar", 6, 1}};
   for (const Case& c : cases) {
      const LocaleData& data = *findLocaleData(c.name);
      EXPECT_EQ(data.firstDayOfWeek, c.firstDay) << c.name;
      EXPECT_EQ(data.minimalDaysInFirstWeek, c.minimalDays) << c.name;
   }
}

// The zone's index, or zoneCount() when the catalogue lacks it.
unsigned zoneIndex(const char* id) {
   for (unsigned z = 0; z < LocaleData::zoneCount(); ++z)
      if (std::strcmp(LocaleData::zoneIdentifier(z), id) == 0) return z;
   return LocaleData::zoneCount();
}

TEST(LocaleDataTest, ZonesAndTheirLocalizedNames) {
   const unsigned zones = LocaleData::zoneCount();
   EXPECT_EQ(LocaleData::slotCount(), LocaleData::fixedSlots + 5 * zones);
   for (unsigned z = 1; z < zones; ++z) EXPECT_LT(std::strcmp(LocaleData::zoneIdentifier(z - 1), LocaleData::zoneIdentifier(z)), 0);
   for (const char* id : {"ACT", "AET", "GMT", "UTC", "Zulu", "US/Michigan"}) EXPECT_LT(zoneIndex(id), zones) << id;
   const unsigned newYork = zoneIndex("America/New_York"), berlin = zoneIndex("Europe/Berlin");
   ASSERT_LT(newYork, zones);
   ASSERT_LT(berlin, zones);
   const LocaleData& en = *findLocaleData("en");
   unsigned slot = LocaleData::fixedSlots + 5 * newYork;
   EXPECT_STREQ(en.slot(slot), "America/New_York");
   EXPECT_STREQ(en.slot(slot + 1), "Eastern Standard Time");
   EXPECT_STREQ(en.slot(slot + 2), "EST");
   EXPECT_STREQ(en.slot(slot + 3), "Eastern Daylight Time");
   EXPECT_STREQ(en.slot(slot + 4), "EDT");
   // Berlin has only its long names in English.
   EXPECT_STREQ(en.zoneName(berlin, LocaleData::LongStandard), "Central European Standard Time");
   EXPECT_EQ(en.zoneName(berlin, LocaleData::ShortStandard), nullptr);
   EXPECT_STREQ(findLocaleData("de")->zoneName(berlin, LocaleData::ShortStandard), "MEZ");
   // The root has no localized zone names, only the identifiers.
   EXPECT_EQ(findLocaleData("")->zoneName(newYork, LocaleData::LongStandard), nullptr);
   EXPECT_STREQ(findLocaleData("")->slot(slot), "America/New_York");
}

}
}
