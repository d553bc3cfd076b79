// The rebuilding of a flattened tree of inner joins in the order of its relations.
#include "cts/algebra/operator/InnerJoinOrdering.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/algebra/PredicateList.hpp"
#include "cts/algebra/operator/Select.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace norda::algebra {

void collectEstimated(const Operator& op, std::unordered_set<const Operator*>& estimated) {
   if (op.getStoredCardinality() >= 0) estimated.insert(&op);
   op.enumerateInputs([&](const Operator& input) { collectEstimated(input, estimated); });
}

void forgetEstimates(const Operator& op, const std::unordered_set<const Operator*>& estimated) {
   if (!estimated.count(&op)) op.setStoredCardinality(-1.0);
   op.enumerateInputs([&](const Operator& input) { forgetEstimates(input, estimated); });
}

std::unique_ptr<Operator> joinInQueryOrder(std::vector<std::unique_ptr<Operator>>& relations, const std::vector<IUSet>& produced,
                                           std::vector<JoinPredicate>& predicates) {
   if (relations.empty()) return nullptr;
   // Each predicate joins at the position of the last relation it reads (at the first join for one relation).
   std::vector<std::vector<std::unique_ptr<Expression>>> at(relations.size());
   std::vector<JoinPredicate> outside;
   for (JoinPredicate& p : predicates) {
      IUSet covered;
      size_t last = 0;
      for (size_t i = 0; i < relations.size(); ++i)
         if (produced[i].intersects(p.used)) {
            covered.insertAll(produced[i]);
            last = i;
         }
      if (!p.used.isSubsetOf(covered)) {
         outside.push_back(std::move(p));
         continue;
      }
      size_t position = std::max<size_t>(last, 1);
      at[position < relations.size() ? position : 0].push_back(std::move(p.predicate));
   }
   predicates = std::move(outside);
   std::unique_ptr<Operator> tree = std::move(relations[0]);
   for (size_t i = 1; i < relations.size(); ++i) {
      std::unique_ptr<Operator> left = std::move(tree);
      std::unique_ptr<Operator> right = std::move(relations[i]);
      // A side that reads IUs of the other is evaluated per row of it: it goes right.
      IUSet leftRequired;
      left->getRequiredIUsRecursively(leftRequired);
      if (leftRequired.intersects(right->getProducedIUSet())) std::swap(left, right);
      tree = std::make_unique<Join::Inner>(std::move(left), std::move(right), makeConjunction(at[i]));
   }
   if (relations.size() == 1 && !at[0].empty()) tree = std::make_unique<Select>(std::move(tree), makeConjunction(at[0]));
   return tree;
}

}
