// The tests a partition scan runs in generated code on each tuple for the restrictions that the storage does
// not evaluate itself.
#pragma once

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/SqlValue.hpp"

#include <span>

namespace norda {
class Type;
struct Collator;
}

namespace norda::codegen {

class TupleAccess;
class TupleLayout;
struct ScanRestrictionEntry;

// Refuses (0A000) restrictions that cannot be tested in generated code on the columns of the layout: those
// without a comparison of their types, or under a collation between types that have no collated test. Callers check before they emit anything, so that a
// refusal leaves no half-built code behind.
void checkRestrictionTests(const TupleLayout& layout, std::span<const ScanRestrictionEntry> restrictions);

// Whether generated code can test a restriction of the mode on a column of the type against values of the
// given types (value2 for the ranges only): modes "false" and above "lambda" test nothing, "lambda" calls its
// predicate, the others need a comparison of the types; under a collation, strings of one type or character(1)
// against character(1) or a string.
bool canTestRestriction(const Type& column, uint8_t mode, const Type& value, const Type* value2, bool collation);

// 1-bit: the column's value passes the comparison restriction of the mode ("=" to "()") against the value
// (value2: the upper bound of the ranges); a comparison that is NULL does not pass, "is" matches NULL with NULL.
// Under a collation the values must be strings of one type, or character(1) against character(1) or a string;
// 0A000 for values that do not compare.
ir::IRValue emitRestrictionHolds(CodeGen& codegen, uint8_t mode, const SqlValue& column, const SqlValue& value, const SqlValue* value2,
                                 const Collator* collation);

// Emits the tests of the restrictions on the tuple, in order, through the comparisons of the value types' logic;
// a test that is false or NULL branches to failBlock. Afterwards the insertion point is where a passing tuple
// continues. The restrictions are checked first; modes above "lambda" test nothing.
void emitRestrictionTests(CodeGen& codegen, TupleAccess& tuple, ir::BlockId failBlock, std::span<const ScanRestrictionEntry> restrictions);

}
