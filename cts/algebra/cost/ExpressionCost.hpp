// The relative evaluation cost per row of expression trees, cached in every node.
#pragma once

namespace norda::algebra {

class Expression;

// Fixed per-node weights: string work, regular expressions and date parsing are expensive,
// plain arithmetic is cheap. Computed once per node and cached.
double estimateExpressionCost(const Expression& expression);
// c when the expression or one of its direct inputs has a string type, else 4.
double costDefault(const Expression& expression, double c);
// The sum of the costs of the direct inputs.
double costChildExpressions(const Expression& expression);
// The largest input cost plus 4; 0 without inputs.
double costCaseExpression(const Expression& expression);

}
