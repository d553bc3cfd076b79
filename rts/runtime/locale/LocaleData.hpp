// The compiled-in locale catalogue: the date symbols, week rules and localized time-zone names of every locale the
// server knows, generated from ICU's copy of the Unicode locale data when the server is built, and the lookup of
// a locale name's record. Several names share one record (en, en_US and en_VI all use "en").
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace norda {

struct LocaleData {
   // A text the record does not have.
   static constexpr uint32_t absent = 0xFFFFFFFFu;
   // The slots before the zones' names: 0 the data name, 1-2 AM and PM, 3-4 abbreviated eras (BC, AD), 5-6 wide
   // eras, 7 the week rules (read through their functions), 8-19/20-31/32-43 abbreviated, narrow and wide month
   // names, 44-79 the same standing alone, 80-83/84-87 abbreviated and wide quarters, 88-95 the same standing
   // alone, 96-127 weekday names abbreviated, narrow, short and wide (each 8 slots, the first empty, then Sunday
   // to Saturday), 128-159 the same standing alone.
   static constexpr unsigned fixedSlots = 160;
   // The four names of a zone, in slot order after its identifier.
   enum ZoneNameKind : uint8_t { LongStandard = 0, ShortStandard = 1, LongDaylight = 2, ShortDaylight = 3 };
   struct ZoneName {
      uint16_t zone;
      uint8_t kind;
      uint32_t text;
   };

   // Offsets into the catalogue's texts.
   uint32_t fixed[fixedSlots];
   // 0 Sunday to 6 Saturday, and 1 to 7.
   uint32_t firstDayOfWeek;
   uint32_t minimalDaysInFirstWeek;
   // Ascending by zone, then kind.
   const ZoneName* zoneNames;
   uint32_t zoneNameCount;

   // Every record has the same zones, in the same order (sorted identifiers).
   static unsigned zoneCount();
   static const char* zoneIdentifier(unsigned zone);
   // fixedSlots + 5 per zone: the slots above, then for each zone its identifier and its four names.
   static unsigned slotCount();

   // The text of a slot, or null for a name the record lacks and for the week rules' slot 7.
   const char* slot(unsigned index) const;
   const char* dataName() const { return slot(0); }
   const char* zoneName(unsigned zone, ZoneNameKind kind) const;
};

struct LocaleTableEntry {
   const char* name;
   const LocaleData* data;
};

// Every locale name with its record, ascending by name (with ASCII letters folded to lower case); the first
// is the empty name of the root record.
std::span<const LocaleTableEntry> localeTable();
// The number of distinct records.
unsigned localeRecordCount();

// The record a locale name denotes, matched without regard to ASCII case: the name itself; else the entry
// before where the name would stand, when that entry's name is a prefix of it (de_de_phonebook is de_DE, en-us
// is en); else, for a name with "_", the first entry of its language that ends with the rest (zh_tw is
// zh_Hant_TW). Null for any other name.
const LocaleData* findLocaleData(const char* name);
// Whether the name is one of the table's own names, without regard to ASCII case (de_DE, not de_de_phonebook).
bool isLocaleTableName(std::string_view name);

}
