// The Select operator: its condition optimized with NULL as false, its estimates and its JSON form.
#include "cts/algebra/Select.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ExpressionCost.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/OptimizerContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/PredicateSelectivity.hpp"
#include "cts/algebra/UnnestingInfo.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONNode.hpp"

#include <algorithm>

namespace norda::algebra {

namespace {
// Filters the rows of its one input by a condition and passes the input's columns through
// unchanged. Registration at program start lets the plan reader create an empty operator, whose
// input and condition are then filled by read from the fields that write emits. Optimizing and
// unnesting both handle the input before the condition, because the condition depends on what the
// input offers afterwards. The row estimate is cached until optimize resets it.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::Select, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<Select>(reader); });
   return true;
}();
}

Select::Select(std::unique_ptr<Operator>&& input, std::unique_ptr<Expression>&& condition)
   : UnaryOperator(std::move(input)), condition(std::move(condition)) {}

Select::Select(PlanReader&) : UnaryOperator(nullptr) {}

Select::~Select() = default;

void Select::enumerateExpressions(const ExpressionSlotCallback& callback) {
   // The cardinality is passed as a function, so the input is estimated only if the callback asks
   // for it.
   callback(condition, [this] { return input->estimateOutputCardinality(); });
}

void Select::getProduced(IUSet& out) const { input->getProduced(out); }

void Select::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) {
   // When this succeeds the work is done, and the members must not be touched further.
   if (info.resolveOuter(slot)) return;
   input->unnest(info, input);
   // The replacements are fetched after the input was unnested, so that those recorded on the way
   // down reach the condition too.
   updateIUsRecursively(condition.get(), info.getReplacements());
}

// The condition is not hashed, and an input missing from the map counts as 0. Equal signatures
// therefore only suggest equal operators and do not prove it.
uint64_t Select::getSignature(const std::unordered_map<Operator*, uint64_t>& signatures) const {
   auto found = signatures.find(input.get());
   uint64_t words[2] = {static_cast<uint64_t>(OperatorKind::Select), found == signatures.end() ? 0 : found->second};
   return hashWords(words, words + 2);
}

void Select::optimize(OptimizerPass pass, std::unique_ptr<Operator>&, OptimizerContext&& context) {
   input->optimize(pass, input, OptimizerContext::forInput(std::move(context), *this, OptimizerContext::DuplicateMode::Inherit));
   // A row whose condition is NULL is dropped like one whose condition is false.
   condition->optimize(pass, condition, true, input->getInlineableExpressions());
   // The condition and the input may have changed, so a cached cardinality would be stale.
   resetEstimates();
}

// A negative cardinality means not yet estimated. The floor of one row keeps later products from
// collapsing to zero: 1000 rows at selectivity 0.0001 give 0.1, which becomes 1.
double Select::estimateOutputCardinality() const {
   if (cardinality >= 0) return cardinality;
   return cardinality = std::max(input->estimateOutputCardinality() * getSelectivity(*condition->getValueDistribution()), 1.0);
}

void Select::estimateCostBounds(double& lower, double& upper) const {
   input->estimateCostBounds(lower, upper);
   // Only the upper bound grows. With bounds 100 and 200 and an expression cost of 500, it becomes
   // 0.5 * 100 + 200 = 250.
   upper = estimateExpressionCost(*condition) / 1000.0 * lower + upper;
}

void Select::read(json::IO& io) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   io.field("input", input, json::Required);
   io.field("condition", condition, json::Required);
}

void Select::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   io.field("input", input);
   io.field("condition", condition);
   endOperatorObject(io, *this, state);
}

}
