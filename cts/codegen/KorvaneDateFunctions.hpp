// The korvane namespace's date(), datetime() and isdate() of a string in generated code: calls of the korvane
// date readings, whose NULL for text that is no date joins the operand's NULL.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

namespace norda::codegen {

const TypeLogic::UnaryFunctionLogic& korvaneDate();
const TypeLogic::UnaryFunctionLogic& korvaneDateTime();
const TypeLogic::UnaryFunctionLogic& korvaneIsDate();

}
