// [NOT] IN over a list of values: the list gets one common type, string constants are converted
// where the tested value's type asks, and the test becomes one quantified comparison; numerics that
// no one numeric holds are compared one by one. A row tested against a list of rows is an OR of row equalities.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/QuantifiedExpression.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "cts/semana/SyntheticNode.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"

#include <algorithm>
#include <array>
#include <deque>

namespace norda {

void SemanticAnalysis::Impl::analyzeInPredicate(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, Type, CollateInfo& collation, bool negate) {
   const sqlparser::Node* leftNode = node.child(astql::BinaryExpression::left);
   const sqlparser::Node* list = node.child(astql::BinaryExpression::right);
   if (!leftNode || !list) ASTHelper::throwInvalidAST();
   if (list->is(astql::SubLink::kind)) {
      const sqlparser::Node* query = list->child(astql::SubLink::subquery);
      if (!query) ASTHelper::throwInvalidAST();
      if (const sqlparser::Node* row = rowConstructorOf(*leftNode)) {
         analyzeRowInSubquery(result, node, *row, *query, scope, input, negate, collation);
         return;
      }
      auto mode = negate ? algebra::Comparison::Mode::NotEqual : algebra::Comparison::Mode::Equal;
      analyzeQuantifiedSubquery(result, node, *leftNode, *query, scope, input, static_cast<uint8_t>(mode), negate, collation);
      return;
   }
   if (const sqlparser::Node* row = rowConstructorOf(*leftNode)) {
      // (a, b) IN ((1, 2), (3, 4)) holds where the row equals one of the rows: an OR of row equalities, negated for
      // NOT IN, so that NULLs answer as in PostgreSQL.
      std::deque<SyntheticNode<astql::BinaryExpression::fieldCount>> equalities;
      std::vector<std::unique_ptr<algebra::Expression>> matches;
      ASTHelper::ListIterator iterator;
      for (ASTHelper::listBegin(iterator, list); iterator.entry; ASTHelper::listNext(iterator)) {
         const sqlparser::Node* element = ASTHelper::listValue(iterator);
         const sqlparser::Node* elementRow = element ? rowConstructorOf(*element) : nullptr;
         if (!elementRow)
            throwAtNode(element ? *element : node, makeSqlstate("42883"),
               LocalizedString(semanticAnalysisModule, "a row compares only with a row of as many fields"));
         equalities.emplace_back(astql::BinaryExpression::kind, astql::BinaryExpression::Equals,
            std::array<sqlparser::Node*, astql::BinaryExpression::fieldCount>{
               const_cast<sqlparser::Node*>(leftNode), const_cast<sqlparser::Node*>(element), nullptr});
         std::unique_ptr<algebra::Expression> match;
         CollateInfo discarded;
         analyzeRowComparison(match, equalities.back().node, *row, *elementRow, scope, input, discarded,
            static_cast<uint8_t>(algebra::Comparison::Mode::Equal));
         matches.push_back(std::move(match));
      }
      result = makeJunction(std::move(matches), false);
      collation = CollateInfo();
      if (negate) makeNot(result, std::move(result));
      return;
   }
   auto notGeneralizable = [&]() {
      throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "'VALUES' elements must have generalizable types"));
   };

   Type common(TypeTag::Unknown, false);
   std::optional<Type> literalType;
   std::vector<std::unique_ptr<algebra::Expression>> elements;
   std::vector<const sqlparser::Node*> elementNodes;
   // The elements that are string literals as written: only they are read as the type of the list or of the tested
   // value; a string of a declared type ('1'::text, 'a'::char(3)) keeps its type, as in a comparison.
   std::vector<bool> literals;
   CollateInfo listCollation;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, list); iterator.entry; ASTHelper::listNext(iterator)) {
      std::unique_ptr<algebra::Expression> element;
      CollateInfo elementCollation;
      analyzeExpression(element, *ASTHelper::listValue(iterator), scope, input, common, elementCollation);
      listCollation.merge(std::move(elementCollation));
      const bool literal = isStringLiteral(*element) && isPlainStringLiteral(*ASTHelper::listValue(iterator));
      if (common.getTag() == TypeTag::Unknown && !literal && !isUntyped(*element)) common = element->getType();
      if (literal && !literalType) literalType = element->getType();
      elements.push_back(std::move(element));
      elementNodes.push_back(ASTHelper::listValue(iterator));
      literals.push_back(literal);
   }
   std::unique_ptr<algebra::Expression> left;
   CollateInfo comparisonCollation;
   analyzeExpression(left, *leftNode, scope, input, common, comparisonCollation);
   comparisonCollation.merge(std::move(listCollation));
   // A decimal literal too wide for a numeric is compared with a numeric tested value as its exact value, as
   // x = e compares it; the list's type then follows the values it holds now.
   if (left->getType().getTag() == TypeTag::Numeric && !isUntyped(*left)) {
      bool reread = false;
      for (size_t i = 0; i < elements.size(); ++i) {
         const bool wide = elements[i]->getType().getTag() == TypeTag::Double;
         readDecimalLiteralAgainstNumeric(left->getType(), *elementNodes[i], elements[i], static_cast<uint8_t>(algebra::Comparison::Mode::Equal), false);
         reread |= wide && elements[i]->getType().getTag() == TypeTag::Numeric;
      }
      if (reread) {
         common = Type(TypeTag::Unknown, false);
         for (size_t i = 0; i < elements.size(); ++i)
            if (common.getTag() == TypeTag::Unknown && !literals[i] && !isUntyped(*elements[i])) common = elements[i]->getType();
      }
   }
   // A list of string literals and NULLs alone takes the tested value's type, as its constants
   // would in a comparison with it; without one the literals' own type. A NULL of a type types a
   // list of NULLs alone, and NULL IN (NULL, ...) is NULL.
   const bool onlyNulls = std::all_of(elements.begin(), elements.end(), [](const auto& element) { return isNullConstant(*element); });
   if (common.getTag() == TypeTag::Unknown && onlyNulls && !elements.empty() && isUntyped(*left) && isNullConstant(*left)) {
      result = algebra::Const::createNull(Type(TypeTag::Bool, true));
      return;
   }
   // A NULL written with its type types the list as a value of that type would; a bare one took the list's type.
   const bool plainNullTested = isNullConstant(*left) && isPlainNullLiteral(*leftNode);
   bool typedByTestedValue = false;
   if (common.getTag() == TypeTag::Unknown && !isUntyped(*left) && (!plainNullTested || onlyNulls)) {
      common = left->getType().withNullable(false);
      typedByTestedValue = true;
   }
   if (common.getTag() == TypeTag::Unknown && literalType) common = *literalType;
   for (size_t i = 0; i < elements.size(); ++i) trimLiteralAgainstCharacter(left->getType(), *elementNodes[i], elements[i]);
   std::vector<bool> untypedElements;
   for (const auto& element : elements) untypedElements.push_back(isUntyped(*element));
   // An untyped element is compared with the tested value, so it takes a type that holds that value too (a parameter
   // beside 7 in a list tested against numeric(10,2) is numeric), where there is one.
   Type untypedTarget = common;
   if (!typedByTestedValue && !isUntyped(*left) && !isNullConstant(*left) && !mergeElementType(untypedTarget, left->getType())) untypedTarget = common;
   for (size_t i = 0; i < elements.size(); ++i) {
      std::unique_ptr<algebra::Expression>& element = elements[i];
      if (isUntyped(*element) && !isUntypedTag(common.getTag())) assignDeducedType(element, comparedUntypedType(*element, untypedTarget));
      if (literals[i] && !(typedByTestedValue && common.isString())) {
         CastFailure castError;
         auto converted = tryCastStringConstant(*element, comparedLiteralType(*element, common), castError);
         // A literal that the other elements' type cannot hold may still be a value of the type that holds the
         // tested value too, as the list's type is then ('1.5' or 'NaN' beside 2, tested against a double).
         if (!converted && untypedTarget != common) converted = tryCastStringConstant(*element, comparedLiteralType(*element, untypedTarget), castError);
         if (!converted && typedByTestedValue) throwNotComparable(element->getType(), left->getType(), castError);
         if (!converted) notGeneralizable();
         element = std::move(converted);
      }
      if (!mergeElementType(common, element->getType())) notGeneralizable();
   }
   // Numerics of magnitudes and scales that no one numeric holds together (1.5 and 12345678901234567.1) are each
   // compared with the value in the comparison's own type, as x = e1 OR x = e2 compares them.
   auto integerDigits = [](Type type) -> int64_t {
      switch (type.getTag()) {
         case TypeTag::SmallInt: return 5;
         case TypeTag::Integer: return 10;
         case TypeTag::BigInt: return 19;
         default: return static_cast<int64_t>(type.getFirstModifier()) - type.getSecondModifier();
      }
   };
   auto exact = [](Type type) {
      return type.getTag() == TypeTag::Numeric || type.getTag() == TypeTag::SmallInt || type.getTag() == TypeTag::Integer ||
         type.getTag() == TypeTag::BigInt;
   };
   const bool numericList = common.getTag() == TypeTag::Numeric && !isUntyped(*left) && exact(left->getType()) && !left->isVolatile() &&
      std::all_of(elements.begin(), elements.end(), [&](const auto& element) { return exact(element->getType()) || isNullConstant(*element); });
   if (numericList && std::any_of(elements.begin(), elements.end(), [&](const auto& element) {
          return !isNullConstant(*element) && integerDigits(element->getType()) > integerDigits(common);
       })) {
      CollateInfo ignored;
      const uint32_t connective = algebra::FunctionDescriptor::find(negate ? "and" : "or")->id;
      algebra::BuiltinExpression::Arguments comparisons;
      for (auto& element : elements)
         comparisons.push_back(makeComparison(node, left->clone(), std::move(element),
            static_cast<uint8_t>(negate ? algebra::Comparison::Mode::NotEqual : algebra::Comparison::Mode::Equal), ignored));
      result = comparisons.size() == 1 ? std::move(comparisons.front())
                                       : std::make_unique<algebra::BuiltinExpression>(std::move(comparisons), connective, nullptr);
      return;
   }
   for (auto& element : elements)
      if (!coerceExpression(element, common, false)) notGeneralizable();

   // NULL IN (...) is NULL without the elements being computed, unless a constant in one of them raises.
   const bool raising = std::any_of(elements.begin(), elements.end(), [](const auto& element) { return raisesWhereFolded(*element); });
   if (isNullConstant(*left) && !plainNullTested && !elements.empty() && !isUntypedTag(common.getTag()) && !areComparable(left->getType(), common))
      throwNotComparable(left->getType(), common, {});
   if (isNullConstant(*left) && (!raising || isUntypedTag(common.getTag()))) {
      result = elements.empty() ? algebra::Const::createBool(negate) : algebra::Const::createNull(Type(TypeTag::Bool, true));
      return;
   }
   if (isUntyped(*left)) {
      if (elements.empty() || isUntypedTag(common.getTag())) throwCannotDeduceType(*left, nullptr);
      assignDeducedType(left, comparedUntypedType(*left, common));
   }
   Type leftType = left->getType();
   if (!elements.empty() && !areComparable(leftType, common)) {
      bool converted = false;
      if (common.isString() && common.getTag() != leftType.getTag() && areComparable(leftType, leftType)) {
         converted = true;
         for (size_t i = 0; i < elements.size(); ++i) {
            std::unique_ptr<algebra::Expression>& element = elements[i];
            if (!literals[i] || !isStringLiteral(*element)) {
               converted = false;
               break;
            }
            CastFailure castError;
            auto cast = tryCastStringConstant(*element, comparedLiteralType(*element, leftType), castError);
            if (!cast) throwNotComparable(common, leftType, castError);
            element = std::move(cast);
         }
      }
      if (!converted) throwNotComparable(leftType, common, {});
   }
   // x IN (e) is the comparison x = e, and a comparison with a NULL constant is NULL without x being
   // computed; a longer list tests x for every row.
   if (elements.size() == 1 && isNullConstant(*elements.front())) {
      result = algebra::Const::createNull(Type(TypeTag::Bool, true));
      return;
   }
   // A parameter the list's type left as it is compares with the tested value for equality (NOT IN negates that).
   for (size_t i = 0; i < elements.size(); ++i)
      if (untypedElements[i]) noteComparedParameter(*elements[i], *left, static_cast<uint8_t>(algebra::Comparison::Mode::Equal), false);
   const Collator* collator = nullptr;
   comparisonCollation.checkUnambiguous(&node, statementNode());
   if (leftType.isString()) collator = comparisonCollation.getCollator(&node, statementNode());
   result = std::make_unique<algebra::QuantifiedExpression>(std::move(left), std::move(elements),
      negate ? algebra::QuantifiedExpression::Mode::NotEqualAll : algebra::QuantifiedExpression::Mode::EqualSome, collator);
}

}
