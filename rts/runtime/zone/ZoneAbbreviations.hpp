// The time zone abbreviations that date/time literals may name.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace norda {

// An abbreviation's meaning: seconds east of UTC, or, when zone is set, the zone of that name.
struct ZoneAbbreviation {
   int32_t offset;
   const char* zone;
};

// The abbreviation, given in lower case; null when it is none.
const ZoneAbbreviation* findZoneAbbreviation(std::string_view lowerCaseWord);
// Every abbreviation in lower case, sorted: the words the locales' name matchers take as zone names.
std::vector<std::string_view> zoneAbbreviationNames();

}
