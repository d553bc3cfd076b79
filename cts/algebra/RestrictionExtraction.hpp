// Turning residual predicates of a scan into restrictions, narrowing restrictions of one column, and the
// order in which the storage layer applies them.
#pragma once

#include "cts/algebra/Restriction.hpp"

#include <map>
#include <memory>
#include <vector>

namespace norda::algebra {

class Expression;
class IU;
class IUSet;

using RestrictionMap = std::map<uint32_t, Restriction>;
using LambdaMap = std::map<uint32_t, std::vector<std::unique_ptr<Expression>>>;

// With flag bit 0, absorbs the predicate in slot into the maps when it is a comparison "=", "is", "<",
// "<=", ">" or ">=" of a column with a non-volatile value that reads none of the produced IUs, or a
// boolean column; true when it was moved. A predicate on a column that already has a restriction is absorbed only when both
// narrow to one under the same collation.
bool extractRestriction(const IUSet& produced, const std::vector<const IU*>& valueIUs, std::unique_ptr<Expression>& slot, RestrictionMap& restrictions, LambdaMap& lambdas, uint8_t flags);

// Narrows the restriction to its intersection with the bounds (null for none) when the bounds can be
// ordered at compile time; false, and nothing changed, when they cannot.
bool intersectRestriction(Restriction& restriction, std::unique_ptr<Expression>& lower, bool lowerExclusive, std::unique_ptr<Expression>& upper, bool upperExclusive);

// A total order of restricted columns: columns with more distinct values first, dynamic strings after
// all others, the attribute breaking ties.
bool compareRestrictionColumns(const std::vector<const IU*>& valueIUs, uint32_t a, uint32_t b);

}
