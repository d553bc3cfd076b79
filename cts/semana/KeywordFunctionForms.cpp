// The SQL forms written with keywords instead of argument lists: EXTRACT, OVERLAY, POSITION,
// SUBSTRING, TRIM, COLLATION FOR and the value keywords (CURRENT_DATE, CURRENT_USER ...), built as the same
// operations as the named functions.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/conditional/CaseExpression.hpp"
#include "cts/algebra/Cast.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/Parameter.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/types/FunctionLogic.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <string>

namespace norda {

namespace {

using Arguments = std::vector<std::unique_ptr<algebra::Expression>>;

// The operation of that plan name; 0A000 naming the form when no type implements it yet, rather
// than the message that its arguments do not fit.
uint32_t operationId(const char* name, const char* form) {
   // The result of find is dereferenced without a test, so name has to be an operation it knows.
   // The form appears only in the message.
   uint32_t id = algebra::FunctionDescriptor::find(name)->id;
   if (!codegen::hasFunctionImplementations(id))
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString(semanticAnalysisModule, "Norda cannot analyse {0} yet.", form));
   return id;
}

std::unique_ptr<algebra::Expression> integerConstant(int64_t value) {
   return algebra::Const::create(SqlValue::fromInteger(value, Type(TypeTag::Integer, false)));
}

}

// Replaces an Integer start by the greater of itself and 1: -3 becomes 1, while 5 stays 5. The
// comparison is built into the expression, so it also works for a start that is not a constant. A
// start of another type is left as it is.
void clampStartToTheString(std::unique_ptr<algebra::Expression>& start) {
   if (start->getType().getTag() != TypeTag::Integer) return;
   algebra::CaseExpression::Arguments bounds;
   bounds.push_back(std::move(start));
   bounds.push_back(integerConstant(1));
   // A NULL start stays NULL.
   start = std::make_unique<algebra::CaseExpression::Greatest>(std::move(bounds), nullptr, true, false);
}

