// Calls of user-defined functions in FROM: expressions, equivalence, optimisation, estimates and the JSON form.
#include "cts/algebra/operator/UDTableFunction.hpp"

#include "cts/algebra/operator/EquivalenceInfo.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/TableIdJSON.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/RuntimeException.hpp"

#include <utility>

namespace norda::json {

// {"expr", "op", "columnExprs"}, each written only when present; reading empties the argument first.
template <>
struct ValueIO<algebra::UDTableFunction::Argument> {
   // Any other JSON type is refused, since the fields below can only be looked up in an object.
   // All three are optional, so a missing one leaves the empty value of the reset argument.
   static void input(IO& io, algebra::UDTableFunction::Argument& argument) {
      if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
      argument = {};
      io.field("expr", argument.expr, Optional);
      io.field("op", argument.op, Optional);
      io.field("columnExprs", argument.columnExprs, Optional);
   }
   // Leaving out empty parts loses nothing: input() resets the argument and reads each field as
   // optional, so an absent field comes back as null or as an empty list.
   static void output(IO& io, const algebra::UDTableFunction::Argument& argument) {
      auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
      if (argument.expr) io.field("expr", argument.expr);
      if (argument.op) io.field("op", argument.op);
      if (!argument.columnExprs.empty()) io.field("columnExprs", argument.columnExprs);
      io.getWriter().endObject(state);
   }
};

}

namespace norda::algebra {

namespace {
// Runs during static initialisation, so the plan reader can build this operator by its kind. The
// factory returns an empty operator that read() must fill before use.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::UDTableFunction, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<UDTableFunction>(reader); });
   return true;
}();

// Used by both the cardinality estimate and the cost bounds, so changing it shifts both.
constexpr double rowsPerCall = 100;
}

// Only the types of the result columns are used here; their names are not stored. The IU at
// position j stands for result column j, which establishEquivalenceMapping relies on.
UDTableFunction::UDTableFunction(std::unique_ptr<Operator>&& input, const Schema* schema, uint32_t functionId, std::string&& name, std::vector<Argument>&& args,
                                 const std::vector<ResultColumn>& resultColumns, FunctionBehavior behavior)
   : schema(schema), functionId(functionId), name(std::move(name)), behavior(behavior), input(std::move(input)), args(std::move(args)) {
   ius.reserve(resultColumns.size());
   for (auto& column : resultColumns) ius.push_back(std::make_unique<IU>(column.type));
}

// Sets the scalar flag, which makes the cardinality estimate one row per input row and lets
// isSingleton follow the input.
UDTableFunction::UDTableFunction(std::unique_ptr<Operator>&& input, const Schema* schema, uint32_t functionId, std::string&& name, std::vector<Argument>&& args,
                                 Type resultType, FunctionBehavior behavior)
   : schema(schema), functionId(functionId), name(std::move(name)), behavior(behavior), input(std::move(input)), args(std::move(args)), scalar(true) {
   ius.push_back(std::make_unique<IU>(resultType));
}

// Leaves input null, and most methods dereference it unchecked, so read() has to come first.
UDTableFunction::UDTableFunction(PlanReader&) {}

IU& UDTableFunction::addRowNumber() {
   // The flag makes repeated calls return the same IU. While it is set the row number must stay
   // last in ius, because this method and getRowNumber() both find it with back().
   if (!ordinality) {
      ius.push_back(std::make_unique<IU>(Type(TypeTag::BigInt, false)));
      ordinality = true;
   }
   return *ius.back();
}

// The members' order makes the IUs go first, then the arguments, the input and the name.
UDTableFunction::~UDTableFunction() = default;

void UDTableFunction::enumerateInputs(const SlotCallback& callback) {
   callback(input);
   for (auto& argument : args)
      if (argument.op) callback(argument.op);
}

void UDTableFunction::enumerateExpressions(const ExpressionSlotCallback& callback) {
   for (auto& argument : args) {
      // The cardinality is passed as a function, so it is estimated only if the callback asks for
      // it. A scalar value is computed once per input row, hence the input's estimate.
      if (argument.expr) callback(argument.expr, [this] { return input->estimateOutputCardinality(); });
      Operator* op = argument.op.get();
      // The raw operator pointer is captured by value; it is valid only while the argument still
      // owns that operator.
      for (auto& column : argument.columnExprs) callback(column, [op] { return op->estimateOutputCardinality(); });
   }
}

// The input's columns pass through beside the results. Those of table arguments do not: their rows
// go into the function and are not visible above it.
void UDTableFunction::getProduced(IUSet& out) const {
   for (auto& iu : ius) out.insert(iu.get());
   input->getProduced(out);
}

// Hands out only the slots this operator owns, not the input's. The pointers go into the vector
// itself, so a later addRowNumber() may invalidate them.
void UDTableFunction::getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) {
   for (auto& iu : ius) out.push_back(&iu);
}

// A call whose scalar arguments read outer columns runs once per row of its unnested input, which then
// carries those columns; table arguments are not unnested.
void UDTableFunction::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) {
   // Comes before the check for table arguments, so a call with such arguments is still accepted
   // when the whole subtree can be resolved without being unnested itself.
   if (info.resolveOuter(slot)) return;
   for (const auto& argument : args)
      if (argument.op)
         throw RuntimeException(makeSqlstate("0A000"),
                                LocalizedString("norda/cts/algebra/UDTableFunction", "Correlated calls to table-valued UDFs are not supported."));
   // The input goes first because unnesting it determines the replacements, which the scalar
   // arguments are then rewritten to read.
   input->unnest(info, input);
   for (auto& argument : args) updateIUsRecursively(argument.expr.get(), info.getReplacements());
}

