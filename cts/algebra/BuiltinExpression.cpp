// Calls of n-ary built-in functions: typing through the function registry, evaluation, JSON form, hashing and equality.
#include "cts/algebra/BuiltinExpression.hpp"

#include "cts/algebra/CollationMember.hpp"
#include "cts/algebra/IUSet.hpp"

#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PredicateSelectivity.hpp"
#include "cts/algebra/DateTimeTextFolding.hpp"
#include "cts/algebra/SessionZoneReads.hpp"
#include "cts/algebra/NumberFunctionFolding.hpp"
#include "cts/algebra/RegexFunctionFolding.hpp"
#include "cts/algebra/StringFunctionFolding.hpp"
#include "cts/codegen/types/FunctionLogic.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/geography/GeographyRuntime.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace norda::algebra {

namespace {

// Types, evaluates, estimates and compares calls of built-in functions with any number of
// arguments. The registry picks an implementation from the argument types, so the result type must
// be derived again when the arguments change. isConstant reports a call as foldable by combining a
// list of function numbers, the constness of the arguments and the cases evaluate can compute, and
// these places have to stay in step. Truth values travel as codes: 0 for TRUE, 1 for FALSE and 2
// for NULL. Equality looks through nesting for idempotent and commutative functions, and a
// volatile call equals nothing.
bool isPatternTest(uint32_t functionId) {
   return functionId == FunctionDescriptor::contains || functionId == FunctionDescriptor::startsWith || functionId == FunctionDescriptor::endsWith;
}

// The text tests whose implementations estimate a fixed fraction of matching rows.
bool isMatchTest(uint32_t functionId) {
   return isPatternTest(functionId) || functionId == FunctionDescriptor::like || functionId == FunctionDescriptor::likeInsensitive;
}

bool isBetween(uint32_t functionId) { return functionId == FunctionDescriptor::between || functionId == FunctionDescriptor::betweenSymmetric; }

// The result type of the implementation the registry chooses for the argument types; none when no implementation takes them.
std::optional<Type> findResultType(uint32_t functionId, const BuiltinExpression::Arguments& arguments) {
   std::vector<Type> argumentTypes;
   for (auto& argument : arguments) {
      // A null argument counts as no match instead of being dereferenced, so a plan with an empty
      // entry ends in read's JSONException.
      if (!argument) return std::nullopt;
      argumentTypes.push_back(argument->getType());
   }
   std::vector<Type> parameters;
   const codegen::NaryFunctionLogic* logic = codegen::findNaryFunction(functionId, argumentTypes, parameters);
   if (!logic) return std::nullopt;
   return logic->getResultType(parameters);
}

}

BuiltinExpression::BuiltinExpression(uint32_t functionId) : Expression(Type()), functionId(functionId) {}

// The base class is initialised before the members, so the type is derived from the parameter
// while it still holds the arguments; only then are they moved into the member of the same name.
BuiltinExpression::BuiltinExpression(Arguments&& arguments, uint32_t functionId, const Collator* collation)
   : Expression(deriveResultType(functionId, arguments)), functionId(functionId), arguments(std::move(arguments)), collation(collation) {}

Type BuiltinExpression::deriveResultType(uint32_t functionId, const Arguments& arguments) {
   std::optional<Type> result = findResultType(functionId, arguments);
   if (!result)
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/cts/algebra/Expression", "the built-in function {0} is not available", functionId));
   return *result;
}

void BuiltinExpression::addArguments(Arguments&& more) {
   for (auto& argument : more) arguments.push_back(std::move(argument));
   // Moving leaves null pointers behind in more, so the list is emptied before the caller sees it
   // again.
   more.clear();
   updateType();
}

void BuiltinExpression::updateType() {
   std::optional<Type> result = findResultType(functionId, arguments);
   // Rewrites keep the arguments within the types the function takes.
   if (!result)
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString("norda/cts/algebra/Expression", "a rewrite left a call of {0} with arguments it does not take", descriptor().name));
   type = *result;
}

bool BuiltinExpression::isConstant() const {
   // The functions with a compile-time evaluation.
   static constexpr uint32_t foldable[] = {113, 124, 137, 138, 139, 140, 141, 142, 143, 144, 147, 148, 149, 160, 161, 162, 163, 164, 165, 166,
                                           167, 168, 169, 170, 171, 174, 175, 176, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 192};
   // binary_search relies on foldable being in ascending order, so a new number has to go in its
   // place or it may not be found. Without an entry the call is not constant, even if evaluate has
   // a case for it.
   if (!std::binary_search(std::begin(foldable), std::end(foldable), functionId)) return false;
   // The last argument first: in a chain nested to the left it is the short one.
   if (!std::all_of(arguments.rbegin(), arguments.rend(), [](auto& a) { return a->isConstant(); })) return false;
   std::vector<Type> argumentTypes;
   for (auto& argument : arguments) argumentTypes.push_back(argument->getType());
   // The number alone does not decide: a function may be computable for some argument types only,
   // and one that reads the session's time zone has no value that is fixed in advance.
   return !readsSessionZone(functionId, argumentTypes) && hasCompileTimeEvaluation(argumentTypes);
}

