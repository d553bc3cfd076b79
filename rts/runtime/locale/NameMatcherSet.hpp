// The name matchers of one locale's data: nineteen case-insensitive tries of month, weekday, quarter, era,
// AM/PM and time-zone names and of the date/time keywords and units, built once per locale record and shared
// by every locale name that uses the record.
#pragma once

#include "rts/runtime/locale/NameTrie.hpp"

#include <cstdint>
#include <string>

namespace norda {

struct LocaleData;

// What a time-zone name denotes: the zone itself (its identifier, the identifier's last part, or a standard
// name of a zone without daylight time), its standard time, or its daylight time.
enum class TimeZoneNameKind : uint32_t { Zone = 0, Standard = 1, Daylight = 2 };

struct TimeZoneEntry {
   TimeZoneNameKind kind = TimeZoneNameKind::Zone;
   // The identifier of the zone in the record's zone list.
   const char* zoneId = nullptr;
};

// The 16-bit code a keyword trie gives: the kind in the low byte, its value in the high byte; none is 0xFFFF.
namespace datetimetoken {
constexpr uint16_t none = 0xFFFF;
constexpr uint16_t timezone = 0x1009;
constexpr uint16_t code(uint8_t kind, uint8_t value) { return static_cast<uint16_t>(kind | value << 8); }
enum Kind : uint8_t { Special = 0, Era = 1, AmPm = 2, Month = 3, Weekday = 4, DowFrom = 6, WeekFrom = 8, Unit = 9, Noise = 10 };
}

// A trie's value that is absent: the token code none for keywords, zero for the others.
struct TokenCode {
   uint16_t code = datetimetoken::none;
};

struct NameMatcherSet {
   // The record the set was built from, which also gives the week rules.
   const LocaleData* data = nullptr;
   NameTrie<TokenCode> all, interval, timestamp;
   NameTrie<uint32_t> monthWide, monthAbbreviated, monthAll;
   NameTrie<uint32_t> weekdayWide, weekdayAbbreviated, weekdayShort, weekdayAll;
   NameTrie<uint32_t> quarterWide, quarterAbbreviated, quarterAll;
   // 0 BC, 1 AD.
   NameTrie<uint8_t> eraWide, eraAbbreviated, eraAll;
   // 0 AM, 1 PM.
   NameTrie<uint8_t> amPm;
   NameTrie<TimeZoneEntry> timeZone;
   // Presence only.
   NameTrie<uint8_t> gmt;
};

// The name's twin with a final "." added or taken away, then the name, with the same value.
template <class Value>
void insertWithDotVariant(NameTrie<Value>& trie, const std::string& name, const Value& value) {
   if (name.empty()) return;
   std::string twin = name.back() == '.' ? name.substr(0, name.size() - 1) : name + ".";
   trie.insertOrAssign(twin.data(), twin.data() + twin.size(), value);
   trie.insertOrAssign(name.data(), name.data() + name.size(), value);
}

NameMatcherSet buildNameMatcherSet(const LocaleData& data);

// The set of the record named dataName, built from data on the first call for that name and kept for the life
// of the process; whether this call built it.
std::pair<const NameMatcherSet*, bool> getNameMatcherSet(const std::string& dataName, const LocaleData& data);

}
