// Calls of the built-in conjunction and disjunction: evaluation, JSON form, hashing and equality.
#include "cts/algebra/BuiltinExpression.hpp"

#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/RuntimeException.hpp"

#include <algorithm>

namespace norda::algebra {

namespace {

// Typing and evaluation of calls are built for the conjunction and the disjunction so far.
void requireAvailable(uint32_t functionId) {
   if (functionId != FunctionDescriptor::andFunction && functionId != FunctionDescriptor::orFunction)
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/cts/algebra/Expression", "the built-in function {0} is not available", functionId));
}

}

BuiltinExpression::BuiltinExpression(uint32_t functionId) : Expression(Type(TypeTag::Bool, false)), functionId(functionId) { requireAvailable(functionId); }

BuiltinExpression::BuiltinExpression(Arguments&& arguments, uint32_t functionId, const Collator* collation)
   : Expression(Type(TypeTag::Bool, false)), functionId(functionId), arguments(std::move(arguments)), collation(collation) {
   requireAvailable(functionId);
   updateType();
}

void BuiltinExpression::addArguments(Arguments&& more) {
   for (auto& argument : more) arguments.push_back(std::move(argument));
   more.clear();
   updateType();
}

void BuiltinExpression::updateType() {
   bool nullable = std::any_of(arguments.begin(), arguments.end(), [](auto& a) { return a && a->getType().isNullable(); });
   type = Type(TypeTag::Bool, nullable);
}

bool BuiltinExpression::isConstant() const {
   return std::all_of(arguments.begin(), arguments.end(), [](auto& a) { return a->isConstant(); });
}

std::unique_ptr<Expression> BuiltinExpression::clone() const {
   Arguments copies;
   for (auto& argument : arguments) copies.push_back(argument->clone());
   return std::make_unique<BuiltinExpression>(std::move(copies), functionId, collation);
}

void BuiltinExpression::read(json::IO& io) {
   io.field("arguments", arguments);
   if (const JSONNode* collate = io.current().tryFindChild("collate"); collate && collate->type != JSONNode::Null)
      throw JSONException(LocalizedString("norda/cts/algebra/Expression", "invalid collation name {0}", collate->asString()));
   updateType();
}

void BuiltinExpression::write(json::IO& io) const {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   io.getWriter().objectEntry("expression");
   io.getWriter().stringValue(FunctionDescriptor::get(functionId).name);
   io.field("arguments", arguments);
   io.getWriter().endObject(state);
}

void BuiltinExpression::optimize(OptimizerPass pass, std::unique_ptr<Expression>&, bool nullAsFalse, const InlineableExpressions& inlineable) {
   for (auto& argument : arguments) argument->optimize(pass, argument, nullAsFalse, inlineable);
   updateType();
}

void BuiltinExpression::enumerateInputs(const SlotCallback& callback) {
   for (auto& argument : arguments) callback(argument);
}

bool BuiltinExpression::canThrow() const {
   return std::any_of(arguments.begin(), arguments.end(), [](auto& a) { return a->canThrow(); });
}

bool BuiltinExpression::isVolatile() const {
   return std::any_of(arguments.begin(), arguments.end(), [](auto& a) { return a->isVolatile(); });
}

SqlValue BuiltinExpression::evaluate(const IUBindings* bindings) const {
   // The code that decides the result: FALSE for "and", TRUE for "or".
   int deciding = functionId == FunctionDescriptor::andFunction ? 1 : 0;
   bool sawNull = false;
   for (auto& argument : arguments) {
      int code = argument->evaluate(bindings).truthCode(false);
      if (code == deciding) return SqlValue::fromTruthCode(deciding, false);
      sawNull |= code == 2;
   }
   if (sawNull) return SqlValue::fromTruthCode(2, false);
   return SqlValue::fromTruthCode(1 - deciding, false);
}

bool BuiltinExpression::isNullRejecting() const {
   auto rejects = [](auto& a) { return a->isNullRejecting(); };
   if (functionId == FunctionDescriptor::andFunction) return std::any_of(arguments.begin(), arguments.end(), rejects);
   return !arguments.empty() && std::all_of(arguments.begin(), arguments.end(), rejects);
}

uint64_t BuiltinExpression::hash(ExpressionAnalysisContext& context) const {
   std::vector<uint64_t> words{static_cast<uint64_t>(ExpressionKind::BuiltinFunction), functionId};
   for (auto& argument : arguments) words.push_back(context.hash(*argument));
   return hashWords(words.data(), words.data() + words.size());
}

bool BuiltinExpression::equals(const Expression& other, ExpressionAnalysisContext& context) const {
   if (other.getKind() != ExpressionKind::BuiltinFunction) return false;
   auto& call = static_cast<const BuiltinExpression&>(other);
   if (call.functionId != functionId || call.collation != collation || call.arguments.size() != arguments.size()) return false;
   for (size_t i = 0; i < arguments.size(); ++i)
      if (!context.equals(*arguments[i], *call.arguments[i])) return false;
   return true;
}

}
