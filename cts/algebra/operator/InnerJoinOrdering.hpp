// A flattened tree of inner joins joined again in the order the query names its relations, each predicate at the
// lowest join that sees its columns; the join-order search of the reordering pass chooses the final order.
#pragma once

#include "cts/algebra/IUSet.hpp"

#include <memory>
#include <unordered_set>
#include <vector>

namespace norda::algebra {

class Expression;
class Operator;

// A join predicate of an inner join tree, with the IUs it reads.
struct JoinPredicate {
   std::unique_ptr<Expression> predicate;
   IUSet used;
};

// The operators of the tree that hold an estimate of their rows.
void collectEstimated(const Operator& root, std::unordered_set<const Operator*>& estimated);
// Drops the estimates of the tree's operators outside the set: estimates made while the optimizer chooses between
// forms are not kept, so that the final plan is estimated in its final form.
void forgetEstimates(const Operator& root, const std::unordered_set<const Operator*>& estimated);

// Joins the relations (each producing the IUs at its position of produced) from the left in list order, each
// predicate at the lowest join that holds all the relations it reads; the predicates that read IUs of no relation
// are left in predicates. Null, with nothing moved, when there are no relations.
std::unique_ptr<Operator> joinInQueryOrder(std::vector<std::unique_ptr<Operator>>& relations, const std::vector<IUSet>& produced,
                                          std::vector<JoinPredicate>& predicates);

}
