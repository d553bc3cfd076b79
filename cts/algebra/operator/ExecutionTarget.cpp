// The execution target: result columns, their optimization, the JSON form and constant results.
#include "cts/algebra/operator/ExecutionTarget.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/RuntimeException.hpp"

#include <unordered_map>

namespace norda::algebra {

namespace {
// Implements the plan root that turns the input's columns into the statement's result columns,
// kept as a list of expressions beside a list of names. Most operator duties are handed to the
// input, which read must supply when the parameterless constructor was used. A separate path
// serves constant results: getConstantOutputExpressions finds the expression slot behind each
// output, and tryEvaluateConstantResult evaluates those slots into a row or gives up with no
// value.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::ExecutionTarget, [](PlanReader&) -> std::unique_ptr<Operator> { return std::make_unique<ExecutionTarget>(); });
   return true;
}();
}

ExecutionTarget::ExecutionTarget(std::unique_ptr<Operator>&& input, bool producesRows, std::vector<const IU*> ius, std::vector<std::string>&& names)
   : UnaryOperator(std::move(input)), producesRows(producesRows), outputNames(std::move(names)) {
   outputs.reserve(ius.size());
   for (const IU* iu : ius) outputs.push_back(std::make_unique<IURef>(iu));
}

ExecutionTarget::ExecutionTarget(std::unique_ptr<Operator>&& input, bool producesRows, std::vector<std::unique_ptr<Expression>>&& outputs, std::vector<std::string>&& names)
   : UnaryOperator(std::move(input)), producesRows(producesRows), outputs(std::move(outputs)), outputNames(std::move(names)) {}

ExecutionTarget::ExecutionTarget() : UnaryOperator(nullptr) {}

ExecutionTarget::~ExecutionTarget() {
   // The outputs go before the base class releases the input, whose operators own IUs that the
   // outputs may refer to.
   outputNames.clear();
   outputs.clear();
}

void ExecutionTarget::enumerateExpressions(const ExpressionSlotCallback& callback) {
   for (auto& output : outputs) callback(output, [this] { return input->estimateOutputCardinality(); });
}

void ExecutionTarget::getProduced(IUSet& out) const { input->getProduced(out); }

void ExecutionTarget::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) {
   if (info.resolveOuter(slot)) return;
   // Reached only when resolveOuter has not already settled the slot.
   throw RuntimeException(makeSqlstate("XX000"), LocalizedString("norda/cts/algera/operator/ExecutionTarget",
                                                                 "An `ExecutionTarget` appeared in a correlated subquery. If you see this error, please file a bug."));
}

void ExecutionTarget::optimize(OptimizerPass pass, std::unique_ptr<Operator>&, OptimizerContext&& context) {
   // Gathered and used before the input is optimised, since that call receives the input's own
   // slot and may put another operator there.
   auto inlineable = input->getInlineableExpressions();
   for (auto& output : outputs) output->optimize(pass, output, false, inlineable);
   input->optimize(pass, input, OptimizerContext::forInput(std::move(context), *this, OptimizerContext::DuplicateMode::Sensitive));
}

double ExecutionTarget::estimateOutputCardinality() const {
   if (cardinality < 0) cardinality = input->estimateOutputCardinality();
   return cardinality;
}

const FDInfo& ExecutionTarget::getFDs() { return input->getFDs(); }

std::optional<std::vector<std::unique_ptr<Expression>*>> ExecutionTarget::getConstantOutputExpressions() {
   // The null test covers a target that has not been read yet; the kind test makes the cast below
   // valid.
   if (!input || input->getKind() != OperatorKind::TableConstruction) return std::nullopt;
   auto& construction = static_cast<TableConstruction&>(*input);
   // With an input, or with zero or several rows, no single expression stands for a column.
   if (construction.getInput() || construction.getRows().size() != 1) return std::nullopt;
   auto& row = construction.getRows().front();
   // Maps each column to the slot in the row that computes it. For a row (7, 8) with columns a and
   // b, the outputs b, a yield the slots of 8 and 7.
   std::unordered_map<const IU*, std::unique_ptr<Expression>*> columns;
   for (size_t i = 0; i < construction.getOutput().size() && i < row.size(); ++i)
      columns.emplace(construction.getOutput()[i].get(), &row[i]);
   std::vector<std::unique_ptr<Expression>*> result;
   result.reserve(outputs.size());
   for (auto& output : outputs) {
      // A computed output is its own slot. It may still read a column, so being returned here does
      // not prove it constant; tryEvaluateConstantResult tests that separately.
      if (output->getKind() != ExpressionKind::IURef) {
         result.push_back(&output);
         continue;
      }
      auto found = columns.find(static_cast<const IURef&>(*output).getIU());
      // A column from elsewhere has no constant slot, so the result is not constant.
      if (found == columns.end()) return std::nullopt;
      // Two outputs naming the same column get the same slot, so a caller must not assume the
      // slots are distinct.
      result.push_back(found->second);
   }
   return result;
}

std::optional<std::vector<SqlValue>> ExecutionTarget::tryEvaluateConstantResult() {
   auto slots = getConstantOutputExpressions();
   if (!slots) return std::nullopt;
   std::vector<SqlValue> row;
   row.reserve(slots->size());
   try {
      for (auto* slot : *slots) {
         // One output that is not constant abandons the whole row, including the values gathered
         // so far.
         if (!(*slot)->isConstant()) return std::nullopt;
         row.push_back((*slot)->evaluate());
      }
   } catch (const RuntimeException&) {
      // The statement is compiled normally and raises the error when it runs.
      return std::nullopt;
   }
   return row;
}

void ExecutionTarget::read(json::IO& io) {
   // The optional fields are reset first, so that one absent from the JSON ends up false or empty
   // instead of keeping an earlier value.
   producesRows = false;
   io.field("producesRows", producesRows, json::Optional);
   outputs.clear();
   io.field("output", outputs, json::Optional);
   outputNames.clear();
   io.field("outputNames", outputNames, json::Optional);
   io.field("input", input, json::Required);
}

void ExecutionTarget::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   // Written even when false or empty, unlike what read demands.
   io.field("producesRows", producesRows);
   io.field("output", outputs);
   io.field("outputNames", outputNames);
   io.field("input", input);
   endOperatorObject(io, *this, state);
}

}
