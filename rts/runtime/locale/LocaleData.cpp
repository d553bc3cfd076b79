// Reading the generated locale records, and finding a locale name's record by bisection over the folded names.
#include "rts/runtime/locale/LocaleData.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace norda {

// The generated catalogue (LocaleTableData.cpp, written at build time).
extern const char localeStrings[];
// Offsets into localeStrings, not pointers; zoneIdentifier checks the index against
// localeZoneCount before reading here.
extern const uint32_t localeZoneIdentifiers[];
extern const uint32_t localeZoneCount;
extern const LocaleData localeRecords[];
extern const uint32_t localeRecordTotal;
// Must be sorted in the order of compareFolded, since the bisection and the scan by language both
// rely on it.
extern const LocaleTableEntry localeTableEntries[];
extern const uint32_t localeTableSize;

namespace {

// The absent mark is tested before the addition because it is no offset; any other value is taken
// as valid without a range check.
const char* text(uint32_t offset) { return offset == LocaleData::absent ? nullptr : localeStrings + offset; }

// Only ASCII letters change, so the order does not depend on the process's C locale. Folding to
// lower case also puts "_" (0x5F) before every letter.
char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Negative, 0 or positive; bytes by their unsigned value after folding, a proper prefix first.
int compareFolded(std::string_view a, std::string_view b) {
   size_t common = std::min(a.size(), b.size());
   for (size_t i = 0; i < common; ++i) {
      unsigned char x = static_cast<unsigned char>(fold(a[i])), y = static_cast<unsigned char>(fold(b[i]));
      if (x != y) return x < y ? -1 : 1;
   }
   return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool startsWithFolded(std::string_view text, std::string_view prefix) {
   return text.size() >= prefix.size() && compareFolded(text.substr(0, prefix.size()), prefix) == 0;
}

bool endsWithFolded(std::string_view text, std::string_view suffix) {
   return text.size() >= suffix.size() && compareFolded(text.substr(text.size() - suffix.size()), suffix) == 0;
}

// The first entry not below the name. It may be one past the table's end, so callers compare
// against the end before reading it.
const LocaleTableEntry* lowerBound(std::string_view name) {
   return std::lower_bound(localeTableEntries, localeTableEntries + localeTableSize, name,
                           [](const LocaleTableEntry& entry, std::string_view key) { return compareFolded(entry.name, key) < 0; });
}

}

unsigned LocaleData::zoneCount() { return localeZoneCount; }

const char* LocaleData::zoneIdentifier(unsigned zone) { return zone < localeZoneCount ? text(localeZoneIdentifiers[zone]) : nullptr; }

unsigned LocaleData::slotCount() { return fixedSlots + 5 * localeZoneCount; }

const char* LocaleData::slot(unsigned index) const {
   if (index < fixedSlots) return index == 7 ? nullptr : text(fixed[index]);
   index -= fixedSlots;
   // With the fixed slots taken off, slot 167 leaves 7: zone 1, part 2. Part 0 is the identifier,
   // so part 2 is kind 1, ShortStandard.
   unsigned zone = index / 5, part = index % 5;
   if (zone >= localeZoneCount) return nullptr;
   return part == 0 ? zoneIdentifier(zone) : zoneName(zone, static_cast<ZoneNameKind>(part - 1));
}

const char* LocaleData::zoneName(unsigned zone, ZoneNameKind kind) const {
   // Kinds run from 0 to 3, so zone * 4 + kind is unique and ascends as zoneNames does: zone 2
   // with kind 1 is 9.
   auto key = [](const ZoneName& name) { return name.zone * 4u + name.kind; };
   const ZoneName* end = zoneNames + zoneNameCount;
   const ZoneName* found = std::lower_bound(zoneNames, end, zone * 4u + kind, [&](const ZoneName& name, unsigned wanted) { return key(name) < wanted; });
   // The bisection may stop at a later name when the wanted one is missing, hence the test for an
   // equal key.
   return found != end && key(*found) == zone * 4u + kind ? text(found->text) : nullptr;
}

bool isLocaleTableName(std::string_view name) {
   const LocaleTableEntry* bound = lowerBound(name);
   return bound != localeTableEntries + localeTableSize && compareFolded(bound->name, name) == 0;
}

std::span<const LocaleTableEntry> localeTable() { return {localeTableEntries, localeTableSize}; }

unsigned localeRecordCount() { return localeRecordTotal; }

const LocaleData* findLocaleData(const char* name) {
   std::string_view key(name);
   const LocaleTableEntry* end = localeTableEntries + localeTableSize;
   const LocaleTableEntry* bound = lowerBound(key);
   if (bound != end && compareFolded(bound->name, key) == 0) return bound->data;
   // The entry before, when its name begins this one. The root's empty name begins every name but stands for
   // no language, so it takes part only as the empty name itself.
   if (bound != localeTableEntries + 1 && bound != localeTableEntries && startsWithFolded(key, bound[-1].name)) return bound[-1].data;
   size_t underscore = key.find('_');
   if (underscore == std::string_view::npos) return nullptr;
   // The rest keeps its underscore, so zh_tw splits into "zh" and "_tw" and the suffix can only
   // match a whole last part.
   std::string_view language = key.substr(0, underscore), rest = key.substr(underscore);
   // Names that begin with the language stand next to each other in the sorted table, so the scan
   // ends at the first that does not.
   for (const LocaleTableEntry* entry = lowerBound(language); entry != end && startsWithFolded(entry->name, language); ++entry) {
      std::string_view candidate(entry->name);
      // The 2 demands room for a further part between language and rest: zh_Hant_TW has 10 bytes,
      // and 2 + 3 + 2 = 7 are needed.
      if (candidate.size() >= language.size() + rest.size() + 2 && endsWithFolded(candidate, rest)) return entry->data;
   }
   return nullptr;
}

}
