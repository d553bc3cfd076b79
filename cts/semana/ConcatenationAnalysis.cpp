// The || operator: array concatenation, appending or prepending where an operand is an array, else
// string concatenation, with a non-string operand cast to text when the other one is a string.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Cast.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/codegen/types/ArrayFunctionRules.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"

#include <utility>

namespace norda {

namespace {

bool isArray(Type type) { return (type.getTagCode() & 1) != 0 && type.getTagCode() < 70; }

bool isBoundedString(Type type) { return (type.getTag() == TypeTag::Varchar || type.getTag() == TypeTag::Char) && type.getFirstModifier() != 0; }

}

void widenStringArray(std::unique_ptr<algebra::Expression>& array, const algebra::Expression& other) {
   if (!isArray(array->getType())) return;
   const Type element = codegen::arrayrules::elementOf(array->getType()).withNullable(false);
   const Type joined = isArray(other.getType()) ? codegen::arrayrules::elementOf(other.getType()) : other.getType();
   if (!isBoundedString(element) || !joined.isString() || joined.withNullable(false) == element) return;
   const Type textArray = codegen::arrayrules::arrayOf(Type(TypeTag::Varchar, false)).withNullable(array->getType().isNullable());
   castStringArrayToText(array);
   array = std::make_unique<algebra::Cast>(std::move(array), textArray, algebra::Cast::Mode::Trap);
}

void SemanticAnalysis::Impl::analyzeConcatenation(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, Type hint, CollateInfo& collation) {
   const sqlparser::Node* leftNode = node.child(astql::BinaryExpression::left);
   const sqlparser::Node* rightNode = node.child(astql::BinaryExpression::right);
   if (!leftNode || !rightNode) ASTHelper::throwInvalidAST();
   std::unique_ptr<algebra::Expression> left, right;
   CollateInfo leftCollation, rightCollation;
   analyzeExpression(left, *leftNode, scope, input, hint, leftCollation);
   analyzeExpression(right, *rightNode, scope, input, hint, rightCollation);
   // An attempt that builds nothing gives the operands back (uncopied: the left one may be a long chain).
   auto attempt = [&](uint32_t function) -> bool {
      std::vector<std::unique_ptr<algebra::Expression>> arguments;
      arguments.push_back(std::move(left));
      arguments.push_back(std::move(right));
      std::vector<std::unique_ptr<algebra::Expression>> rejected;
      result = makeNaryFunction(std::move(arguments), {leftCollation, rightCollation}, function, nullptr, collation, &rejected);
      if (result) return true;
      left = std::move(rejected[0]);
      right = std::move(rejected[1]);
      return false;
   };
   if (isArray(left->getType()) || isArray(right->getType())) {
      // A quoted literal beside an array is read as an array of that type ('{1}' || ARRAY[2]), never as an element;
      // a bare NULL is a NULL array of it, and a parameter an array of it too, as PostgreSQL reads $1 || ARRAY[2].
      auto asArrayLiteral = [&](std::unique_ptr<algebra::Expression>& operand, const sqlparser::Node& operandNode, Type array) {
         if (isArray(operand->getType()) || !isArray(array)) return;
         if (isUntyped(*operand)) return assignDeducedType(operand, array.withNullable(true));
         if (!isPlainStringLiteral(operandNode)) return;
         if (!coerceExpression(operand, array.withNullable(operand->getType().isNullable()), true))
            throwAtNode(node, makeSqlstate("42601"),
               LocalizedString(semanticAnalysisModule, "cannot concatenate {0} with {1}", formatType(left->getType()), formatType(right->getType())));
      };
      asArrayLiteral(left, *leftNode, right->getType());
      asArrayLiteral(right, *rightNode, left->getType());
      widenStringArray(left, *right);
      widenStringArray(right, *left);
      for (const char* function : {"arrayconcat", "arrayappend", "arrayprepend"})
         if (attempt(algebra::FunctionDescriptor::find(function)->id)) return;
      throwAtNode(node, makeSqlstate("42601"),
         LocalizedString(semanticAnalysisModule, "cannot concatenate {0} with {1}", formatType(left->getType()), formatType(right->getType())));
   }
   // A parameter beside a value that is no string is the text it is joined to (i || $1), as PostgreSQL
   // reads it; no concatenation signature would give it a type. Beside a byte string it is a byte string
   // too, the bytes joined ($1 || '\x43'::bytea).
   for (auto [operand, other] : {std::pair{&left, &right}, std::pair{&right, &left}})
      if (isUntyped(**operand) && !isNullConstant(**operand) && !isUntyped(**other) && !(*other)->getType().isString())
         assignDeducedType(*operand, Type((*other)->getType().getTag() == TypeTag::Bytea ? TypeTag::Bytea : TypeTag::Varchar, true));
   uint32_t concat = algebra::FunctionDescriptor::find("concat")->id;
   if (attempt(concat)) return;
   if (!left->getType().isString() && !right->getType().isString())
      throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "'||' requires at least one string argument"));
   for (std::unique_ptr<algebra::Expression>* operand : {&left, &right})
      if (!(*operand)->getType().isString() && !coerceExpression(*operand, Type(TypeTag::Varchar, false), true))
         throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "unsupported data types in '||'"));
   collation = std::move(leftCollation);
   collation.merge(std::move(rightCollation));
   std::vector<std::unique_ptr<algebra::Expression>> arguments;
   arguments.push_back(std::move(left));
   arguments.push_back(std::move(right));
   result = std::make_unique<algebra::BuiltinExpression>(std::move(arguments), concat, nullptr);
}

}
