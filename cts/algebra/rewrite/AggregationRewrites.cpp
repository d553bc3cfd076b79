// The rewrites that take entries out of an aggregation: pruning of unread entries and values, the
// conversion of one-row groups into expressions over that row, and of entries whose value is constant
// within a group into expressions over the grouped values.
#include "cts/algebra/aggregation/AggregationLogic.hpp"

#include "cts/algebra/BinaryExpression.hpp"
#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/conditional/CaseBranches.hpp"
#include "cts/algebra/Cast.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/codegen/types/CastRules.hpp"
#include "cts/codegen/types/FunctionLogic.hpp"

#include <set>

namespace norda::algebra {

namespace {

using Function = AggregationLogic::Function;
using Pointer = std::unique_ptr<Expression>;

// Replaces aggregates by scalar expressions where the rows of a group make the result known, and
// drops entries and values nothing reads. An entry pairs a key (function and value numbers) with
// its result IU; entryIndex finds entries by key, and values holds the arguments the numbers point
// to. Both conversions move the result IU out together with the expression that now computes it,
// so readers of the IU need no change. The emptied entries must then be erased, and only after
// that can unreferenced values be dropped and renumbered.
const Type bigint(TypeTag::BigInt, false);

// An expression that already has the type comes back unwrapped; otherwise the cast runs in Trap
// mode.
Pointer castTo(Pointer value, Type type) {
   if (value->getType() == type) return value;
   return std::make_unique<Cast>(std::move(value), type, Cast::Mode::Trap);
}

Pointer integer(int64_t value, Type type) { return Const::createInt(value, type); }

Pointer isNull(Pointer value) { return std::make_unique<UnaryExpression>(std::move(value), FunctionDescriptor::isNull); }
Pointer isNotNull(Pointer value) { return std::make_unique<UnaryExpression>(std::move(value), FunctionDescriptor::isNotNull); }

Pointer call(uint32_t function, Pointer first, Pointer second) {
   BuiltinExpression::Arguments arguments;
   arguments.push_back(std::move(first));
   arguments.push_back(std::move(second));
   return std::make_unique<BuiltinExpression>(std::move(arguments), function, nullptr);
}

// CASE WHEN condition THEN result ELSE otherwise END; without otherwise NULL.
Pointer caseWhen(Pointer condition, Pointer result, Pointer otherwise) {
   std::vector<CaseExpression::SearchedCase::Case> cases;
   cases.push_back({std::move(condition), std::move(result)});
   return std::make_unique<CaseExpression::SearchedCase>(std::move(cases), std::move(otherwise));
}

// COUNT(*) compared with an integer, the count on the left.
Pointer compareCount(const IU* count, Comparison::Mode mode, int64_t value) {
   return std::make_unique<Comparison>(std::make_unique<IURef>(count), integer(value, bigint), mode, nullptr);
}

const uint32_t multiplication = FunctionDescriptor::find("mul")->id;

// The variance of equal values: 0, and for doubles value - value, which is NaN for an infinity or NaN (and NULL
// for NULL).
Pointer varianceOfEqualValues(Pointer value, Type type) {
   // Outside doubles the value is dropped and the result is 0 even for NULL, so callers have to
   // test for NULL themselves.
   if (type.getTag() != TypeTag::Double) return integer(0, type);
   Pointer same = value->clone();
   return castTo(std::make_unique<BinaryExpression>(std::move(value), std::move(same), FunctionDescriptor::find("sub")->id), type);
}

// The deviation of one double from itself: 0, NaN for an infinity or NaN, NULL for NULL.
Pointer deviationOf(const Expression& value) {
   return std::make_unique<BinaryExpression>(value.clone(), value.clone(), FunctionDescriptor::find("sub")->id);
}

// The sum of the products of the deviations of one pair of doubles.
Pointer deviationProduct(const Expression& x, const Expression& y) {
   return std::make_unique<BinaryExpression>(deviationOf(x), deviationOf(y), multiplication);
}

// A deviation of 0 gives true, NaN gives false and NULL gives NULL; the Corr conversion relies on
// all three outcomes.
Pointer isZero(Pointer value) {
   return std::make_unique<Comparison>(std::move(value), Const::create(SqlValue::fromDouble(0.0, Type(TypeTag::Double, false))), Comparison::Mode::Equal, nullptr);
}

// count * value as the sum's type, when a multiplication of the two types exists and its product always fits the
// sum's type: the sum of a numeric keeps the value's precision, which the product's cast would enforce.
Pointer multiplyByCount(const IU* count, Pointer value, Type sumType) {
   Type leftParameter, rightParameter;
   bool swapped = false;
   // Null tells the caller to keep the aggregate. The value is consumed either way, so it cannot
   // be used again after a failed attempt.
   if (!codegen::findBinaryFunction(multiplication, count->getType(), value->getType(), leftParameter, rightParameter, swapped)) return nullptr;
   Pointer product = std::make_unique<BinaryExpression>(std::make_unique<IURef>(count), std::move(value), multiplication);
   if (!codegen::CastRules::castCannotFail(product->getType(), sumType)) return nullptr;
   return castTo(std::move(product), sumType);
}

}

// Expects one flag per entry. Erasing shifts positions (without entry 1 of 0, 1, 2, entry 2 moves
// to 1), so the index is rebuilt by inserting the kept entries again in their old order. Entries
// whose IU was already moved out must be flagged.
void AggregationLogic::eraseEntries(const std::vector<bool>& erased) {
   Entries kept;
   for (size_t i = 0; i < entries.size(); ++i)
      if (!erased[i]) kept.push_back(std::move(entries[i]));
   entries.clear();
   entryIndex.clear();
   for (auto& [key, iu] : kept) insertEntry(key, std::move(iu));
}

// Hands the result IU to the caller, or null when the key has no entry. Values are not pruned
// here, so the value numbers in the remaining keys and in the caller's key stay valid.
std::unique_ptr<IU> AggregationLogic::eraseEntry(const AggregateKey& key) {
   auto found = entryIndex.find(key);
   if (found == entryIndex.end()) return nullptr;
   std::unique_ptr<IU> iu = std::move(entries[found->second].iu);
   std::vector<bool> erased(entries.size());
   erased[found->second] = true;
   eraseEntries(erased);
   return iu;
}

// If the key already has an entry, its previous IU is destroyed, so nothing may still refer to
// that one.
void AggregationLogic::placeEntry(const AggregateKey& key, std::unique_ptr<IU>&& iu) {
   auto found = entryIndex.find(key);
   if (found == entryIndex.end())
      insertEntry(key, std::move(iu));
   else
      entries[found->second].iu = std::move(iu);
}

void AggregationLogic::removeUnusedAggregates() {
   std::vector<bool> erased(entries.size());
   bool any = false;
   // Keep entries stay even when unread, because they are grouping keys: without them, rows of
   // different groups would be merged.
   for (size_t i = 0; i < entries.size(); ++i)
      any |= erased[i] = entries[i].key.operation.function != Function::Keep && !entries[i].iu->hasUsers();
   if (!any) return;
   eraseEntries(erased);
   removeUnusedValues();
}

void AggregationLogic::removeUnusedValues() {
   // The set is ordered, so kept values retain their relative order. COUNT(*) has noSource and
   // contributes nothing.
   std::set<uint32_t> used;
   for (auto& [key, iu] : entries)
      for (uint32_t source : {key.source, key.second})
         if (source != noSource) used.insert(source);
   if (used.size() == values.size()) return;
   // With three values of which 0 and 2 are used, the new numbers are 0 for value 0 and 1 for
   // value 2, while value 1 keeps noSource.
   std::vector<uint32_t> renumbered(values.size(), noSource);
   std::vector<Value> kept;
   for (uint32_t source : used) {
      renumbered[source] = static_cast<uint32_t>(kept.size());
      kept.push_back(std::move(values[source]));
   }
   values = std::move(kept);
   // The value numbers are part of the key, so renumbering changes the keys and the index has to
   // be rebuilt too. Distinct numbers stay distinct, so no two entries can collide.
   Entries old = std::move(entries);
   entries.clear();
   entryIndex.clear();
   for (auto& [key, iu] : old) {
      AggregateKey moved = key;
      if (key.source != noSource) moved.source = renumbered[key.source];
      if (key.second != noSource) moved.second = renumbered[key.second];
      insertEntry(moved, std::move(iu));
   }
}

// Requires each group to hold exactly one row. The computed expressions are clones over the input
// row, and the values stay untouched until the loop is done because several entries may share one.
AggregationLogic::Computations AggregationLogic::convertToSingleRowExpressions() {
   Computations result;
   std::vector<bool> erased(entries.size());
   for (size_t i = 0; i < entries.size(); ++i) {
      auto& [key, iu] = entries[i];
      // Null for COUNT(*), so the Count case tests it before use; the other converted functions
      // need a value.
      const Expression* value = getSourceValue(key);
      Type type = iu->getType();
      Pointer computed;
      switch (key.operation.function) {
         case Function::Keep:
         case Function::Any:
         case Function::Min:
         case Function::Max:
         case Function::Sum:
         case Function::Avg:
         case Function::BitAnd:
         case Function::BitOr:
         // Over a single row these return the value itself, NULL included; only the type may
         // differ, as a sum can be wider than its argument.
         case Function::Collect: computed = castTo(value->clone(), type); break;
         case Function::Count:
            // COUNT(*) and a value that cannot be NULL count the row unconditionally; a nullable
            // value counts 0 or 1.
            if (!value || !value->getType().isNullable())
               computed = integer(1, type);
            else
               computed = caseWhen(isNull(value->clone()), integer(0, type), integer(1, type));
            break;
         case Function::VarPop:
         case Function::StddevPop:
            // For doubles value - value already carries NULL through; the other types yield a
            // plain 0 and need the explicit NULL test.
            if (type.getTag() == TypeTag::Double)
               computed = varianceOfEqualValues(value->clone(), type);
            else if (value->getType().isNullable())
               computed = caseWhen(isNull(value->clone()), Const::createNull(type), integer(0, type));
            else
               computed = integer(0, type);
            break;
         case Function::VarSamp:
         case Function::StddevSamp:
         // Sample statistics divide by n - 1, which is 0 for one row, so the result is NULL
         // whatever the value.
         case Function::CovarSamp: computed = Const::createNull(type); break;
         case Function::CovarPop: computed = castTo(deviationProduct(*value, *getSecondValue(key)), type); break;
         case Function::Corr: {
            // One pair deviates by nothing, so the correlation is NULL, unless both values are infinite or NaN: then NaN.
            Pointer constant = call(FunctionDescriptor::orFunction, isZero(deviationOf(*value)), isZero(deviationOf(*getSecondValue(key))));
            computed = caseWhen(std::move(constant), Const::createNull(type), castTo(deviationProduct(*value, *getSecondValue(key)), type));
            break;
         }
         case Function::ArrayAgg: {
            BuiltinExpression::Arguments arguments;
            arguments.push_back(Const::createEmptyArray(type));
            arguments.push_back(value->clone());
            computed = castTo(std::make_unique<BuiltinExpression>(std::move(arguments), FunctionDescriptor::find("arrayappend")->id, values[key.source].collate), type);
            break;
         }
         // This continues the loop over the entries, so a user-defined aggregate keeps its IU and
         // stays in the aggregation.
         case Function::UserDefined: continue;
      }
      result.push_back({std::move(iu), std::move(computed)});
      erased[i] = true;
   }
   eraseEntries(erased);
   removeUnusedValues();
   return result;
}

// The map leads from input IUs to the IUs that stand for them after the grouping. A value built
// from keys alone is equal in all rows of a group, so its aggregate follows from that value and
// the row count: SUM(k) with k = 5 over 3 rows is 3 * 5 = 15. Entries that cannot be expressed
// this way stay aggregates.
AggregationLogic::Computations AggregationLogic::rewriteKeyDependentAggregates(const IUMapping& keyMap, bool groupMayBeEmpty) {
   IUSet keys;
   for (auto& [from, to] : keyMap) keys.insert(from);
   // First the entries that qualify, as COUNT(*) may join the entries while they are rewritten.
   std::vector<size_t> candidates;
   for (size_t i = 0; i < entries.size(); ++i) {
      const AggregateKey& key = entries[i].key;
      const Expression* value = getSourceValue(key);
      // COUNT(*) has no value to rewrite, and a volatile value may differ between rows even when
      // its inputs are equal. A constant has no inputs and therefore qualifies.
      if (!value || value->isVolatile() || !value->collectInputs().isSubsetOf(keys)) continue;
      switch (key.operation.function) {
         case Function::ArrayAgg:
         case Function::Collect:
         case Function::UserDefined:
         case Function::CovarPop:
         case Function::CovarSamp:
         case Function::Corr: continue;
         // A key that may raise stays a key: computed after the grouping only where it is read, it would not raise.
         case Function::Keep:
            if (referencedIU(*value) || value->canThrow()) continue;
            break;
         default: break;
      }
      candidates.push_back(i);
   }
   if (candidates.empty()) return {};
   const IU* count = nullptr;
   // COUNT(*) is requested only when an expression needs it, and at most once.
   auto countStar = [&] {
      if (!count) count = addCountStar();
      return count;
   };
   // A slot left null means that the candidate stays an aggregate.
   std::vector<Pointer> computed(candidates.size());
   for (size_t c = 0; c < candidates.size(); ++c) {
      // Copied rather than referenced, because countStar may add an entry and so reallocate the
      // entries.
      AggregateKey key = entries[candidates[c]].key;
      Type type = entries[candidates[c]].iu->getType();
      Pointer value = getSourceValue(key)->clone();
      updateIUsRecursively(value.get(), keyMap);
      // Over an empty group these aggregates are NULL, but an expression over the keys would still
      // deliver a value: SUM(5) would become 0 * 5 = 0. The guard yields NULL when the count is 0.
      auto guard = [&](Pointer e) { return groupMayBeEmpty ? caseWhen(compareCount(countStar(), Comparison::Mode::NotEqual, 0), std::move(e), nullptr) : std::move(e); };
      switch (key.operation.function) {
         case Function::Sum:
            if (!key.operation.distinct) {
               if (Pointer product = multiplyByCount(countStar(), std::move(value), type)) computed[c] = guard(std::move(product));
               break;
            }
            // A distinct sum adds the one distinct value once, so it is the value itself.
            [[fallthrough]];
         case Function::Keep:
         case Function::Any:
         case Function::Min:
         case Function::Max:
         case Function::Avg:
         case Function::BitAnd:
         case Function::BitOr: computed[c] = guard(castTo(std::move(value), type)); break;
         case Function::Count:
            if (key.operation.distinct) {
               Pointer present = isNotNull(std::move(value));
               // Without this test, a constant such as 7 would count as one distinct value in an
               // empty group.
               if (groupMayBeEmpty) present = call(FunctionDescriptor::andFunction, std::move(present), compareCount(countStar(), Comparison::Mode::NotEqual, 0));
               computed[c] = caseWhen(std::move(present), integer(1, bigint), integer(0, bigint));
            } else {
               // No guard is needed, as the count is already 0 for an empty group. Over 3 rows a
               // key of 5 gives 3 and a NULL key gives 0.
               computed[c] = caseWhen(isNotNull(std::move(value)), std::make_unique<IURef>(countStar()), integer(0, bigint));
            }
            break;
         case Function::VarPop:
         case Function::StddevPop:
         case Function::VarSamp:
         case Function::StddevSamp: {
            bool sample = key.operation.function == Function::VarSamp || key.operation.function == Function::StddevSamp;
            if (sample && key.operation.distinct) {
               // A group holds at most one distinct value of a constant.
               computed[c] = Const::createNull(type);
               break;
            }
            // The sample forms need two rows and the population forms one: a single row gives NULL
            // for VarSamp and 0 for VarPop. The NULL test is needed because varianceOfEqualValues
            // may drop the value.
            Pointer tooFew = call(FunctionDescriptor::orFunction, isNull(value->clone()), compareCount(countStar(), Comparison::Mode::LessOrEqual, sample ? 1 : 0));
            computed[c] = caseWhen(std::move(tooFew), Const::createNull(type), varianceOfEqualValues(std::move(value), type));
            break;
         }
         default: break;
      }
   }
   Computations result;
   // Sized only now, so that it also covers a COUNT(*) entry added in the loop above.
   std::vector<bool> erased(entries.size());
   // A count added for a sum that then stayed an aggregate.
   if (count && !count->hasUsers()) erased[entryIndex.at({noSource, {Function::Count}})] = true;
   for (size_t c = 0; c < candidates.size(); ++c) {
      if (!computed[c]) continue;
      result.push_back({std::move(entries[candidates[c]].iu), std::move(computed[c])});
      erased[candidates[c]] = true;
   }
   // The IUs move along with their entries and keep their addresses, so the new expressions can go
   // on referring to the count.
   eraseEntries(erased);
   removeUnusedValues();
   return result;
}

}
