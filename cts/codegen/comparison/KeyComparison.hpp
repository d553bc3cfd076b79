// The comparison of two key tuples in generated code, as grouping, set operations and joins decide whether a
// tuple belongs to a stored one: position by position, NULL equal to NULL, branching away at the first group of
// keys that differs. Keys are tested in groups so that a variable-size key, whose comparison reads memory and
// calls the run time, is compared only when every key before it is equal.
#pragma once

#include "cts/codegen/builder/SqlValue.hpp"

#include <span>
#include <vector>

namespace norda {
struct Collator;
}

namespace norda::codegen {

// Emits the comparison of the keys a with the keys b (as many as a has), the key at position i under the
// collators[i] (null: binary): code continues in a new block when all are equal and branches to mismatch at the
// first group that is not. No keys: nothing is emitted.
void emitKeysEqual(CodeGen& codegen, std::span<const SqlValue> a, std::span<const SqlValue> b, std::span<const Collator* const> collators,
                   ir::BlockId mismatch);
// The same without collations, where two strings are equal only when their 16-byte values are identical: no
// bytes outside them are read. A cheap first test before a regular comparison.
void emitKeysIdentical(CodeGen& codegen, std::span<const SqlValue> a, std::span<const SqlValue> b, ir::BlockId mismatch);
// The conjunction of the conditions (Int1 values), built as a balanced tree; true for none. Empties the vector.
ir::IRValue andAll(CodeGen& codegen, std::vector<ir::IRValue>& conditions);

}