std::optional<IUMapping> UDTableFunction::establishEquivalenceMapping(Operator& other, EquivalenceInfo& info) const {
   if (other.getKind() != OperatorKind::UDTableFunction) return std::nullopt;
   auto& call = static_cast<const UDTableFunction&>(other);
   if (call.schema != schema || call.functionId != functionId || call.ordinality != ordinality) return std::nullopt;
   std::optional<IUMapping> inputs = getIUMapping(info, input.get(), call.input.get());
   if (!inputs || call.args.size() < args.size() || call.ius.size() < ius.size()) return std::nullopt;
   // Arguments are compared through the input mapping: one reading column a matches one reading
   // column b if the inputs map a to b.
   NonCachingExpressionAnalysisContext context(&*inputs);
   for (size_t i = 0; i < args.size(); ++i) {
      // A table argument has no scalar expression, so a call with one is never found equivalent
      // here.
      if (!args[i].expr || !call.args[i].expr || !context.equals(*args[i].expr, *call.args[i].expr)) return std::nullopt;
   }
   IUMapping result = *inputs;
   for (size_t j = 0; j < ius.size(); ++j) result.set(ius[j].get(), call.ius[j].get());
   return result;
}

// The arguments are left out, so calls differing only in them share a signature and
// establishEquivalenceMapping has to tell them apart. The schema enters by address, so the value
// means nothing outside this process.
uint64_t UDTableFunction::getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const {
   auto found = signatures.find(input.get());
   uint64_t words[5] = {static_cast<uint64_t>(OperatorKind::UDTableFunction), reinterpret_cast<uintptr_t>(schema), functionId,
                        found == signatures.end() ? 0 : found->second, ordinality ? 1u : 0u};
   return hashWords(words, words + 5);
}

void UDTableFunction::optimize(OptimizerPass pass, std::unique_ptr<Operator>&, OptimizerContext&& context) {
   for (auto& argument : args) {
      if (argument.op) {
         // Fetched before the argument's operator is itself optimised further down, so the column
         // expressions can take in what it computes now.
         auto inlineable = argument.op->getInlineableExpressions();
         for (auto& column : argument.columnExprs) column->optimize(pass, column, false, inlineable);
      } else if (argument.expr) {
         argument.expr->optimize(pass, argument.expr, false, {});
      }
   }
   // Each input row causes its own call, so dropping or adding duplicates below would change the
   // result.
   OptimizerContext inputs = OptimizerContext::forInput(std::as_const(context), *this, OptimizerContext::DuplicateMode::Sensitive);
   for (auto& argument : args)
      if (argument.op) argument.op->optimize(pass, argument.op, OptimizerContext(inputs));
   // The context is moved only here, after every table argument has received its own copy.
   input->optimize(pass, input, std::move(inputs));
}

double UDTableFunction::estimateOutputCardinality() const {
   // A negative value means not estimated yet. With 30 input rows the scalar form gives 30 and the
   // table form 3000; each result IU is then assumed to have that many distinct values.
   if (cardinality >= 0) return cardinality;
   double calls = input->estimateOutputCardinality();
   cardinality = scalar ? calls : rowsPerCall * calls;
   for (auto& iu : ius) iu->setDistribution(std::make_shared<ValueDistribution::DistinctCount>(cardinality));
   return cardinality;
}

void UDTableFunction::estimateCostBounds(double& lower, double& upper) const {
   input->estimateCostBounds(lower, upper);
   // The lower bound is scaled first and the upper one adds the scaled value: bounds of 2 and 5
   // become 200 and 205.
   lower = rowsPerCall * lower;
   upper = upper + lower;
}

const FDInfo& UDTableFunction::getFDs() {
   if (!fds) {
      fds = std::make_unique<FDInfo>(input->getFDs());
      // One input row can yield several result rows, so a value unique in the input may repeat.
      // The copy is made once and kept.
      fds->keys.clear();
   }
   return *fds;
}

void UDTableFunction::read(json::IO& io) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   ioUInt32(io, "functionId", functionId);
   ioSchemaReference(io, "schema", schema);
   // Optional fields are reset before reading, so one missing from the JSON gets its default
   // rather than an earlier value.
   name.clear();
   io.field("name", name, json::Optional);
   scalar = false;
   io.field("scalar", scalar, json::Optional);
   ordinality = false;
   io.field("ordinality", ordinality, json::Optional);
   io.field("behavior", behavior, json::Required);
   io.field("ius", ius, json::Required);
   // Must follow the reading of ius, as back() is later taken for the row number. Types text,
   // bigint pass; bigint, text are refused, and the empty test guards back().
   if (ordinality && (scalar || ius.empty() || ius.back()->getType().getTag() != TypeTag::BigInt))
      throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "a table function's row number must be a bigint"));
   io.field("args", args, json::Required);
   io.field("input", input, json::Required);
}

void UDTableFunction::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   // The helper also serves reading and takes its value by mutable reference, so this const method
   // passes a copy; the schema pointer below is copied for the same reason.
   uint32_t id = functionId;
   ioUInt32(io, "functionId", id);
   const Schema* written = schema;
   ioSchemaReference(io, "schema", written);
   if (!name.empty()) io.field("name", name);
   if (scalar) io.field("scalar", scalar);
   if (ordinality) io.field("ordinality", ordinality);
   io.field("behavior", behavior);
   io.field("ius", ius);
   io.field("args", args);
   io.field("input", input);
   endOperatorObject(io, *this, state);
}

}
