// The value an insert or update stores in a column: the conversion of a text into a character column of
// limited length, or into a column of arrays of such strings, refuses characters beyond the limit (22001)
// where a cast would cut them.
#pragma once

#include "cts/codegen/builder/SqlValue.hpp"

#include "cts/algebra/TableIdJSON.hpp"
#include "ir/IRContainer.hpp"

#include <cstddef>

namespace norda::algebra {
class Expression;
}

namespace norda::codegen {

class CompilationContext;
class ConsumerContext;

// The value's code at the context, for a column of the type.
SqlValue evaluateStoredValue(CompilationContext& compilation, ConsumerContext& context, const algebra::Expression& value, const Type& column);
// Emits the refusal (23502) of a value whose null indicator (none: never NULL) is set for the NOT NULL column of
// the table, naming the table and the column where its catalog tells them.
void refuseNullInColumn(CodeGen& codegen, const algebra::TableId& table, size_t column, ir::IRValue null);

}
