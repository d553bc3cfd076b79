// The debug-print and project operators: their walks, unnesting, optimization, estimates and JSON form.
#include "cts/algebra/operator/DebugPrint.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "infra/util/JSONException.hpp"

#include <algorithm>

namespace norda::algebra {

namespace {
// Implements two operators over one input: one that holds named output expressions, and one that
// narrows the visible IUs to those its values read. Both are registered with PlanReader during
// static initialization and start without an input, so read has to fill them before any other
// call. Unnesting runs through the input first and then adapts the operator's own expressions;
// cardinality comes from the input and is kept after the first estimate.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::DebugPrint, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<DebugPrint>(reader); });
   PlanReader::registerOperator(OperatorKind::Project, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<Project>(reader); });
   return true;
}();
}

DebugPrint::DebugPrint(PlanReader&) : UnaryOperator(nullptr) {}

DebugPrint::~DebugPrint() = default;

void DebugPrint::enumerateExpressions(const ExpressionSlotCallback& callback) {
   // The callback receives a callable rather than a number, so no estimate is made unless it is
   // wanted.
   for (auto& expression : output) callback(expression, [this] { return input->estimateOutputCardinality(); });
}

void DebugPrint::unnest(UnnestingInfo& info, std::unique_ptr<Operator>&) {
   input->unnest(info, input);
   // Collected after the input has been unnested, the mapping sends each outer IU to its
   // replacement, so the output expressions no longer refer to the outer side.
   IUMapping replacements;
   for (const IU* outer : info.outer) replacements.set(outer, info.getReplacement(outer));
   for (auto& expression : output) updateIUsRecursively(expression.get(), replacements);
}

void DebugPrint::optimize(OptimizerPass pass, std::unique_ptr<Operator>&, OptimizerContext&&) {
   auto inlineable = input->getInlineableExpressions();
   for (auto& expression : output) expression->optimize(pass, expression, false, inlineable);
}

double DebugPrint::estimateOutputCardinality() const {
   // A negative cardinality marks it as not estimated yet.
   if (cardinality < 0) cardinality = input->estimateOutputCardinality();
   return cardinality;
}

void DebugPrint::estimateCostBounds(double& lower, double& upper) const {
   input->estimateCostBounds(lower, upper);
   // The input's lower bound is added to the upper one and itself stays as it is: 5 and 20 become
   // 5 and 25.
   upper = lower + upper;
}

void DebugPrint::read(json::IO& io) {
   io.field("outputNames", outputNames);
   io.field("output", output);
   io.field("input", input);
}

void DebugPrint::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   io.field("outputNames", outputNames);
   io.field("output", output);
   io.field("input", input);
   endOperatorObject(io, *this, state);
}

Project::Project(PlanReader&) : UnaryOperator(nullptr) {}

Project::~Project() = default;

void Project::enumerateExpressions(const ExpressionSlotCallback& callback) {
   for (auto& value : values) callback(value, [this] { return input->estimateOutputCardinality(); });
}

void Project::getProduced(IUSet& out) const {
   // A value contributes just its first input IU, however many it reads, so each value must have
   // at least one.
   for (auto& value : values) out.insert(value->firstInput());
}

// A projection hides whatever it does not list, so operators above could not see the replacements
// of outer IUs. Each missing one is appended as a plain reference; if two outer IUs share a
// replacement, the second finds it already there.
void Project::unnest(UnnestingInfo& info, std::unique_ptr<Operator>&) {
   input->unnest(info, input);
   for (const IU* outer : info.outer) {
      const IU* replacement = info.getReplacement(outer);
      bool visible = std::any_of(values.begin(), values.end(), [&](auto& value) { return value->firstInput() == replacement; });
      if (!visible) values.push_back(std::make_unique<IURef>(replacement));
   }
}

void Project::optimize(OptimizerPass pass, std::unique_ptr<Operator>&, OptimizerContext&& context) { input->optimize(pass, input, std::move(context)); }

double Project::estimateOutputCardinality() const {
   if (cardinality < 0) cardinality = input->estimateOutputCardinality();
   return cardinality;
}

// Rejects null values and values without inputs, because getProduced and unnest call firstInput on
// every value without a check of their own.
void Project::read(json::IO& io) {
   io.field("input", input);
   io.field("values", values);
   // What a value makes visible is the first IU it reads.
   for (auto& value : values)
      if (!value || value->collectInputs().empty()) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "projected value reads no iu"));
}

void Project::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   io.field("input", input);
   io.field("values", values);
   endOperatorObject(io, *this, state);
}

}
