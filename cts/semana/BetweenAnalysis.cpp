// [NOT] BETWEEN [SYMMETRIC]: one call of a three-argument built-in function over operands made
// comparable with each other, negated for the NOT forms.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/ExpressionPredicates.hpp"

namespace norda {

void SemanticAnalysis::Impl::analyzeBetween(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, CollateInfo& collation) {
   const sqlparser::Node* nodes[3] = {node.child(astql::TernaryExpression::value1), node.child(astql::TernaryExpression::value2),
      node.child(astql::TernaryExpression::value3)};
   if (!nodes[0] || !nodes[1] || !nodes[2]) ASTHelper::throwInvalidAST();
   std::vector<std::unique_ptr<algebra::Expression>> operands(3);
   std::vector<CollateInfo> collations(3);
   analyzeExpression(operands[0], *nodes[0], scope, input, Type(), collations[0]);
   for (size_t i = 1; i < 3; ++i) {
      analyzeExpression(operands[i], *nodes[i], scope, input, operands[0]->getType(), collations[i]);
      trimLiteralAgainstCharacter(operands[0]->getType(), *nodes[i], operands[i]);
      refuseDeclaredStringAgainst(*nodes[0], *operands[0], *nodes[i], *operands[i]);
   }
   // The third pairing types the lower bound when the value took its type from the upper bound only.
   const bool untyped[3] = {isUntyped(*operands[0]), isUntyped(*operands[1]), isUntyped(*operands[2])};
   bool lowUntyped = false, highUntyped = false;
   unifyComparisonOperands(operands[0], operands[1], lowUntyped);
   unifyComparisonOperands(operands[0], operands[2], highUntyped);
   unifyComparisonOperands(operands[0], operands[1], lowUntyped);
   uint32_t variant = node.variant();
   bool symmetric = variant == astql::TernaryExpression::BetweenSymmetric || variant == astql::TernaryExpression::NotBetweenSymmetric;
   // A bound of the plain form is a comparison of its own: value >= low, value <= high.
   if (!symmetric && !untyped[0]) {
      if (untyped[1]) noteComparedParameter(*operands[1], *operands[0], static_cast<uint8_t>(algebra::Comparison::Mode::LessOrEqual), true);
      if (untyped[2]) noteComparedParameter(*operands[2], *operands[0], static_cast<uint8_t>(algebra::Comparison::Mode::GreaterOrEqual), true);
   }
   // Between two NULL bounds the value is compared with NULL twice: NULL, without the value being computed.
   if ((lowUntyped && highUntyped) || (isNullConstant(*operands[1]) && isNullConstant(*operands[2]) && !raisesWhereFolded(*operands[0]))) {
      collation = CollateInfo();
      result = algebra::Const::createNull(Type(TypeTag::Bool, true));
      return;
   }
   result = makeNaryFunction(std::move(operands), std::move(collations),
      symmetric ? algebra::FunctionDescriptor::betweenSymmetric : algebra::FunctionDescriptor::between, "incompatible arguments in 'between'",
      collation);
   if (variant == astql::TernaryExpression::NotBetween || variant == astql::TernaryExpression::NotBetweenSymmetric) makeNot(result, std::move(result));
}

}
