// The tests a partition scan runs in generated code on each tuple for the restrictions that the storage does
// not evaluate itself.
#pragma once

#include "cts/codegen/CodeGen.hpp"

#include <span>

namespace norda {
class Type;
}

namespace norda::codegen {

class TupleAccess;
class TupleLayout;
struct ScanRestrictionEntry;

// Refuses (0A000) restrictions that cannot be tested in generated code on the columns of the layout: those
// without a comparison of their types or under a collation. Callers check before they emit anything, so that a
// refusal leaves no half-built code behind.
void checkRestrictionTests(const TupleLayout& layout, std::span<const ScanRestrictionEntry> restrictions);

// Whether generated code can test a restriction of the mode on a column of the type against values of the
// given types (value2 for the ranges only): modes "false" and above "lambda" test nothing, "lambda" calls its
// predicate, collations cannot be tested, the others need a comparison of the types.
bool canTestRestriction(const Type& column, uint8_t mode, const Type& value, const Type* value2, bool collation);

// Emits the tests of the restrictions on the tuple, in order, through the comparisons of the value types' logic;
// a test that is false or NULL branches to failBlock. Afterwards the insertion point is where a passing tuple
// continues. The restrictions are checked first; modes above "lambda" test nothing.
void emitRestrictionTests(CodeGen& codegen, TupleAccess& tuple, ir::BlockId failBlock, std::span<const ScanRestrictionEntry> restrictions);

}
