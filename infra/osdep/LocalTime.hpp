// The local calendar time of a clock value.
#pragma once

#include <ctime>

namespace norda {

// The local calendar time of seconds since 1970-01-01 UTC, by the C runtime's conversion; a
// value the runtime cannot convert throws std::system_error with its errno (generic category).
void toLocalTime(std::time_t seconds, std::tm& out);

}
