// The library's events go to the one log function the application installed.
#pragma once

#include "api/include/norda/nordaapi.h"

#include <string>

namespace nordaapi {

void logEvent(norda_log_level_t level, const char* topic, const std::string& value) noexcept;

}