// Each function accepted here needs a branch in evaluate, or folding would end in its 0A000 error.
bool BuiltinExpression::hasCompileTimeEvaluation(std::span<const Type> argumentTypes) const {
   // The cases of evaluate; a call of none of them is left to the generated code.
   switch (functionId) {
      case functionnumbers::Concat:
      case FunctionDescriptor::between:
      case FunctionDescriptor::betweenSymmetric:
      case FunctionDescriptor::andFunction:
      case FunctionDescriptor::orFunction: return true;
      default: break;
   }
   return isPatternTest(functionId) || isFoldedDateTimeText(functionId, argumentTypes) || isFoldedRegexFunction(functionId, argumentTypes) ||
          isFoldedNumberFunction(functionId) || isFoldedStringFunction(functionId, arguments);
}

std::unique_ptr<Expression> BuiltinExpression::clone() const {
   Arguments copies;
   for (auto& argument : arguments) copies.push_back(argument->clone());
   return std::make_unique<BuiltinExpression>(std::move(copies), functionId, collation);
}

void BuiltinExpression::read(json::IO& io) {
   collation = nullptr;
   io.field("arguments", arguments);
   collation = readCollation(io, false);
   // findResultType is called directly because unsuitable arguments are an error of the plan here;
   // updateType would report them as an internal one, XX000.
   std::optional<Type> result = findResultType(functionId, arguments);
   if (!result)
      throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "no implementation of {0} takes the types of its arguments", descriptor().name));
   type = *result;
}

void BuiltinExpression::write(json::IO& io) const {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   io.getWriter().objectEntry("expression");
   io.getWriter().stringValue(FunctionDescriptor::get(functionId).name);
   io.field("arguments", arguments);
   writeCollationIfSet(io, collation);
   io.getWriter().endObject(state);
}

// The first estimate is kept in distribution and each later step tests for it, so at most one of
// them applies.
std::shared_ptr<const ValueDistribution> BuiltinExpression::getValueDistribution() const {
   // The two less-than tests of between, 0.5 each without statistics.
   if (!distribution && isBetween(functionId)) distribution = std::make_shared<ValueDistribution::Selectivity>(0.25);
   // Of 1000 rows such a test is taken to keep 100, whatever the pattern.
   if (!distribution && isMatchTest(functionId)) distribution = std::make_shared<ValueDistribution::Selectivity>(0.1);
   if (!distribution && !arguments.empty() && functionId == FunctionDescriptor::andFunction)
      distribution = std::make_shared<ValueDistribution::Selectivity>(estimateConjunctionSelectivity(arguments));
   if (!distribution && !arguments.empty() && functionId == FunctionDescriptor::orFunction)
      distribution = std::make_shared<ValueDistribution::Selectivity>(estimateDisjunctionSelectivity(arguments));
   return cachedOrUnknownDistribution();
}

void BuiltinExpression::enumerateInputs(const SlotCallback& callback) {
   for (auto& argument : arguments) callback(argument);
}

bool BuiltinExpression::canThrow() const {
   if (!descriptor().has(FunctionDescriptor::NeverThrows)) return true;
   return std::any_of(arguments.begin(), arguments.end(), [](auto& a) { return a->canThrow(); });
}

bool BuiltinExpression::isVolatile() const {
   if (descriptor().has(FunctionDescriptor::Volatile)) return true;
   return std::any_of(arguments.begin(), arguments.end(), [](auto& a) { return a->isVolatile(); });
}

