// LIKE and ILIKE, with NOT and ESCAPE, and their operators ~~, ~~*, !~~ and !~~*, and SIMILAR TO: one call of
// the three-argument built-in function (tested string, pattern, escape), NOT around it when negated.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"

namespace norda {

// Both pattern forms differ only in the function number and the error text they hand to
// analyzePatternCall, which analyses the operands, builds the call and negates it last. The
// operands are read from node through the BinaryExpression slots, so node must have that shape,
// while escape comes separately and may be null.
void SemanticAnalysis::Impl::analyzePatternMatch(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, CollateInfo& collation, bool insensitive, const char* message, const sqlparser::Node* escape,
   bool negate) {
   analyzePatternCall(result, node, scope, input, collation, insensitive ? functionnumbers::LikeInsensitive : functionnumbers::Like, message, escape,
      negate);
}

void SemanticAnalysis::Impl::analyzeSimilarTo(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, CollateInfo& collation, const sqlparser::Node* escape, bool negate) {
   analyzePatternCall(result, node, scope, input, collation, functionnumbers::SimilarTo, "'SIMILAR TO' requires string arguments", escape, negate);
}

void SemanticAnalysis::Impl::analyzePatternCall(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, CollateInfo& collation, uint32_t function, const char* message, const sqlparser::Node* escape,
   bool negate) {
   const sqlparser::Node* left = node.child(astql::BinaryExpression::left);
   const sqlparser::Node* right = node.child(astql::BinaryExpression::right);
   // Both operands are dereferenced below, so a tree lacking either one is rejected first.
   if (!left || !right) ASTHelper::throwInvalidAST();
   const Type text(TypeTag::Varchar, false);
   std::vector<std::unique_ptr<algebra::Expression>> arguments(3);
   // Kept parallel to the arguments by index. The default escape is not analysed, so its entry
   // stays as constructed.
   std::vector<CollateInfo> collations(3);
   analyzeExpression(arguments[0], *left, scope, input, text, collations[0]);
   analyzeExpression(arguments[1], *right, scope, input, text, collations[1]);
   // Without ESCAPE the backslash escapes, as in PostgreSQL.
   if (escape)
      analyzeExpression(arguments[2], *escape, scope, input, text, collations[2]);
   else
      arguments[2] = algebra::Const::createString("\\");
   // The collation is set from the plain call. The negation then wraps the finished call and
   // leaves collation alone, so x NOT LIKE y reports the same collation as x LIKE y.
   std::unique_ptr<algebra::Expression> call = makeNaryFunction(std::move(arguments), std::move(collations), function, message, collation);
   if (negate)
      makeNot(result, std::move(call));
   else
      result = std::move(call);
}

}
