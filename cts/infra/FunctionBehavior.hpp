// The volatility class of a function, written by name in plans.
#pragma once

#include "infra/util/EnumMapper.hpp"

#include <cstdint>

namespace norda {

// Immutable functions give the same result for the same arguments forever, stable ones within a
// statement; volatile ones may differ from call to call.
enum class FunctionBehavior : uint32_t { Immutable = 0, Stable = 1, Volatile = 2 };

const EnumMapper& enumMapperOf(FunctionBehavior);

}
