// The fixed-offset time zone abbreviations that date/time literals may name.
#pragma once

#include <cstdint>
#include <string_view>

namespace norda {

// Seconds east of UTC of the abbreviation, given in lower case; null when it is none.
const int32_t* findZoneAbbreviation(std::string_view lowerCaseWord);

}
