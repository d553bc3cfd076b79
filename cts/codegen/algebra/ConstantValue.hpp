// The compile-time values of the algebra as constants of generated code.
#pragma once

#include "cts/codegen/builder/SqlValue.hpp"

namespace norda {
class SqlValue;
}

namespace norda::codegen {

class CodeGen;

// The compile-time value as a constant of generated code; strings longer than the inline form live in the unit's data.
SqlValue emitConstant(CodeGen& codegen, const norda::SqlValue& value);

}
