// The selectivity of a join condition of several conjuncts, looking through the join's inputs.
#pragma once

namespace norda::algebra {

class Expression;
class Operator;

// The share of pairs of left and right rows that satisfy the condition, counting only the predicate groups of the
// join tree that connect the left relations with the right ones.
double estimateJoinTreeSelectivity(const Operator& left, const Operator& right, const Expression& condition);

}
