// The korvane namespace's dumpsqlast() in generated code: the syntax tree of an SQL text as a json value, NULL
// for a NULL text and for a text that does not parse.
#pragma once

#include "cts/codegen/types/TypeLogic.hpp"

namespace norda::codegen {

const TypeLogic::UnaryFunctionLogic& korvaneDumpSQLAst();

}
