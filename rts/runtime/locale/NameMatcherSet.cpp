// Building the name matchers of a locale record from its names and the two compiled-in word tables, and the
// cache that builds each record's set once.
#include "rts/runtime/locale/NameMatcherSet.hpp"

#include "rts/runtime/locale/LocaleData.hpp"
#include "rts/runtime/locale/LockedChainCache.hpp"
#include "rts/runtime/zone/ZoneAbbreviations.hpp"

#include <cstring>
#include <span>
#include <string_view>

namespace norda {

namespace {

// Fills the tries of a NameMatcherSet from fixed word tables and from the numbered name slots and
// zone names of a LocaleData record. Small helpers enter one name, a run of slots or a whole
// table, and buildNameMatcherSet calls them trie by trie. A name entered later replaces the value
// of one that folds to the same letters, so the order of the calls decides what an ambiguous word
// means. getNameMatcherSet puts a process-wide cache, keyed by the record's name, in front of the
// building.
struct Word {
   const char* word;
   // Same packing as datetimetoken::code: "december" is 0x0C03, kind 3 (Month) in the low byte and
   // value 12 in the high byte.
   uint16_t code;
};

// The two word tables: the keywords of timestamp literals (147 words) are the keyword-only words, then the unit
// words both tables have; the interval units (85 words) are the interval-only words, then those shared. "mon" is
// a keyword-only word as Monday and a shared unit word as month, which it stays in the keyword table.
constexpr Word keywordOnlyWords[] = {
   {"-infinity", 0x0000},
   {"allballs", 0x0100},
   {"current", 0x0200},
   {"dst", 0x0300},
   {"infinity", 0x0500},
   {"now", 0x0700},
   {"today", 0x0800},
   {"tomorrow", 0x0900},
   {"yesterday", 0x0A00},
   {"t", 0x0C00},
   {"bc", 0x0001},
   {"ad", 0x0101},
   {"am", 0x0002},
   {"a.m", 0x0002},
   {"pm", 0x0102},
   {"p.m", 0x0102},
   {"jan", 0x0103},
   {"january", 0x0103},
   {"feb", 0x0203},
   {"february", 0x0203},
   {"mar", 0x0303},
   {"march", 0x0303},
   {"apr", 0x0403},
   {"april", 0x0403},
   {"may", 0x0503},
   {"jun", 0x0603},
   {"june", 0x0603},
   {"jul", 0x0703},
   {"july", 0x0703},
   {"aug", 0x0803},
   {"august", 0x0803},
   {"sep", 0x0903},
   {"sept", 0x0903},
   {"september", 0x0903},
   {"oct", 0x0A03},
   {"october", 0x0A03},
   {"nov", 0x0B03},
   {"november", 0x0B03},
   {"dec", 0x0C03},
   {"december", 0x0C03},
   {"sun", 0x0004},
   {"sunday", 0x0004},
   {"mon", 0x0104},
   {"monday", 0x0104},
   {"tue", 0x0204},
   {"tues", 0x0204},
   {"tuesday", 0x0204},
   {"wed", 0x0304},
   {"wednesday", 0x0304},
   {"weds", 0x0304},
   {"thu", 0x0404},
   {"thur", 0x0404},
   {"thurs", 0x0404},
   {"thursday", 0x0404},
   {"fri", 0x0504},
   {"friday", 0x0504},
   {"sat", 0x0604},
   {"saturday", 0x0604},
   {"mm", 0x0309},
   {"isoyear", 0x0509},
   {"j", 0x0709},
   {"jd", 0x0709},
   {"julian", 0x0709},
   {"m", 0x0809},
   {"at", 0x000A},
   {"on", 0x000A}
};

// "m" is 0x0309 here, the code of "minute", but 0x0809 among the keyword-only words, the code of
// "month". It therefore cannot move to the shared table.
constexpr Word intervalOnlyWords[] = {
   {"ago", 0x0B00},
   {"m", 0x0309},
   {"isoweek", 0x1809},
   {"@", 0x000A}
};

// Has to be entered after the keyword-only words: its last row, "mon" as 0x0809, replaces their
// 0x0104 only because it comes later.
constexpr Word sharedUnitWords[] = {
   {"epoch", 0x0400},
   {"invalid", 0x0600},
   {"undefined", 0x0600},
   {"dow:0", 0x0006},
   {"dow:1", 0x0106},
   {"dow:2", 0x0206},
   {"dow:3", 0x0306},
   {"dow:4", 0x0406},
   {"dow:5", 0x0506},
   {"dow:6", 0x0606},
   {"week:0", 0x0008},
   {"week:1", 0x0108},
   {"week:2", 0x0208},
   {"week:3", 0x0308},
   {"week:4", 0x0408},
   {"week:5", 0x0508},
   {"week:6", 0x0608},
   {"d", 0x0109},
   {"day", 0x0109},
   {"days", 0x0109},
   {"h", 0x0209},
   {"hour", 0x0209},
   {"hours", 0x0209},
   {"hr", 0x0209},
   {"hrs", 0x0209},
   {"min", 0x0309},
   {"mins", 0x0309},
   {"minute", 0x0309},
   {"minutes", 0x0309},
   {"s", 0x0409},
   {"sec", 0x0409},
   {"second", 0x0409},
   {"seconds", 0x0409},
   {"secs", 0x0409},
   {"y", 0x0609},
   {"year", 0x0609},
   {"years", 0x0609},
   {"yr", 0x0609},
   {"yrs", 0x0609},
   {"mons", 0x0809},
   {"month", 0x0809},
   {"months", 0x0809},
   {"millisec", 0x0A09},
   {"millisecond", 0x0A09},
   {"milliseconds", 0x0A09},
   {"ms", 0x0A09},
   {"msec", 0x0A09},
   {"mseconds", 0x0A09},
   {"msecs", 0x0A09},
   {"microsecond", 0x0B09},
   {"microseconds", 0x0B09},
   {"us", 0x0B09},
   {"usec", 0x0B09},
   {"usecond", 0x0B09},
   {"useconds", 0x0B09},
   {"usecs", 0x0B09},
   {"decade", 0x0C09},
   {"decades", 0x0C09},
   {"decs", 0x0C09},
   {"c", 0x0D09},
   {"cent", 0x0D09},
   {"centuries", 0x0D09},
   {"century", 0x0D09},
   {"mil", 0x0E09},
   {"millennia", 0x0E09},
   {"millennium", 0x0E09},
   {"mils", 0x0E09},
   {"qtr", 0x0F09},
   {"quarter", 0x0F09},
   {"timezone", 0x1009},
   {"timezone_h", 0x1109},
   {"timezone_hour", 0x1109},
   {"timezone_m", 0x1209},
   {"timezone_minute", 0x1209},
   {"dow", 0x1509},
   {"doy", 0x1609},
   {"isodow", 0x1709},
   {"w", 0x1809},
   {"week", 0x1809},
   {"weeks", 0x1809},
   {"mon", 0x0809}
};
// These count rows, not distinct names, so "mon" counts twice among the 147. Adding or removing a
// row means changing the totals, both of them when the row is in the shared table.
static_assert(std::size(keywordOnlyWords) + std::size(sharedUnitWords) == 147);
static_assert(std::size(intervalOnlyWords) + std::size(sharedUnitWords) == 85);

// Enters a name with no dotted twin. The value's type must be exactly the trie's, as Value is
// deduced from both arguments.
template <class Value>
void asIs(NameTrie<Value>& trie, const char* name, const Value& value) {
   // An empty name would put its value on the root node, and walk would then report a match
   // without having read a byte. A null or empty slot is passed over instead.
   if (name && *name) trie.insertOrAssign(name, name + std::strlen(name), value);
}

// For abbreviations, which match with or without their final dot: "Jan" also enters "Jan.", and
// "Jan." also enters "Jan". Only null needs a test here, since std::string cannot be built from
// it; insertWithDotVariant skips empty names itself.
template <class Value>
void dotted(NameTrie<Value>& trie, const char* name, const Value& value) {
   if (name) insertWithDotVariant(trie, std::string(name), value);
}

void words(NameTrie<TokenCode>& trie, std::span<const Word> table) {
   for (const Word& row : table) asIs(trie, row.word, TokenCode{row.code});
}

void keywords(NameTrie<TokenCode>& trie) {
   words(trie, keywordOnlyWords);
   words(trie, sharedUnitWords);
}

void intervalUnits(NameTrie<TokenCode>& trie) {
   words(trie, intervalOnlyWords);
   words(trie, sharedUnitWords);
}

using datetimetoken::code;

// The slots of the weekday arrays, Sunday first after an empty element; Monday to Saturday are entered first
// as 1 to 6, Sunday last as 7.
constexpr unsigned weekdayWideFormat = 120, weekdayWideStandalone = 152, weekdayAbbreviatedFormat = 96, weekdayAbbreviatedStandalone = 128,
                   weekdayShortFormat = 112, weekdayShortStandalone = 144;

// With base 120, day 1 (Monday) reads slot 122, day 6 slot 127 and day 7 (Sunday) slot 121; slot
// 120, the empty element, is not read. If two days share a name, the later one entered keeps it,
// so Sunday wins over the others.
template <class Value, class Make>
void weekdays(NameTrie<Value>& trie, const LocaleData& data, unsigned base, bool withDot, Make make) {
   for (unsigned day = 1; day <= 7; ++day) {
      unsigned element = day == 7 ? 1 : day + 1;
      if (withDot) dotted(trie, data.slot(base + element), make(day));
      else asIs(trie, data.slot(base + element), make(day));
   }
}

// Slot first + i gets the value i + 1: twelve names from slot 32 take slots 32 to 43 and the
// values 1 to 12.
template <class Value, class Make>
void names(NameTrie<Value>& trie, const LocaleData& data, unsigned first, unsigned count, bool withDot, Make make) {
   for (unsigned i = 0; i < count; ++i) {
      if (withDot) dotted(trie, data.slot(first + i), make(i + 1));
      else asIs(trie, data.slot(first + i), make(i + 1));
   }
}

// Gives "Buenos_Aires" for "America/Argentina/Buenos_Aires", as a pointer into the identifier
// itself. An identifier without a slash gives null, which asIs skips, so it is not entered twice.
const char* lastPart(const char* identifier) {
   const char* slash = std::strrchr(identifier, '/');
   return slash ? slash + 1 : nullptr;
}

// The locale's names in the keyword tries, after the word tables, so that they win over words that fold alike.
void localeWords(NameTrie<TokenCode>& trie, const LocaleData& data) {
   auto month = [](unsigned m) { return TokenCode{code(datetimetoken::Month, static_cast<uint8_t>(m))}; };
   // Wide month names go in first, then the abbreviated ones with their dot twins. Weekdays
   // follow, so a weekday name wins over a month name that folds alike. If a locale shortens
   // Tuesday to "mar.", the twin "mar" changes from the table's 0x0303 (March) to 0x0204.
   names(trie, data, 32, 12, false, month);
   names(trie, data, 68, 12, false, month);
   names(trie, data, 8, 12, true, month);
   names(trie, data, 44, 12, true, month);
   // Sunday arrives as 7, so a locale's Sunday name gives 0x0704, while "sunday" in the word table
   // is 0x0004.
   auto weekday = [](unsigned d) { return TokenCode{code(datetimetoken::Weekday, static_cast<uint8_t>(d))}; };
   weekdays(trie, data, weekdayWideFormat, false, weekday);
   weekdays(trie, data, weekdayWideStandalone, false, weekday);
   for (unsigned base : {weekdayAbbreviatedFormat, weekdayAbbreviatedStandalone, weekdayShortFormat, weekdayShortStandalone})
      weekdays(trie, data, base, true, weekday);
   const TokenCode bc{code(datetimetoken::Era, 0)}, ad{code(datetimetoken::Era, 1)};
   asIs(trie, data.slot(5), bc);
   asIs(trie, data.slot(6), ad);
   asIs(trie, data.slot(3), bc);
   asIs(trie, data.slot(4), ad);
   asIs(trie, data.slot(1), TokenCode{code(datetimetoken::AmPm, 0)});
   asIs(trie, data.slot(2), TokenCode{code(datetimetoken::AmPm, 1)});
   // Every zone name gets this one code, which tells that a zone stands here but not which; the
   // timeZone trie holds the identity.
   const TokenCode zone{datetimetoken::timezone};
   for (unsigned z = 0; z < LocaleData::zoneCount(); ++z) {
      const char* identifier = LocaleData::zoneIdentifier(z);
      asIs(trie, identifier, zone);
      asIs(trie, lastPart(identifier), zone);
      for (auto kind : {LocaleData::LongStandard, LocaleData::ShortStandard, LocaleData::LongDaylight, LocaleData::ShortDaylight})
         asIs(trie, data.zoneName(z, kind), zone);
   }
   // Entered last, so an abbreviation wins over any word or locale name that folds alike. These
   // names go only into the keyword tries, not into the timeZone trie. The copy also supplies the
   // terminating null that asIs needs and a string_view does not promise.
   for (std::string_view abbreviation : zoneAbbreviationNames()) {
      std::string upper(abbreviation);
      for (char& c : upper)
         if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      asIs(trie, upper.c_str(), zone);
   }
}

// Zones that share a display name overwrite one another, so the name ends up with the last such
// zone in the list. Within a zone, daylight names follow standard ones and win if both are spelled
// alike. Entries keep the identifier's pointer, not a copy of its text.
void timeZones(NameTrie<TimeZoneEntry>& trie, const LocaleData& data) {
   for (unsigned z = 0; z < LocaleData::zoneCount(); ++z) {
      const char* identifier = LocaleData::zoneIdentifier(z);
      const TimeZoneEntry itself{TimeZoneNameKind::Zone, identifier};
      asIs(trie, identifier, itself);
      asIs(trie, lastPart(identifier), itself);
      // The long daylight name alone decides whether a zone counts as having daylight time;
      // without it, both standard names denote the zone itself.
      const TimeZoneEntry standard{data.zoneName(z, LocaleData::LongDaylight) ? TimeZoneNameKind::Standard : TimeZoneNameKind::Zone, identifier};
      asIs(trie, data.zoneName(z, LocaleData::LongStandard), standard);
      asIs(trie, data.zoneName(z, LocaleData::ShortStandard), standard);
      const TimeZoneEntry daylight{TimeZoneNameKind::Daylight, identifier};
      asIs(trie, data.zoneName(z, LocaleData::LongDaylight), daylight);
      asIs(trie, data.zoneName(z, LocaleData::ShortDaylight), daylight);
   }
}

using MatcherCache = LockedChainCache<NameMatcherSet, 32>;

MatcherCache& matcherCache() {
   static MatcherCache cache;
   return cache;
}

// Makes the cache during static initialization rather than at the first lookup. As it is a
// function-local static, an earlier call from another initializer would still find it constructed.
[[maybe_unused]] MatcherCache& matcherCacheAtStartUp = matcherCache();

}

// The set keeps a pointer to data, so the record must outlive it. The narrower tries hold one
// width of name each, and the "All" tries repeat the same slots in one trie.
NameMatcherSet buildNameMatcherSet(const LocaleData& data) {
   NameMatcherSet set;
   set.data = &data;
   auto number = [](unsigned n) { return static_cast<uint32_t>(n); };
   names(set.monthWide, data, 32, 12, false, number);
   names(set.monthWide, data, 68, 12, false, number);
   names(set.monthAbbreviated, data, 8, 12, true, number);
   names(set.monthAbbreviated, data, 44, 12, true, number);
   names(set.monthAll, data, 32, 12, false, number);
   names(set.monthAll, data, 68, 12, false, number);
   names(set.monthAll, data, 8, 12, true, number);
   names(set.monthAll, data, 44, 12, true, number);

   weekdays(set.weekdayWide, data, weekdayWideFormat, false, number);
   weekdays(set.weekdayWide, data, weekdayWideStandalone, false, number);
   weekdays(set.weekdayAbbreviated, data, weekdayAbbreviatedFormat, true, number);
   weekdays(set.weekdayAbbreviated, data, weekdayAbbreviatedStandalone, true, number);
   weekdays(set.weekdayShort, data, weekdayShortFormat, true, number);
   weekdays(set.weekdayShort, data, weekdayShortStandalone, true, number);
   weekdays(set.weekdayAll, data, weekdayWideFormat, false, number);
   weekdays(set.weekdayAll, data, weekdayWideStandalone, false, number);
   for (unsigned base : {weekdayAbbreviatedFormat, weekdayAbbreviatedStandalone, weekdayShortFormat, weekdayShortStandalone})
      weekdays(set.weekdayAll, data, base, true, number);

   names(set.quarterWide, data, 84, 4, false, number);
   names(set.quarterWide, data, 92, 4, false, number);
   names(set.quarterAbbreviated, data, 80, 4, true, number);
   names(set.quarterAbbreviated, data, 88, 4, true, number);
   names(set.quarterAll, data, 84, 4, false, number);
   names(set.quarterAll, data, 92, 4, false, number);
   names(set.quarterAll, data, 80, 4, true, number);
   names(set.quarterAll, data, 88, 4, true, number);

   const uint8_t bc = 0, ad = 1;
   asIs(set.eraWide, data.slot(5), bc);
   asIs(set.eraWide, data.slot(6), ad);
   asIs(set.eraAbbreviated, data.slot(3), bc);
   asIs(set.eraAbbreviated, data.slot(4), ad);
   // Odd slots hold BC and even ones AD: slot 5 gives 0 and slot 4 gives 1.
   for (unsigned slot : {5u, 6u, 3u, 4u}) asIs(set.eraAll, data.slot(slot), slot % 2 ? bc : ad);
   // The braces give the literal the trie's value type; a plain 0 would deduce int and not
   // compile.
   asIs(set.amPm, data.slot(1), uint8_t{0});
   asIs(set.amPm, data.slot(2), uint8_t{1});

   timeZones(set.timeZone, data);
   asIs(set.gmt, "gmt", uint8_t{1});
   asIs(set.gmt, "utc", uint8_t{1});

   // The interval trie gets no locale names, so "m" stays 0x0309 there whatever the locale.
   intervalUnits(set.interval);
   // Interval words come first so that the keywords override them: "m" ends as 0x0809 in this
   // trie, while "ago", "isoweek" and "@" stay available unless a locale name replaces them.
   intervalUnits(set.all);
   keywords(set.all);
   localeWords(set.all, data);
   keywords(set.timestamp);
   localeWords(set.timestamp, data);
   return set;
}

// Only dataName is the key. A later call with the same name and another record gets the set built
// from the first, so a name must stand for one record throughout. That record must also live as
// long as the cached set, which points to it.
std::pair<const NameMatcherSet*, bool> getNameMatcherSet(const std::string& dataName, const LocaleData& data) {
   auto [entry, created] = matcherCache().findOrInsert(dataName, [&](const std::string&) { return buildNameMatcherSet(data); });
   return {&entry->value, created};
}

}
