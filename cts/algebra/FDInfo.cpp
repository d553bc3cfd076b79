// Functional dependencies: the join and mapping builders, condition dependencies, closures, keys and reduction.
#include "cts/algebra/FDInfo.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IURef.hpp"

#include <algorithm>

namespace norda {

using namespace algebra;

namespace {

// Derives which IUs fix the values of others and which sets identify a row. The builders gather
// dependencies first, because the key rules for joins ask for closures over them. New dependencies
// pass through addDependencies, which keeps one entry per determinant. A key by itself adds
// nothing to a closure, so addKey records a dependency beside it. The key test and the reduction
// of a set rest on the same closure.
IUSet inputsOf(const Expression* expression) {
   IUSet result;
   if (expression) expression->collectInputs(result);
   return result;
}

IUSet single(const IU* iu) {
   IUSet result;
   result.insert(iu);
   return result;
}

bool someKeyIn(const std::vector<IUSet>& keys, const IUSet& set) {
   return std::any_of(keys.begin(), keys.end(), [&](const IUSet& key) { return key.isSubsetOf(set); });
}

}

void FDInfo::addDependencies(const IUSet& determinant, const IUSet& dependents) {
   for (auto& [existing, known] : dependencies)
      if (existing == determinant) {
         known.insertAll(dependents);
         return;
      }
   dependencies.emplace_back(determinant, dependents);
}

void FDInfo::addDependency(const IUSet& determinant, const IU* dependent) { addDependencies(determinant, single(dependent)); }

void FDInfo::addKey(const IUSet& key, const IUSet& determined) {
   keys.push_back(key);
   addDependencies(key, determined);
}

FDInfo::FDInfo(const FDInfo& left, const FDInfo& right, JoinMode mode, const Expression* condition, const JoinSides* sides) {
   dependencies.reserve(left.dependencies.size() + right.dependencies.size());
   IUSet conditionInputs = inputsOf(condition);
   auto addWith = [&](const FDInfo& source, const IUSet* extra) {
      for (auto& [determinant, dependents] : source.dependencies) {
         IUSet extended = determinant;
         if (extra) extended.insertAll(*extra);
         addDependencies(extended, dependents);
      }
   };
   switch (mode) {
      case JoinMode::FullOuter:
         // Either side can be padded with NULLs, so the determinants of both take in the
         // condition's inputs: with a condition on a and b, {c} -> {d} becomes {c, a, b} -> {d}.
         // The early return leaves the result without keys.
         addWith(left, &conditionInputs);
         addWith(right, &conditionInputs);
         return;
      case JoinMode::Outer:
         addWith(left, nullptr);
         addWith(right, &conditionInputs);
         break;
      default:
         addWith(left, nullptr);
         addWith(right, nullptr);
         break;
   }
   // Must run before any closure below: with a = b in an inner join, the closure of left key {a}
   // reaches right key {b} only through the dependency added here.
   if (condition) addConditionFDs(*condition, sides);
   auto closureOf = [&](const IUSet& set) {
      IUSet closure = set;
      computeClosure(closure);
      return closure;
   };
   switch (mode) {
      case JoinMode::Inner: {
         if (left.keys.empty() || right.keys.empty()) break;
         std::vector<const IUSet*> unmatchedLeft, unmatchedRight;
         for (const IUSet& key : left.keys) {
            // A left key whose closure holds a right key meets at most one right row, so it
            // identifies a joined row by itself.
            if (someKeyIn(right.keys, closureOf(key)))
               keys.push_back(key);
            else
               unmatchedLeft.push_back(&key);
         }
         for (const IUSet& key : right.keys) {
            if (someKeyIn(left.keys, closureOf(key)))
               keys.push_back(key);
            else
               unmatchedRight.push_back(&key);
         }
         for (const IUSet* l : unmatchedLeft)
            for (const IUSet* r : unmatchedRight) {
               // The cap limits only these unions, not the keys added above. The break ends the
               // inner loop, and the remaining outer rounds then stop at their first step.
               if (keys.size() >= maxJoinKeys) break;
               IUSet combined = *l;
               combined.insertAll(*r);
               keys.push_back(std::move(combined));
            }
         break;
      }
      case JoinMode::Outer:
         if (right.keys.empty()) break;
         // Right keys are not kept: several unmatched left rows may all show NULLs there.
         for (const IUSet& key : left.keys)
            if (someKeyIn(right.keys, closureOf(key))) keys.push_back(key);
         break;
      case JoinMode::Single:
         keys = left.keys;
         if (sides)
            for (const IUSet& key : left.keys) addDependencies(key, sides->other);
         break;
      case JoinMode::FullOuter: break;
   }
}

FDInfo::FDInfo(const FDInfo& source, const IUMapping& mapping) {
   auto mapped = [&](const IUSet& set) {
      IUSet result;
      for (const IU* iu : set) result.insert(mapIU(mapping, iu));
      return result;
   };
   for (const IUSet& key : source.keys) keys.push_back(mapped(key));
   for (auto& [determinant, dependents] : source.dependencies) addDependencies(mapped(determinant), mapped(dependents));
}

void FDInfo::addConditionFDs(const Expression& condition, const JoinSides* sides) {
   if (condition.getKind() == ExpressionKind::BuiltinFunction) {
      auto& call = static_cast<const BuiltinExpression&>(condition);
      // With sides, a conjunction is not split: for a = b AND c > 0, one row with a = 5 may match
      // b = 5 while another is padded with NULL, so a would not determine b.
      if (!sides && call.isCallOf(FunctionDescriptor::andFunction))
         for (auto& argument : call.getArguments()) addConditionFDs(*argument, nullptr);
      return;
   }
   if (condition.getKind() != ExpressionKind::Comparison) return;
   auto& comparison = static_cast<const Comparison&>(condition);
   if ((comparison.getMode() != Comparison::Mode::Equal && comparison.getMode() != Comparison::Mode::Is) || comparison.isVolatile()) return;
   // Equal operands that need not be one value (1 mon = 30 days, -0 = 0, 'a' = 'A' under a collation) determine none.
   if (!comparison.equalOperandsAreInterchangeable()) return;
   const IU* l = referencedIU(comparison.getLeft());
   const IU* r = referencedIU(comparison.getRight());
   auto inSides = [&](const IU* iu) { return sides->preserved.contains(iu) || sides->other.contains(iu); };
   if (l && r) {
      if (!sides) {
         addDependency(single(l), r);
         addDependency(single(r), l);
         return;
      }
      if (sides->other.contains(r) && inSides(l)) addDependency(single(l), r);
      if (sides->other.contains(l) && inSides(r)) addDependency(single(r), l);
      return;
   }
   auto determinedBy = [&](const IU* target, const Expression& determining) {
      // An operand without references gives an empty determinant: b = 5 records {} -> {b}, which
      // applies to every set.
      IUSet inputs = inputsOf(&determining);
      if (!sides || (sides->other.contains(target) && (inputs.isSubsetOf(sides->preserved) || inputs.isSubsetOf(sides->other))))
         addDependency(inputs, target);
   };
   if (r) determinedBy(r, comparison.getLeft());
   if (l) determinedBy(l, comparison.getRight());
}

void FDInfo::computeClosure(IUSet& set) const {
   // Repeats until a full pass adds nothing, since the list may run against a chain: with {b} ->
   // {c} stored before {a} -> {b}, the set {a} gains b in pass one and c in pass two, and pass
   // three ends the loop.
   bool added = true;
   while (added) {
      added = false;
      for (auto& [determinant, dependents] : dependencies) {
         if (!determinant.isSubsetOf(set)) continue;
         for (const IU* iu : dependents)
            if (!set.contains(iu)) {
               set.insert(iu);
               added = true;
            }
      }
   }
}

bool FDInfo::isKey(const IUSet& set) const {
   if (keys.empty()) return false;
   IUSet closure = set;
   computeClosure(closure);
   return someKeyIn(keys, closure);
}

IUSet FDInfo::reduce(const IUSet& set) const {
   IUSet result = set;
   // Drops each member that the rest still determine. From {a, b} with {a} -> {b}, erasing a
   // leaves the closure {b}, so a returns; erasing b leaves {a}, whose closure covers both, so b
   // stays out.
   for (const IU* iu : set) {
      result.erase(iu);
      IUSet closure = result;
      computeClosure(closure);
      if (!set.isSubsetOf(closure)) result.insert(iu);
   }
   return result;
}

}
