// Joined tables: both sides analysed as FROM items, the right side seeing the left, the columns of
// a null-supplying side made nullable, and the ON condition or a cross join's true condition.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/Join.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda {

namespace {

// The join kind of the node, as the variant of its join type.
uint32_t joinKindOf(const sqlparser::Node& node) {
   const sqlparser::Node* type = node.child(astql::Join::type);
   switch (node.variant()) {
      case astql::Join::Inner: return astql::JoinType::Inner;
      case astql::Join::Natural: return type ? type->variant() : astql::JoinType::Inner;
      case astql::Join::Other:
         if (!type) ASTHelper::throwInvalidAST();
         return type->variant();
      default: ASTHelper::throwInvalidAST();
   }
}

// Every column of the scope's bindings, hidden ones too, may be NULL from now on. The IUs belong
// to the side's operators, which the join owns.
void makeNullable(const Scope& scope) {
   for (const Scope::Binding& binding : scope.getBindings())
      for (const Scope::ColumnEntry& column : binding.columns) {
         auto* iu = const_cast<algebra::IU*>(column.iu);
         iu->setType(iu->getType().withNullable(true));
      }
}

}

void SemanticAnalysis::Impl::analyzeJoin(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& node, Scope& scope) {
   result.reset();
   const sqlparser::Node* leftNode = node.child(astql::Join::left);
   const sqlparser::Node* rightNode = node.child(astql::Join::right);
   if (!leftNode || !rightNode) ASTHelper::throwInvalidAST();
   // The right side sees the left one, for subqueries correlated with it.
   Scope leftScope(Scope::Mode::Block, &scope);
   Scope rightScope(Scope::Mode::Block, &leftScope);
   std::unique_ptr<algebra::Operator> left;
   std::unique_ptr<algebra::Operator> right;
   analyzeTableRef(left, *leftNode, leftScope, {});
   analyzeTableRef(right, *rightNode, rightScope, {});
   uint32_t kind = joinKindOf(node);
   if (kind == astql::JoinType::RightOuter || kind == astql::JoinType::FullOuter) makeNullable(leftScope);
   if (kind == astql::JoinType::LeftOuter || kind == astql::JoinType::FullOuter) makeNullable(rightScope);

   const sqlparser::Node* on = node.child(astql::Join::on);
   if (node.variant() == astql::Join::Natural) throwNotSupportedYet(node, "NATURAL joins");
   if (on && on->is(astql::ListEntry::kind)) throwNotSupportedYet(node, "joins with USING");
   scope.addBindingsFrom(leftScope);
   scope.addBindingsFrom(rightScope);
   std::unique_ptr<algebra::Expression> condition;
   if (on) {
      CollateInfo collation;
      analyzeExpression(condition, *on, scope, &right, Type(TypeTag::Bool, false), collation);
      if (condition->getType().getTag() == TypeTag::Unknown)
         throwAtNode(*on, makeSqlstate("42601"),
            LocalizedString(semanticAnalysisModule, "unable to deduce expression type, use 'NULL::<type>' to specify the type"));
      if (condition->getType().getTag() != TypeTag::Bool)
         throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "type of join condition must be boolean"));
   } else {
      condition = algebra::Const::createBool(true);
   }
   switch (kind) {
      case astql::JoinType::Inner: result = std::make_unique<algebra::Join::Inner>(std::move(left), std::move(right), std::move(condition)); break;
      case astql::JoinType::LeftOuter:
         result = std::make_unique<algebra::Join::LeftOuter>(std::move(left), std::move(right), std::move(condition));
         break;
      case astql::JoinType::RightOuter:
         result = std::make_unique<algebra::Join::RightOuter>(std::move(left), std::move(right), std::move(condition));
         break;
      case astql::JoinType::FullOuter:
         result = std::make_unique<algebra::Join::FullOuter>(std::move(left), std::move(right), std::move(condition));
         break;
      default: ASTHelper::throwInvalidAST();
   }
}

}