// The branches are tried in order, by function and in part by argument types, and each evaluates
// its arguments itself. What passes all of them must be "and" or "or", else the call fails with
// 0A000.
SqlValue BuiltinExpression::evaluate(const IUBindings* bindings) const {
   if (functionId == functionnumbers::Concat && type.getTag() == TypeTag::Geography) {
      // Geographies join as the run time joins them, left to right, in memory of the current transaction.
      QueryResourcesWithBuffer<shortEvaluationBufferSize> resources(TransactionBase::requireCurrentTransaction());
      // The parts outlive the views of them that the joins read.
      std::vector<SqlValue> parts;
      // joined starts as a view of the first part, so the vector must not move its values;
      // reserving room for all arguments keeps later push_back calls from reallocating.
      parts.reserve(arguments.size());
      std::optional<RuntimeString> joined;
      bool null = false;
      for (auto& argument : arguments) {
         parts.push_back(argument->evaluate(bindings));
         null |= parts.back().isNull();
         if (null) continue;
         const RuntimeString part = parts.back().getRuntimeString();
         joined = joined ? GeographyRuntime::concat(resources.stringAllocator, *joined, part, false) : part;
      }
      // Three ways lead to NULL: a NULL part, no arguments at all, and a join that itself gave the
      // null marker.
      if (null || !joined || joined->isNullMarker()) return SqlValue::makeDefault(type.withNullable(true));
      // The joined bytes lie in resources or in parts, both gone after the return, so the result
      // takes a copy.
      return SqlValue::fromStringCopy(std::string(joined->data(), joined->length()), type);
   }
   if (functionId == functionnumbers::Concat) {
      // NULL when a part is, once every part is evaluated (a later part's error must surface). A character(n) part
      // loses its padding, as where generated code makes it text; byte strings join their bytes, not their text forms.
      std::string joined;
      bool null = false;
      for (auto& argument : arguments) {
         SqlValue part = argument->evaluate(bindings);
         null |= part.isNull();
         if (null) continue;
         TypeTag tag = part.getType().getTag();
         if (tag == TypeTag::Bytea) {
            RuntimeString bytes = part.getRuntimeString();
            joined.append(bytes.data(), bytes.length());
            continue;
         }
         std::string text = part.toString(nullptr);
         // Cuts after the last non-blank: 'ab  ' has it at index 1 and keeps two characters. For a
         // text of blanks only, find_last_not_of gives npos, npos + 1 wraps to 0 and the text
         // becomes empty.
         if (tag == TypeTag::Char || tag == TypeTag::Char1) text.erase(text.find_last_not_of(' ') + 1);
         joined += text;
      }
      if (null) return SqlValue::makeDefault(type.withNullable(true));
      return SqlValue::fromStringCopy(joined, type);
   }
   if (functionId == FunctionDescriptor::between) {
      SqlValue value = arguments[0]->evaluate(bindings);
      SqlValue lower = arguments[1]->evaluate(bindings);
      SqlValue upper = arguments[2]->evaluate(bindings);
      // Three-valued: with bounds 1 and NULL, the value 5 gives TRUE AND NULL, so NULL, while 0
      // gives FALSE AND NULL, so FALSE.
      return lower.lessOrEqual(value, collation).logicalAnd(value.lessOrEqual(upper, collation), type);
   }
   if (functionId == FunctionDescriptor::betweenSymmetric) {
      // Between the bounds in either order.
      SqlValue value = arguments[0]->evaluate(bindings);
      SqlValue first = arguments[1]->evaluate(bindings);
      SqlValue second = arguments[2]->evaluate(bindings);
      // For the value 5 with bounds 10 and 1, ascending fails at 10 <= 5 and descending holds with
      // 1 <= 5 and 5 <= 10, so the result is TRUE. The arguments are evaluated once, before both
      // tests.
      SqlValue ascending = first.lessOrEqual(value, collation).logicalAnd(value.lessOrEqual(second, collation), type);
      SqlValue descending = second.lessOrEqual(value, collation).logicalAnd(value.lessOrEqual(first, collation), type);
      return ascending.logicalOr(descending, type);
   }
   if (isPatternTest(functionId)) {
      SqlValue text = arguments[0]->evaluate(bindings), pattern = arguments[1]->evaluate(bindings);
      if (text.isNull() || pattern.isNull()) return SqlValue::makeDefault(type.withNullable(true));
      // matched has to outlive value, which is only a view of its bytes.
      std::string matched = matchedText(text);
      RuntimeString value = RuntimeString::view(matched.data(), static_cast<uint32_t>(matched.size())), search = pattern.getRuntimeString();
      bool found = functionId == FunctionDescriptor::contains     ? StringRuntime::containsSubstringWithCollation(value, search, collation)
                   : functionId == FunctionDescriptor::startsWith ? StringRuntime::beginsWithWithCollation(value, search, collation)
                                                                  : StringRuntime::endsWithWithCollation(value, search, collation);
      return SqlValue::fromTruthCode(found ? 0 : 1, false);
   }
   // The types of the argument expressions are used, not those of the values, so the branch taken
   // is the one isConstant reported on.
   std::vector<Type> argumentTypes;
   for (auto& argument : arguments) argumentTypes.push_back(argument->getType());
   if (isFoldedDateTimeText(functionId, argumentTypes)) {
      std::vector<SqlValue> values;
      for (auto& argument : arguments) values.push_back(argument->evaluate(bindings));
      return foldDateTimeText(functionId, values, type);
   }
   if (isFoldedRegexFunction(functionId, argumentTypes)) {
      std::vector<SqlValue> values;
      for (auto& argument : arguments) values.push_back(argument->evaluate(bindings));
      return foldRegexFunction(functionId, values, type);
   }
   if (isFoldedNumberFunction(functionId)) {
      std::vector<SqlValue> values;
      for (auto& argument : arguments) values.push_back(argument->evaluate(bindings));
      std::vector<Type> parameters;
      // The number folds also need the parameter types the registry chose. The lookup already
      // succeeded when this call was typed, so a failure here means broken state and not bad
      // input.
      if (!codegen::findNaryFunction(functionId, argumentTypes, parameters))
         RuntimeException::throwAssertionFailed("a folded call has no implementation for its argument types");
      return foldNumberFunction(functionId, values, parameters, type);
   }
   if (isFoldedStringFunction(functionId, arguments)) {
      std::vector<SqlValue> values;
      for (auto& argument : arguments) values.push_back(argument->evaluate(bindings));
      return foldStringFunction(functionId, values, type, collation);
   }
   if (functionId == functionnumbers::CurrentSettingMissingOk) {
      // Read only where a statement needs the setting before it runs (a LIMIT): isConstant leaves it to the run.
      const SqlValue name = arguments[0]->evaluate(bindings), missingOk = arguments[1]->evaluate(bindings);
      if (name.isNull() || missingOk.isNull()) return SqlValue::makeDefault(type.withNullable(true));
      std::string text = name.toString(nullptr);
      if (name.getType().getTag() == TypeTag::Char || name.getType().getTag() == TypeTag::Char1) text.erase(text.find_last_not_of(' ') + 1);
      // Needs a current transaction, like the geography branch. The setting may lie in the memory
      // of resources, so it is copied before the block ends.
      QueryResourcesWithBuffer<shortEvaluationBufferSize> resources(TransactionBase::requireCurrentTransaction());
      const RuntimeString value = StringRuntime::currentSetting(resources.stringAllocator, RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())),
                                                                missingOk.truthCode(false) == 0, false);
      if (value.isNullMarker()) return SqlValue::makeDefault(type.withNullable(true));
      return SqlValue::fromStringCopy(std::string(value.data(), value.length()), type);
   }
   // The other functions are computed by the generated code only: the fold leaves them to it.
   if (functionId != FunctionDescriptor::andFunction && functionId != FunctionDescriptor::orFunction)
      throw RuntimeException(makeSqlstate("0A000"),
         LocalizedString("norda/cts/algebra/Expression", "the built-in function {0} has no compile-time evaluation", descriptor().name));
   // The code that decides the result: FALSE for "and", TRUE for "or".
   int deciding = functionId == FunctionDescriptor::andFunction ? 1 : 0;
   bool sawNull = false;
   for (auto& argument : arguments) {
      int code = argument->evaluate(bindings).truthCode(false);
      // A deciding argument ends the loop, so later ones are not evaluated and their errors do not
      // appear. A NULL does not end it: NULL AND FALSE gives the codes 2 and 1, and the 1 makes it
      // FALSE.
      if (code == deciding) return SqlValue::fromTruthCode(deciding, false);
      sawNull |= code == 2;
   }
   if (sawNull) return SqlValue::fromTruthCode(2, false);
   // Nothing decided and nothing was NULL: "and" gives 1 - 1 = 0, TRUE, and "or" gives 1 - 0 = 1,
   // FALSE. Empty argument lists end here too.
   return SqlValue::fromTruthCode(1 - deciding, false);
}

