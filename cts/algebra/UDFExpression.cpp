// User-defined function calls: JSON form with the schema reference, hashing and equality by schema and function id.
#include "cts/algebra/UDFExpression.hpp"

#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/TableIdJSON.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/optimizer/CannotEvaluate.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONNode.hpp"

namespace norda::algebra {

// Carries a user-defined call through planning without ever computing it: evaluate raises, and
// optimize reaches only the arguments. Schema pointer, function id and arguments identify the call
// in both hash and equals, while name, behavior and result type travel with it through clone and
// JSON. An object made by the empty constructor is filled by read, which takes the result type
// from the plan instead of deriving it.
UDFExpression::UDFExpression() : Expression(Type()) {}

UDFExpression::UDFExpression(const Schema* schema, uint32_t functionId, std::string name, Arguments&& arguments, Type resultType, FunctionBehavior behavior)
   : Expression(resultType), schema(schema), functionId(functionId), name(std::move(name)), behavior(behavior), arguments(std::move(arguments)) {}

// The arguments are copied deeply, but the schema pointer is shared: the expression does not own
// its schema.
std::unique_ptr<Expression> UDFExpression::clone() const { return std::make_unique<UDFExpression>(schema, functionId, name, cloneAll(arguments), type, behavior); }

void UDFExpression::read(json::IO& io) {
   // The name is optional in the plan, so an old one must be cleared or it would survive reading a
   // call without a name.
   name.clear();
   int64_t id = 0;
   io.field("functionId", id, json::Required);
   // Checked while still 64 bits wide; after the cast, -1 would pass for 4294967295.
   if (id < 0 || id > UINT32_MAX) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "function id {0} out of range", id));
   functionId = static_cast<uint32_t>(id);
   ioSchemaReference(io, "schema", schema);
   io.field("name", name, json::Optional);
   io.field("behavior", behavior, json::Required);
   io.field("arguments", arguments, json::Required);
   // The other methods dereference each argument unchecked, so a null one has to be stopped here.
   for (auto& argument : arguments)
      if (!argument) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "expression expected"));
   io.field("type", type, json::Required);
}

void UDFExpression::write(json::IO& io) const {
   auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
   writeHeader(io);
   int64_t id = functionId;
   io.field("functionId", id);
   // ioSchemaReference takes the pointer by mutable reference for its reading direction, so this
   // const method passes a local copy.
   const Schema* written = schema;
   ioSchemaReference(io, "schema", written);
   if (!name.empty()) io.field("name", name);
   io.field("behavior", behavior);
   io.field("arguments", arguments);
   Type resultType = type;
   io.field("type", resultType);
   io.getWriter().endObject(state);
}

void UDFExpression::optimize(OptimizerPass pass, std::unique_ptr<Expression>&, bool, const InlineableExpressions& inlineable) {
   // Each argument is given its own slot and may replace itself there. The slot of the call is
   // left unnamed because the call stays in place. The arguments are values even where the call is
   // a predicate, hence false.
   for (auto& argument : arguments) argument->optimize(pass, argument, false, inlineable);
}

void UDFExpression::enumerateInputs(const SlotCallback& callback) {
   for (auto& argument : arguments) callback(argument);
}

SqlValue UDFExpression::evaluate(const IUBindings*) const { raiseCannotEvaluate(); }

uint64_t UDFExpression::hash(ExpressionAnalysisContext& context) const {
   // The schema enters by address, so the hash holds only within the running process and must not
   // be stored.
   std::vector<uint64_t> words{reinterpret_cast<uintptr_t>(schema), functionId, static_cast<uint64_t>(ExpressionKind::UDF)};
   for (auto& argument : arguments) words.push_back(context.hash(*argument));
   return hashWords(words.data(), words.data() + words.size());
}

bool UDFExpression::equals(const Expression& other, ExpressionAnalysisContext& context) const {
   if (other.getKind() != ExpressionKind::UDF) return false;
   auto& call = static_cast<const UDFExpression&>(other);
   // The called function is identified as the hash identifies it, so equal calls hash equally.
   if (call.schema != schema || call.functionId != functionId || call.arguments.size() != arguments.size()) return false;
   // Two evaluations of a volatile call may differ, so no two such calls stand for the same value.
   if (isVolatile() || call.isVolatile()) return false;
   // Arguments are compared by position, so swapping two different ones makes a different call.
   // The size test above keeps the index within both lists.
   for (size_t i = 0; i < arguments.size(); ++i)
      if (!context.equals(*arguments[i], *call.arguments[i])) return false;
   return true;
}

}
