// The tests a partition scan runs in generated code on each tuple for the restrictions that the storage does
// not evaluate itself.
#pragma once

#include "cts/codegen/CodeGen.hpp"

#include <span>

namespace norda::codegen {

class TupleAccess;
struct ScanRestrictionEntry;

// Emits the tests of the restrictions on the tuple, in order, through the comparisons of the value types' logic;
// a test that is false or NULL branches to failBlock. Afterwards the insertion point is where a passing tuple
// continues. Restrictions without a comparison of their types, under a collation, or of mode "lambda" are
// refused (0A000); modes above "lambda" test nothing.
void emitRestrictionTests(CodeGen& codegen, TupleAccess& tuple, ir::BlockId failBlock, std::span<const ScanRestrictionEntry> restrictions);

}
