// The n-ary number functions of generated code: width_bucket over integers, numerics and doubles, and random().
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

#include <span>

namespace norda::codegen::numberfunctions {

// The entries double precision's logic lists them under.
std::span<const TypeLogic::NaryEntry> naryFunctions();

}
