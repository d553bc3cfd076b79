// Tests of the locales: lookup by name and by collation, the fallback setting and its log record, and the
// name matchers behind every match operation (letter case, no backing up, dot twins, the precedence of the
// locale's names over the word tables, time-zone names), with the records "en", "de" and "tr".
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/locale/Collator.hpp"
#include "rts/runtime/locale/Locale.hpp"
#include "rts/runtime/locale/LocaleData.hpp"
#include "test/infra/util/FreshProcessTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace norda {
namespace {

std::string failure(const std::function<void()>& action) {
   try {
      action();
   } catch (const RuntimeException& error) {
      return toString(error.state) + " " + error.message.original();
   }
   return "no failure";
}

// The month, weekday, ... a match operation finds at the start of text, and how many bytes it took.
struct Found {
   bool found;
   unsigned value;
   long taken;
   bool operator==(const Found&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Found& f) { return out << (f.found ? "found " : "none ") << f.value << " after " << f.taken; }

template <class Match>
Found match(const std::string& text, Match operation) {
   const char* cursor = text.data();
   auto [found, value] = operation(cursor, text.data() + text.size());
   return {found, static_cast<unsigned>(value), cursor - text.data()};
}

const Locale& en() { return Locale::lookupLocale("en"); }

TEST(LocaleTest, NamesAreNormalisedAndCached) {
   const Locale& standard = Locale::getDefaultLocale();
   EXPECT_EQ(standard.getName(), "en_us");
   for (const char* alias : {"POSIX", "c", "Root", "BINARY", "en_US.UTF-8", "EN_us"}) EXPECT_EQ(&Locale::lookupLocale(alias), &standard) << alias;
   // A hyphen is kept: another locale on the same record.
   const Locale& hyphen = Locale::lookupLocale("en-US");
   EXPECT_EQ(hyphen.getName(), "en-us");
   EXPECT_NE(&hyphen, &standard);
   EXPECT_EQ(Locale::lookupLocale("").getName(), "");
   EXPECT_EQ(Locale::lookupLocale("de_CH").getFirstDayOfWeek(), 1u);
   EXPECT_EQ(standard.getFirstDayOfWeek(), 0u);
   EXPECT_EQ(standard.getMinimalDaysInFirstWeek(), 1u);
   EXPECT_EQ(Locale::lookupLocale("de").getMinimalDaysInFirstWeek(), 4u);
   EXPECT_EQ(failure([] { Locale::lookupLocale("xx_YY"); }), "42704 There is no locale named 'xx_YY'");
   // C.UTF-8 is c, which is no name of the catalogue; only the whole name c is an alias.
   EXPECT_EQ(failure([] { Locale::lookupLocale("C.UTF-8"); }), "42704 There is no locale named 'C.UTF-8'");
   EXPECT_EQ(failure([] { Locale::lookupLocale("klingon"); }), "42704 There is no locale named 'klingon'");
}

// Every Locale lives to the end of the process, and the prefix rules know endless names: a long one, and any
// beyond a bounded number of them, share the Locale of their record's own name, so sessions that set ever new
// names do not grow the cache without bound.
TEST(LocaleTest, NamesKnownByAPrefixRuleAreBoundedInLengthAndNumber) {
   // What a name past the bounds falls back to: the record's own name is a table name of that record.
   for (const LocaleTableEntry& entry : localeTable().subspan(1)) {
      EXPECT_TRUE(isLocaleTableName(entry.data->dataName())) << entry.name;
      EXPECT_EQ(findLocaleData(entry.data->dataName()), entry.data) << entry.name;
   }
   EXPECT_FALSE(isLocaleTableName("de_at_phonebook"));
   // The number of such Locales is a limit of the process: counted in a fresh one, whatever ran before.
   test::inFreshProcess([] {
      // The Locale of the record de_AT names (its own name).
      const Locale& record = Locale::lookupLocale(findLocaleData("de_AT")->dataName());
      EXPECT_EQ(findLocaleData("de_at_phonebook"), findLocaleData("de_AT"));
      EXPECT_EQ(Locale::lookupLocale("de_AT_phonebook").getName(), "de_at_phonebook");
      const std::string atTheBound = "de_at_" + std::string(58, 'x');
      EXPECT_EQ(Locale::lookupLocale(atTheBound).getName(), atTheBound);
      EXPECT_EQ(&Locale::lookupLocale("de_AT_" + std::string(59, 'x')), &record);
      std::vector<const Locale*> found;
      for (int i = 0; i < 3000; ++i) found.push_back(&Locale::lookupLocale("de_AT_v" + std::to_string(i)));
      EXPECT_EQ(found.front()->getName(), "de_at_v0");
      EXPECT_EQ(found.back(), &record);
      // Each name keeps the Locale it first resolved to; table names are never bounded.
      EXPECT_EQ(&Locale::lookupLocale("DE_AT_V0"), found.front());
      EXPECT_EQ(&Locale::lookupLocale("de_AT_v2999"), &record);
      EXPECT_EQ(Locale::lookupLocale("fr_CA").getName(), "fr_ca");
      EXPECT_EQ(failure([] { Locale::lookupLocale("xx_" + std::string(80, 'y')); }), "42704 There is no locale named 'xx_" + std::string(80, 'y') + "'");
   });
}

TEST(LocaleTest, TheFallbackStandsInForUnknownNamesAndIsLoggedEachTime) {
   test::LogCapture capture;
   fallbackOnUnknownLocale.setFromValue(SettingValue("de_DE", SettingProvenance::Unspecified, ""));
   EXPECT_EQ(Locale::lookupLocale("xx_YY").getName(), "de_de");
   EXPECT_EQ(Locale::lookupLocale("xx_YY").getName(), "de_de");
   auto records = capture.records("locale-error");
   ASSERT_EQ(records.size(), 2u);
   EXPECT_EQ(records[0]->findChild("v").findChild("locale").readString(), "xx_YY");
   EXPECT_EQ(records[0]->findChild("v").findChild("fallback-locale").readString(), "de_de");
   EXPECT_EQ(fallbackOnUnknownLocale.toString(), "de_de");
   EXPECT_EQ(fallbackOnUnknownLocale.toJSON(), "\"de_de\"");
   EXPECT_FALSE(fallbackOnUnknownLocale.setFromValue(SettingValue("klingon", SettingProvenance::Unspecified, "")).isSuccess());
   EXPECT_EQ(fallbackOnUnknownLocale.toString(), "de_de");
   // The empty text is the root locale, whose name is empty too.
   EXPECT_TRUE(fallbackOnUnknownLocale.setFromValue(SettingValue("", SettingProvenance::Unspecified, "")).isSuccess());
   EXPECT_EQ(fallbackOnUnknownLocale.get(), &Locale::lookupLocale(""));
   fallbackOnUnknownLocale.resetToDefault();
   EXPECT_EQ(fallbackOnUnknownLocale.toString(), "");
}

TEST(LocaleTest, CollationsNameTheirLocales) {
   auto byCollation = [](const char* name) {
      Collator collator{name, Collator::byteWiseStrength};
      const Locale* locale = Locale::lookupLocaleByCollation(&collator);
      return locale ? locale->getName() : std::string("(none)");
   };
   EXPECT_EQ(Locale::lookupLocaleByCollation(nullptr), nullptr);
   EXPECT_EQ(byCollation("binary"), "(none)");
   EXPECT_EQ(byCollation("POSIX"), "(none)");
   EXPECT_EQ(byCollation("de_XX"), "de");
   EXPECT_EQ(byCollation("de_AT_phonebook"), "de_at_phonebook");
   EXPECT_EQ(failure([&] { byCollation("klingon"); }), "42704 There is no locale match with collation named 'klingon'");
}

TEST(LocaleTest, NamesMatchInAnyCaseWithoutBackingUp) {
   const Locale& english = en();
   auto monthAll = [&](const char*& c, const char* e) { return english.prefixMatchMonthAll(c, e); };
   for (const char* text : {"MARCH 5", "march 5", "mArCh 5"}) EXPECT_EQ(match(text, monthAll), (Found{true, 3, 5})) << text;
   EXPECT_EQ(match("marc 5", monthAll), (Found{false, 0, 0}));
   EXPECT_EQ(match("mar 5", monthAll), (Found{true, 3, 3}));
   EXPECT_EQ(match("mayday", monthAll), (Found{true, 5, 3}));
   EXPECT_EQ(match("Januaryx", monthAll), (Found{true, 1, 7}));
   EXPECT_EQ(match("Janu ", monthAll), (Found{false, 0, 0}));
   EXPECT_EQ(match("", monthAll), (Found{false, 0, 0}));
   auto abbreviated = [&](const char*& c, const char* e) { return english.prefixMatchMonthAbbreviated(c, e); };
   EXPECT_EQ(match("Sep", abbreviated), (Found{true, 9, 3}));
   EXPECT_EQ(match("Sep.", abbreviated), (Found{true, 9, 4}));
   const Locale& german = Locale::lookupLocale("de");
   EXPECT_EQ(match("März.", [&](const char*& c, const char* e) { return german.prefixMatchMonthAbbreviated(c, e); }), (Found{true, 3, 6}));
   auto weekday = [&](const char*& c, const char* e) { return english.prefixMatchWeekdayAll(c, e); };
   EXPECT_EQ(match("Sunday", weekday), (Found{true, 7, 6}));
   EXPECT_EQ(match("mon", weekday), (Found{true, 1, 3}));
   EXPECT_EQ(match("Q3", [&](const char*& c, const char* e) { return english.prefixMatchQuarterAll(c, e); }), (Found{true, 3, 2}));
   EXPECT_EQ(match("anno domini", [&](const char*& c, const char* e) { return english.prefixMatchEraAll(c, e); }), (Found{true, 1, 11}));
   EXPECT_EQ(match("bc", [&](const char*& c, const char* e) { return english.prefixMatchEraAbbreviated(c, e); }), (Found{true, 0, 2}));
   EXPECT_EQ(match("pm", [&](const char*& c, const char* e) { return english.prefixMatchAmPm(c, e); }), (Found{true, 1, 2}));
}

TEST(LocaleTest, TurkishNamesAndTheirCaseForms) {
   const Locale& turkish = Locale::lookupLocale("tr");
   auto wide = [&](const char*& c, const char* e) { return turkish.prefixMatchWeekdayWide(c, e); };
   EXPECT_EQ(match("Pazartesi", wide), (Found{true, 1, 9}));
   EXPECT_EQ(match("Pazar ", wide), (Found{true, 7, 5}));
   EXPECT_EQ(match("Pazart", wide), (Found{false, 0, 0}));
   // The record's Salı: the dotless i's capital is the ASCII I, but its small form is not the ASCII i.
   EXPECT_EQ(match("SALI", wide), (Found{true, 2, 4}));
   EXPECT_EQ(match("Salı", wide), (Found{true, 2, 5}));
   EXPECT_EQ(match("sali", wide), (Found{false, 0, 0}));
}

TEST(LocaleTest, KeywordsAndTheirPrecedence) {
   const Locale& english = en();
   const Locale& german = Locale::lookupLocale("de");
   auto whole = [](const Locale& locale, const char* text, bool interval = false) {
      std::string t(text);
      return (interval ? locale.matchInterval(t.data(), t.data() + t.size()) : locale.matchAll(t.data(), t.data() + t.size())).code;
   };
   EXPECT_EQ(whole(english, "m", true), 0x0309);
   EXPECT_EQ(whole(english, "mon", true), 0x0809);
   EXPECT_EQ(whole(english, "m"), 0x0809);
   // The locale's abbreviated Monday comes after the tables in "en", not in "de".
   EXPECT_EQ(whole(english, "mon"), 0x0104);
   EXPECT_EQ(whole(german, "mon"), 0x0809);
   EXPECT_EQ(whole(english, "sunday"), 0x0704);
   EXPECT_EQ(whole(german, "sun"), 0x0004);
   EXPECT_EQ(whole(english, "Allballs"), 0x0100);
   EXPECT_EQ(whole(english, "EST"), 0x1009);
   EXPECT_EQ(whole(english, "america/new_york"), 0x1009);
   std::string january = "January.";
   Locale::DateTimePrefixMatch prefix = english.prefixMatchAll(january.data(), january.data() + january.size());
   EXPECT_EQ(prefix.code, 0x0103);
   EXPECT_EQ(prefix.end, january.data() + 7);
   EXPECT_EQ(english.matchAll(january.data(), january.data() + january.size()).code, datetimetoken::none);
   std::string sep = "sep.", sept = "sept.";
   EXPECT_EQ(english.matchTimestamp(sep.data(), sep.data() + sep.size()).code, 0x0903);
   EXPECT_EQ(english.matchTimestamp(sept.data(), sept.data() + sept.size()).code, datetimetoken::none);
   prefix = english.prefixMatchTimestamp(sept.data(), sept.data() + sept.size());
   EXPECT_EQ(prefix.code, 0x0903);
   EXPECT_EQ(prefix.end, sept.data() + 4);
   std::string now = "now later";
   EXPECT_EQ(english.matchTimestamp(now.data(), now.data() + now.size()).code, datetimetoken::none);
   prefix = english.prefixMatchTimestamp(now.data(), now.data() + now.size());
   EXPECT_EQ(prefix.code, 0x0700);
   EXPECT_EQ(prefix.end, now.data() + 3);
   prefix = english.prefixMatchAll(now.data(), now.data());
   EXPECT_EQ(prefix.code, datetimetoken::none);
   EXPECT_EQ(prefix.end, nullptr);
}

TEST(LocaleTest, TimeZoneNames) {
   const Locale& english = en();
   auto zone = [&](const std::string& text) -> std::pair<std::string, long> {
      const char* cursor = text.data();
      auto [found, entry] = english.prefixMatchTimeZone(cursor, text.data() + text.size());
      if (!found) return {"(none)", 0};
      return {std::to_string(static_cast<unsigned>(entry->kind)) + " " + entry->zoneId, cursor - text.data()};
   };
   EXPECT_EQ(zone("America/New_York").first, "0 America/New_York");
   EXPECT_EQ(zone("new_york").first, "0 America/New_York");
   EXPECT_EQ(zone("EST").first, "1 US/Michigan");
   EXPECT_EQ(zone("est").first, "1 US/Michigan");
   EXPECT_EQ(zone("EDT").first, "2 US/Michigan");
   EXPECT_EQ(zone("UTC").first, "0 Zulu");
   EXPECT_EQ(zone("buenos_aires").first, "0 America/Buenos_Aires");
   EXPECT_EQ(zone("Europe/Berlin and more"), (std::pair<std::string, long>{"0 Europe/Berlin", 13}));
   EXPECT_EQ(zone("Nowhere/Else").first, "(none)");
   std::string gmt = "GMT+1", utc = "utc", gm = "Gm";
   const char* cursor = gmt.data();
   EXPECT_TRUE(english.prefixMatchGMT(cursor, gmt.data() + gmt.size()));
   EXPECT_EQ(cursor, gmt.data() + 3);
   cursor = utc.data();
   EXPECT_TRUE(english.prefixMatchGMT(cursor, utc.data() + utc.size()));
   cursor = gm.data();
   EXPECT_FALSE(english.prefixMatchGMT(cursor, gm.data() + gm.size()));
   EXPECT_EQ(cursor, gm.data());
}

TEST(LocaleTest, ARecordsMatchersAreBuiltOnceForAllItsNames) {
   const LocaleData& data = *findLocaleData("de");
   auto [first, builtNow] = getNameMatcherSet("de", data);
   EXPECT_FALSE(getNameMatcherSet("de", data).second);
   EXPECT_EQ(getNameMatcherSet("de", data).first, first);
   (void)builtNow;
   // Many threads asking for one record's set at once get the same set.
   const LocaleData& french = *findLocaleData("fr");
   std::vector<const NameMatcherSet*> seen(8);
   std::atomic<int> built{0};
   {
      std::vector<std::jthread> threads;
      for (size_t i = 0; i < seen.size(); ++i)
         threads.emplace_back([&, i] {
            auto [set, created] = getNameMatcherSet("fr", french);
            seen[i] = set;
            if (created) ++built;
         });
   }
   EXPECT_LE(built.load(), 1);
   for (const NameMatcherSet* set : seen) EXPECT_EQ(set, seen.front());
}

}
}