namespace {

// The symmetric form is an OR of two conjunctions, but a NULL argument puts a NULL comparison into
// each of them, so it too can only be FALSE or NULL.
bool isConjunction(uint32_t functionId) {
   return functionId == FunctionDescriptor::andFunction || functionId == FunctionDescriptor::between || functionId == FunctionDescriptor::betweenSymmetric;
}

}

bool BuiltinExpression::isNullRejecting() const {
   // A NULL argument may still give a non-NULL result (TRUE OR NULL); "and" is FALSE or NULL then, and so is
   // "between", a conjunction of comparisons. The arguments of "and" only need to reject NULLs themselves, those of
   // any other call must be NULL. A constant argument rejects as a comparison's constant operand does:
   // s LIKE 'z%' is NULL wherever s is.
   if (descriptor().has(FunctionDescriptor::HandlesNull) && !isConjunction(functionId)) return false;
   const bool conjunction = functionId == FunctionDescriptor::andFunction;
   return std::all_of(arguments.begin(), arguments.end(),
      [&](auto& a) { return (conjunction ? a->isNullRejecting() : a->isNullOnNullInput()) || a->isConstant(); });
}

// A conjunction can reject a NULL by being FALSE, as NULL AND FALSE is, without being NULL itself.
// A caller that needs a NULL result therefore gets false for those functions.
bool BuiltinExpression::isNullOnNullInput() const { return !isConjunction(functionId) && isNullRejecting(); }