// Dispatches on the keyword form. The value keywords set the result at once; the forms with
// operands first collect them in the order the named operation takes them, add constants for what
// was left out, and then build the call. The result and its collation go back through the
// reference parameters.
void SemanticAnalysis::Impl::analyzeBuiltinExpression(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, Type hint, CollateInfo& collation) {
   // Forms that set no collation, such as CURRENT_DATE or COLLATION FOR, thus hand back a default
   // one instead of whatever the caller passed in.
   collation = CollateInfo();
   // May be null; each form that needs it tests it first.
   const sqlparser::Node* part = node.child(astql::BuiltinExpression::arg1);
   const Type integerHint(TypeTag::Integer, false);
   Arguments arguments;
   std::vector<CollateInfo> collations;
   // An argument and its collation share one index, so both lists grow together. The references to
   // the last entries stay valid during the nested analysis because that analysis cannot reach
   // these local lists.
   auto analyzeArgument = [&](const sqlparser::Node& argument, Type argumentHint) {
      arguments.emplace_back();
      collations.emplace_back();
      analyzeExpression(arguments.back(), argument, scope, input, argumentHint, collations.back());
   };
   // The default collation entry keeps the two lists equally long, as the operations below receive
   // them side by side.
   auto addConstant = [&](std::unique_ptr<algebra::Expression> constant) {
      arguments.push_back(std::move(constant));
      collations.emplace_back();
   };
   // The keyword becomes a parameter node of its kind rather than a constant, so this function
   // itself reads no date and no user name.
   auto builtinParameter = [&](algebra::Parameter::BuiltinKind kind) { result = std::make_unique<algebra::Parameter::Builtin>(kind); };
   switch (node.variant()) {
      case astql::BuiltinExpression::CurrentDate: builtinParameter(algebra::Parameter::BuiltinKind::CurrentDate); return;
      case astql::BuiltinExpression::CurrentTime: builtinParameter(algebra::Parameter::BuiltinKind::CurrentTime); return;
      case astql::BuiltinExpression::CurrentTimestamp: builtinParameter(algebra::Parameter::BuiltinKind::CurrentTimestamp); return;
      case astql::BuiltinExpression::CurrentUser: builtinParameter(algebra::Parameter::BuiltinKind::CurrentUser); return;
      case astql::BuiltinExpression::SessionUser: builtinParameter(algebra::Parameter::BuiltinKind::SessionUser); return;
      case astql::BuiltinExpression::LocalTime:
         throw RuntimeException(makeSqlstate("0A000"), LocalizedString(semanticAnalysisModule, "LOCALTIME not implemented yet"));
      case astql::BuiltinExpression::LocalTimestamp:
         throw RuntimeException(makeSqlstate("0A000"), LocalizedString(semanticAnalysisModule, "LOCALTIMESTAMP not implemented yet"));
      case astql::BuiltinExpression::Treat:
         throw RuntimeException(makeSqlstate("0A000"), LocalizedString(semanticAnalysisModule, "TREAT not implemented yet"));
      case astql::BuiltinExpression::Extract: analyzeExtract(result, node, scope, input, collation); return;
      case astql::BuiltinExpression::Overlay: {
         if (!part || !part->is(astql::OverlaySpec::kind)) ASTHelper::throwInvalidAST();
         const sqlparser::Node* value = part->child(astql::OverlaySpec::value);
         const sqlparser::Node* placing = part->child(astql::OverlaySpec::placing);
         const sqlparser::Node* from = part->child(astql::OverlaySpec::from);
         if (!value || !placing || !from) ASTHelper::throwInvalidAST();
         analyzeArgument(*value, hint);
         analyzeArgument(*placing, hint);
         analyzeArgument(*from, integerHint);
         // With FOR the given count is used as it is. Without it, OVERLAY('abcdef' PLACING 'xy'
         // FROM 3) gets length('xy') = 2 as its count, so 'cd' is replaced and the result is
         // 'abxyef'. The placed string is cloned because it is still needed as the second
         // argument.
         if (const sqlparser::Node* count = part->child(astql::OverlaySpec::forRange)) {
            analyzeArgument(*count, integerHint);
         } else {
            // Without FOR the placed string replaces as many characters as it has.
            std::unique_ptr<algebra::Expression> length;
            // Takes the collation of the length call, which is dropped because the count is a
            // number.
            CollateInfo none;
            makeUnaryFunction(length, arguments[1]->clone(), operationId("length", "OVERLAY"), "incompatible arguments in call to 'overlay'", none);
            addConstant(std::move(length));
         }
         result = makeNaryFunction(std::move(arguments), std::move(collations), operationId("overlay", "OVERLAY"), "incompatible arguments in call to 'overlay'",
            collation);
         return;
      }
      case astql::BuiltinExpression::Position: {
         // Missing operands are reported as a syntax error at the call, whereas a tree with only
         // one side below is treated as malformed.
         if (!part)
            throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "'POSITION' requires string arguments"));
         // In the form "sought IN searched" the sought string is on the left, but the operation
         // takes the searched string first, so the sides are exchanged here.
         const sqlparser::Node* searched = part->child(astql::BinaryExpression::right);
         const sqlparser::Node* sought = part->child(astql::BinaryExpression::left);
         if (!searched || !sought) ASTHelper::throwInvalidAST();
         analyzeArgument(*searched, hint);
         analyzeArgument(*sought, hint);
         // The third argument is the start position and the fourth the occurrence wanted, as in
         // the calls built for find and findnth. POSITION('b' IN 'abcb') becomes position('abcb',
         // 'b', 1, 1), which is 2.
         addConstant(integerConstant(1));
         addConstant(integerConstant(1));
         result = makeNaryFunction(std::move(arguments), std::move(collations), operationId("position", "POSITION"), "'POSITION' requires string arguments", collation);
         return;
      }
      case astql::BuiltinExpression::Substring: {
         if (!part || !part->is(astql::SubstringSpec::kind)) ASTHelper::throwInvalidAST();
         if (part->variant() == astql::SubstringSpec::Positional) {
            // The list is taken as it comes, without a count check here. Each entry is analysed
            // with the caller's hint, not with the integer hint that the keyword form gives its
            // FROM part.
            ASTHelper::ListIterator iterator;
            for (ASTHelper::listBegin(iterator, part->child(astql::SubstringSpec::value)); iterator.entry; ASTHelper::listNext(iterator))
               analyzeArgument(*ASTHelper::listValue(iterator), hint);
         } else {
            const sqlparser::Node* value = part->child(astql::SubstringSpec::value);
            if (!value) ASTHelper::throwInvalidAST();
            analyzeArgument(*value, hint);
            // A missing FROM counts as 1, so SUBSTRING('abcdef' FOR 2) becomes substring('abcdef',
            // 1, 2) and yields 'ab'. The constant also keeps the count at index 2, where the check
            // for an escape text expects it.
            if (const sqlparser::Node* from = part->child(astql::SubstringSpec::from))
               analyzeArgument(*from, integerHint);
            else
               addConstant(integerConstant(1));
            // After a pattern the FOR part is its escape text, so an untyped NULL there is a NULL text.
            const Type countHint = arguments.back()->getType().isString() ? Type(TypeTag::Varchar, false) : integerHint;
            if (const sqlparser::Node* count = part->child(astql::SubstringSpec::forRange)) {
               analyzeArgument(*count, countHint);
               // And before an escape text an untyped NULL is a NULL pattern.
               if (arguments[2]->getType().isString() && isNullConstant(*arguments[1]))
                  arguments[1] = algebra::Const::createNull(Type(TypeTag::Varchar, true));
            }
         }
         // Only calls without a count come in here. With a count the arguments go straight to the
         // substring operation below, and the start is not clamped.
         if (arguments.size() == 2) {
            // A numeric start takes the rest of the string; a pattern is a regular expression.
            switch (arguments[1]->getType().getTag()) {
               case TypeTag::SmallInt:
               case TypeTag::Integer:
               case TypeTag::BigInt:
               case TypeTag::Numeric:
               case TypeTag::Double:
                  clampStartToTheString(arguments[1]);
                  // The largest Integer serves as a count without limit: SUBSTRING('abcdef' FROM
                  // 3) becomes substring('abcdef', 3, 2147483647) and yields 'cdef'.
                  addConstant(integerConstant(2147483647));
                  break;
               default:
                  // Reached for every type not listed above, not just for strings, so
                  // makeNaryFunction has to decide whether the second argument fits a pattern. It
                  // returns directly because the call after the switch would use arguments already
                  // moved away.
                  result = makeNaryFunction(std::move(arguments), std::move(collations), operationId("substringregexp", "SUBSTRING"),
                     "incompatible arguments in call to 'substring'", collation);
                  return;
            }
         }
         result = makeNaryFunction(std::move(arguments), std::move(collations), operationId("substring", "SUBSTRING"),
            "incompatible arguments in call to 'substring'", collation);
         return;
      }
      case astql::BuiltinExpression::TrimBoth:
      case astql::BuiltinExpression::TrimLeading:
      case astql::BuiltinExpression::TrimTrailing: {
         if (!part || !part->is(astql::TrimSpec::kind)) ASTHelper::throwInvalidAST();
         std::vector<const sqlparser::Node*> listed;
         ASTHelper::ListIterator iterator;
         for (ASTHelper::listBegin(iterator, part->child(astql::TrimSpec::args)); iterator.entry; ASTHelper::listNext(iterator))
            listed.push_back(ASTHelper::listValue(iterator));
         const sqlparser::Node* characters = part->child(astql::TrimSpec::pattern);
         // In the positional form the characters to remove are the second list entry, which takes
         // precedence over the pattern. In the keyword form the list may hold the string alone,
         // and the characters come from the pattern.
         if (part->variant() == astql::TrimSpec::Positional) {
            if (listed.size() > 2)
               throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "too many arguments in call to 'TRIM'"));
            if (listed.size() == 2) characters = listed[1];
         } else if (listed.size() > 1) {
            throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "too many arguments in call to 'TRIM'"));
         }
         // Tested after the count checks, so that too many arguments give a syntax error; from
         // here on the first entry can be dereferenced.
         if (listed.empty() || !listed[0]) ASTHelper::throwInvalidAST();
         analyzeArgument(*listed[0], hint);
         if (characters)
            analyzeArgument(*characters, hint);
         else
            addConstant(makeTextConstant(" "));
         // The three variants differ only in the operation chosen here. With 'xxax' as the string
         // and 'x' as the pattern, the leading form gives 'ax', the trailing form 'xxa' and the
         // form for both ends 'a'.
         const char* operation = node.variant() == astql::BuiltinExpression::TrimBoth      ? "trimboth"
                                 : node.variant() == astql::BuiltinExpression::TrimLeading ? "trimleading"
                                                                                          : "trimtrailing";
         makeBinaryFunction(result, std::move(arguments[0]), std::move(collations[0]), std::move(arguments[1]), std::move(collations[1]),
            operationId(operation, "TRIM"), "'TRIM' requires string arguments", collation);
         return;
      }
      case astql::BuiltinExpression::CurrentDatabase: makeCurrentDatabase(result); return;
      case astql::BuiltinExpression::CurrentSchema: makeCurrentSchema(result); return;
      case astql::BuiltinExpression::CollationFor: {
         // The name of the operand's collation, NULL without one; the operand itself is not evaluated.
         if (!part) ASTHelper::throwInvalidAST();
         analyzeArgument(*part, hint);
         checkCollationSupported(arguments[0], node);
         // Must come before the derivation is read, so that an operand with conflicting collations
         // is refused instead of being answered with one of the names.
         collations[0].checkUnambiguous(&node, statementNode());
         // Either branch yields a constant, and the analysed operand is discarded with the local
         // list on return. It was needed only for its type and collation.
         if (collations[0].derivation == CollateInfo::Derivation::None)
            result = algebra::Const::createNull(Type(TypeTag::Varchar, true));
         else
            result = makeTextConstant(collations[0].collation);
         return;
      }
      default: ASTHelper::throwInvalidAST();
   }
}

}
