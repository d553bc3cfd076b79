// The upper-case name of a date order, the order of day, month and year that a date style prescribes, as error
// messages about date literals name it.
#pragma once

#include <locale>
#include <string>

namespace norda {

// "DMY", "MDY", "YMD", "YDM", or "NO_ORDER" for none.
[[gnu::visibility("default")]] std::string dateOrderToString(const std::time_base::dateorder& order);

}
