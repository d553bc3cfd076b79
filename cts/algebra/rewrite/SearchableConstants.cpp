// The lists of constants that generated code searches in sorted order, and that order.
#include "cts/algebra/rewrite/SearchableConstants.hpp"

#include "cts/algebra/QuantifiedExpression.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"

#include <algorithm>

namespace norda::algebra {

namespace {

// The types whose compile-time comparison kernels order their values as the generated comparisons do.
bool searchableType(Type type) {
   switch (type.getTag()) {
      case TypeTag::SmallInt:
      case TypeTag::Integer:
      case TypeTag::BigInt:
      case TypeTag::Numeric:
      case TypeTag::Double:
      case TypeTag::Char:
      case TypeTag::Varchar:
      case TypeTag::Clob:
      case TypeTag::Date:
      case TypeTag::Timestamp:
      case TypeTag::TimestampTZ: return true;
      default: return false;
   }
}

}

std::optional<std::vector<const SqlValue*>> sortConstantsForSearch(Type valueType, std::vector<const SqlValue*> constants) {
   if (constants.size() < searchableConstantsMinimum || !searchableType(valueType)) return std::nullopt;
   Type plain = valueType.withNullable(false);
   for (const SqlValue* constant : constants)
      if (constant->isNull() || constant->getType().withNullable(false) != plain) return std::nullopt;
   // The "<" kernel of the type, looked up once: a long list compares each constant with its neighbour.
   const KernelHandle lessKernel = KernelCatalog::lookupComparison(ComparisonKind::Less, plain, plain);
   const Type boolType(TypeTag::Bool, true);
   auto less = [&](const SqlValue* a, const SqlValue* b) { return a->applyBinaryKernel(lessKernel, *b, boolType).isTrue(); };
   // The optimizer leaves its constants sorted and reduced: checking costs a comparison per constant, sorting many.
   if (std::adjacent_find(constants.begin(), constants.end(), [&](const SqlValue* a, const SqlValue* b) { return !less(a, b); }) ==
       constants.end())
      return constants;
   std::sort(constants.begin(), constants.end(), less);
   // Neither less than the other: equal for the search, one of them is enough.
   auto same = [&](const SqlValue* a, const SqlValue* b) { return !less(a, b) && !less(b, a); };
   constants.erase(std::unique(constants.begin(), constants.end(), same), constants.end());
   return constants;
}

bool isSearchableQuantified(const QuantifiedExpression& quantified) {
   using Mode = QuantifiedExpression::Mode;
   if ((quantified.getMode() != Mode::EqualSome && quantified.getMode() != Mode::NotEqualAll) || quantified.getCollation()) return false;
   const auto& set = quantified.getSet();
   Type plain = quantified.getValue().getType().withNullable(false);
   if (set.size() < searchableConstantsMinimum || !searchableType(plain)) return false;
   return std::all_of(set.begin(), set.end(), [&](const auto& element) {
      return element->isConstant() && !element->canThrow() && element->getType().withNullable(false) == plain;
   });
}

}
