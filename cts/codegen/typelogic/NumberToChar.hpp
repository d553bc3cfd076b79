// to_char(number, pattern) in generated code: smallint, integer, bigint, numeric and double precision values
// formatted by the run time's number patterns.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

#include <span>

namespace norda::codegen::numbertochar {

// The entries of to_char with each string type as the pattern, for a number type's binary list; empty for other tags.
std::span<const TypeLogic::BinaryEntry> entries(TypeTag number);

}
