// The abbreviations of standard and daylight time that literals are read with, each a fixed offset; names
// whose offset has differed between zones (IST, CST of China) take the reading the common zones give them.
#include "rts/runtime/ZoneAbbreviations.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace norda {

namespace {

constexpr int32_t h = 3600;

// Sorted by name.
constexpr std::array<std::pair<std::string_view, int32_t>, 44> abbreviations{{
   {"acdt", 10 * h + 1800},
   {"acst", 9 * h + 1800},
   {"adt", -3 * h},
   {"aedt", 11 * h},
   {"aest", 10 * h},
   {"akdt", -8 * h},
   {"akst", -9 * h},
   {"ast", -4 * h},
   {"awst", 8 * h},
   {"bst", 1 * h},
   {"cat", 2 * h},
   {"cdt", -5 * h},
   {"cest", 2 * h},
   {"cet", 1 * h},
   {"cst", -6 * h},
   {"eat", 3 * h},
   {"edt", -4 * h},
   {"eest", 3 * h},
   {"eet", 2 * h},
   {"est", -5 * h},
   {"gmt", 0},
   {"hdt", -9 * h},
   {"hkt", 8 * h},
   {"hst", -10 * h},
   {"idt", 3 * h},
   {"ist", 2 * h},
   {"jst", 9 * h},
   {"kst", 9 * h},
   {"mdt", -6 * h},
   {"msk", 3 * h},
   {"mst", -7 * h},
   {"nst", -3 * h - 1800},
   {"nzdt", 13 * h},
   {"nzst", 12 * h},
   {"pdt", -7 * h},
   {"pst", -8 * h},
   {"sast", 2 * h},
   {"ut", 0},
   {"utc", 0},
   {"wat", 1 * h},
   {"west", 1 * h},
   {"wet", 0},
   {"z", 0},
   {"zulu", 0},
}};

}

const int32_t* findZoneAbbreviation(std::string_view lowerCaseWord) {
   const auto& table = abbreviations;
   auto found = std::lower_bound(table.begin(), table.end(), lowerCaseWord, [](const auto& entry, std::string_view key) { return entry.first < key; });
   if (found == table.end() || found->first != lowerCaseWord) return nullptr;
   return &found->second;
}

}
