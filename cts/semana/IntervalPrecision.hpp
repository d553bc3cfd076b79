// The fractional-second precision written in INTERVAL(p): the digits it keeps when it rounds the seconds.
#pragma once

#include <cstdint>
#include <optional>

namespace norda::sqlparser {
struct Node;
}

namespace norda {

// The p of a type name INTERVAL(p) (also of its arrays) when it is below 6, so that values of the type are
// rounded; none for every other type name and for INTERVAL(6) and above, which keep every microsecond.
std::optional<uint32_t> roundingIntervalPrecision(const sqlparser::Node& typeName);

}