uint64_t BuiltinExpression::hash(ExpressionAnalysisContext& context) const {
   // The collation is not part of the hash, so calls that differ only there collide and equals has
   // to tell them apart.
   std::vector<uint64_t> words{static_cast<uint64_t>(ExpressionKind::BuiltinFunction), functionId};
   for (auto& argument : arguments) words.push_back(context.hash(*argument));
   // Argument order does not matter to a commutative function.
   if (descriptor().has(FunctionDescriptor::Commutative)) std::sort(words.begin() + 1, words.end());
   return hashWords(words.data(), words.data() + words.size());
}

void BuiltinExpression::collectOperands(std::vector<const Expression*>& out) const {
   // Nested calls of the same function dissolve at any depth, in order: and(and(a, b), c) gives a,
   // b, c. Any other argument is kept whole.
   for (auto& argument : arguments) {
      if (argument->getKind() == ExpressionKind::BuiltinFunction && static_cast<const BuiltinExpression&>(*argument).functionId == functionId)
         static_cast<const BuiltinExpression&>(*argument).collectOperands(out);
      else
         out.push_back(argument.get());
   }
}

bool BuiltinExpression::furtherArgumentsEqual(const BuiltinExpression& a, const BuiltinExpression& b, ExpressionAnalysisContext& context) {
   // Starts at 1 because the first argument is the nested call. Both lists must be equally long,
   // since only the length of a bounds the index; equals has compared the counts before.
   for (size_t i = 1; i < a.arguments.size(); ++i)
      if (!context.equals(*a.arguments[i], *b.arguments[i])) return false;
   return true;
}

bool BuiltinExpression::equals(const Expression& other, ExpressionAnalysisContext& context) const {
   if (other.getKind() != ExpressionKind::BuiltinFunction) return false;
   auto& call = static_cast<const BuiltinExpression&>(other);
   // Collations are compared by pointer, so two calls match only when they share the Collator or
   // both have none.
   if (call.functionId != functionId || call.collation != collation || call.arguments.size() != arguments.size()) return false;
   // Two evaluations of a volatile call may differ, so no two such calls stand for the same value.
   const FunctionDescriptor& function = descriptor();
   auto volatileOperand = [](const auto& argument) { return isVolatileOperand(*argument); };
   if (function.has(FunctionDescriptor::Volatile) || std::any_of(arguments.begin(), arguments.end(), volatileOperand) ||
      std::any_of(call.arguments.begin(), call.arguments.end(), volatileOperand))
      return false;
   auto nestedCall = [&](const BuiltinExpression& node) -> const BuiltinExpression* {
      if (node.arguments.empty() || node.arguments[0]->getKind() != ExpressionKind::BuiltinFunction) return nullptr;
      auto& first = static_cast<const BuiltinExpression&>(*node.arguments[0]);
      return first.functionId == functionId ? &first : nullptr;
   };
   if (function.has(FunctionDescriptor::Idempotent)) {
      // With f(f(a, b), b) against f(a, b) the further arguments b and b agree, so the inner f(a,
      // b) is compared with the other call. Deeper nesting is peeled by the recursion.
      if (const BuiltinExpression* inner = nestedCall(*this); inner && furtherArgumentsEqual(*this, call, context)) return context.equals(*inner, call);
      if (const BuiltinExpression* inner = nestedCall(call); inner && furtherArgumentsEqual(call, *this, context)) return context.equals(*this, *inner);
   }
   if (function.has(FunctionDescriptor::Commutative)) {
      std::vector<const Expression*> mine, theirs;
      collectOperands(mine);
      call.collectOperands(theirs);
      // Order and nesting play no part here: and(and(a, b), c) matches and(c, and(b, a)), as both
      // flatten to the same three operands.
      return operandsMatchAsMultisets(mine, theirs, context);
   }
   for (size_t i = 0; i < arguments.size(); ++i)
      if (!context.equals(*arguments[i], *call.arguments[i])) return false;
   return true;
}

}
