// The korvane hash of any list of values in generated code: the 64-bit tuple hash that grouping and joins use,
// which the integer types' logic registers.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

namespace norda::codegen {

// (values...): a bigint that is never NULL; NULL values are hashed as values of their own.
const TypeLogic::NaryFunctionLogic& valueHash();

}
