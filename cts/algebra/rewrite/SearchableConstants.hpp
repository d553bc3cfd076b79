// Which lists of constants generated code searches in sorted order instead of comparing the tested value with each
// (long IN and NOT IN lists, one-column constant-table lookups), and their sorted order.
#pragma once

#include "cts/algebra/SqlValue.hpp"

#include <optional>
#include <vector>

namespace norda::algebra {

class QuantifiedExpression;

// The fewest constants searched; shorter lists keep their comparisons one by one.
inline constexpr size_t searchableConstantsMinimum = 8;

// The constants in ascending order without repeats when a search may stand for comparing a value of the type with
// each of them: at least searchableConstantsMinimum constants, none NULL, all of the type (ignoring nullability),
// a type whose compile-time order is the generated code's. Nothing otherwise.
std::optional<std::vector<const SqlValue*>> sortConstantsForSearch(Type valueType, std::vector<const SqlValue*> constants);

// "= SOME" (IN) or "<> ALL" (NOT IN) without a collation over at least searchableConstantsMinimum elements, all
// constants of the value's type that cannot raise, of a searchable type; NULL elements count.
bool isSearchableQuantified(const QuantifiedExpression& quantified);

}
