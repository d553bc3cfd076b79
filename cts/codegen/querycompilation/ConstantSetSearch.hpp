// The search of a value among sorted constants in generated code, for long IN lists and constant-table lookups:
// a binary search over a table of the constants, so that a row costs a logarithmic number of comparisons instead
// of one per constant, and the code two comparisons whatever the number of constants.
#pragma once

#include "cts/codegen/builder/SqlValue.hpp"

#include <span>

namespace norda {
class SqlValue;
}

namespace norda::algebra {
class Expression;
}

namespace norda::codegen {

// 1-bit: the value is not NULL and equals one of the sorted constants (from algebra::sortConstantsForSearch).
ir::IRValue emitConstantSetSearch(CodeGen& codegen, const algebra::Expression& expression, const SqlValue& value,
                                  std::span<const norda::SqlValue* const> sorted);

}
