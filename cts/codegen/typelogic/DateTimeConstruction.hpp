// Dates, times and timestamps built from their parts in generated code: make_date, make_time, make_timestamp and
// to_timestamp of a number of seconds since 1970.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

#include <span>

namespace norda::codegen::datetimeconstruction {

// The n-ary makers, which the date type lists.
std::span<const TypeLogic::NaryEntry> naryFunctions();
// to_timestamp(double precision), which double precision lists.
const TypeLogic::UnaryFunctionLogic& epochToTimestamp();

}
