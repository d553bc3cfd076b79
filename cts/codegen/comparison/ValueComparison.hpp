// The comparisons of two SQL values of one type in generated code that keys and sort criteria are built from:
// equality, where NULL equals NULL, and the three-way order of ORDER BY with its placement of NULLs. Values of a
// type compare in the type's binary order: integers and dates by number, double precision as PostgreSQL orders
// it (NaN equal to itself and above every other value, -0 equal to 0), booleans false first, strings and byte
// strings byte-wise.
#pragma once

#include "cts/codegen/builder/SqlValue.hpp"

namespace norda {
struct Collator;
}

namespace norda::codegen {

// The tuples of compact storage the string operands of an order were read from as the tuples hold them (a long
// string's second word the offset of its bytes in its tuple); none for run-time strings. The order resolves a
// string's address only where its inline bytes do not decide.
struct StoredStrings {
   ir::IRValue leftTuple = ir::IRValue::None;
   ir::IRValue rightTuple = ir::IRValue::None;

   StoredStrings swapped() const { return {rightTuple, leftTuple}; }
};

// Whether the values of the type are variable-size, so that comparing them reads memory outside the values and
// calls the run time: strings, byte strings, arrays, JSON, records, vectors, geography.
bool isVariableSize(const Type& type);
// Raises 0A000 naming what cannot be compared yet: values of a type without an order in generated code.
void checkOrderable(const Type& type);

// The Int1 equality of two values of one type that are not NULL; strings under the collation (null: binary).
ir::IRValue emitValuesEqual(CodeGen& codegen, const SqlValue& left, const SqlValue& right, const Collator* collator);
// The Int32 order of two values of one type that are not NULL: negative when left sorts first, 0 when they are
// equal, positive when right does. 0A000 at generation as checkOrderable says.
ir::IRValue emitValuesCompare(CodeGen& codegen, const SqlValue& left, const SqlValue& right, const Collator* collator,
                              const StoredStrings& stored = {});

// The Int1 equality of two values where NULL equals NULL and never a value; constant NULL indicators fold.
ir::IRValue emitNullSafeEqual(CodeGen& codegen, const SqlValue& left, const SqlValue& right, const Collator* collator);
// The same from valuesEqual, the equality of the two values where neither is NULL.
ir::IRValue emitNullSafe(CodeGen& codegen, const SqlValue& left, const SqlValue& right, ir::IRValue valuesEqual);
// The Int32 order of two values of one type with NULLs placed before every value (nullsFirst) or after it; two
// NULLs are equal.
ir::IRValue emitCompare(CodeGen& codegen, const SqlValue& left, const SqlValue& right, bool nullsFirst, const Collator* collator,
                        const StoredStrings& stored = {});

}
