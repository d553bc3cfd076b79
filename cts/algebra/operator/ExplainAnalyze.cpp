// EXPLAIN ANALYZE: the plan column, the operators whose tuples are counted, estimates and the JSON form.
#include "cts/algebra/operator/ExplainAnalyze.hpp"

#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/PlanWalk.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONNode.hpp"

namespace norda::algebra {

namespace {
// Implements an operator that wraps a plan and adds one text column, the plan IU, to the columns
// the input produces. It also lists the operators whose tuples are to be counted. The reading
// constructor leaves both input and plan null, so read must run before the other methods.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::ExplainAnalyze, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<ExplainAnalyze>(reader); });
   return true;
}();
}

ExplainAnalyze::ExplainAnalyze(std::unique_ptr<Operator>&& input) : UnaryOperator(std::move(input)), plan(std::make_unique<IU>(Type(TypeTag::Varchar, false))) {}

ExplainAnalyze::ExplainAnalyze(PlanReader&) : UnaryOperator(nullptr) {}

ExplainAnalyze::~ExplainAnalyze() = default;

std::vector<const Operator*> ExplainAnalyze::getTupleCountOperators() const {
   std::vector<const Operator*> result;
   // Each operator is visited once, so a shared subplan is listed once. An ExecutionTarget is left
   // out, but the walk continues below it.
   enumerateOnceImpl(*input, [&](const Operator& op) {
      if (op.getKind() != OperatorKind::ExecutionTarget) result.push_back(&op);
      return EnumerationMode::Continue;
   });
   return result;
}

void ExplainAnalyze::getProduced(IUSet& out) const {
   input->getProduced(out);
   out.insert(plan.get());
}

void ExplainAnalyze::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) {
   // An unresolved slot is joined with the domain as a whole; this method does not descend into
   // the input.
   if (!info.resolveOuter(slot)) info.joinWithDomain(slot);
}

double ExplainAnalyze::estimateOutputCardinality() const {
   if (cardinality >= 0) return cardinality;
   cardinality = 100;
   // The distribution is set only as a side effect of the first estimate, together with the fixed
   // cardinality of 100.
   plan->setDistribution(std::make_shared<ValueDistribution::DistinctCount>(100));
   return cardinality;
}

void ExplainAnalyze::estimateCostBounds(double& lower, double& upper) const {
   input->estimateCostBounds(lower, upper);
   // Input bounds of 5 and 8 become 5 and 13.
   upper = lower + upper;
}

const FDInfo& ExplainAnalyze::getFDs() {
   // A copy taken on the first call, so later changes to the input's dependencies do not show
   // here.
   if (!fds) fds = std::make_unique<FDInfo>(input->getFDs());
   return *fds;
}

void ExplainAnalyze::read(json::IO& io) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   io.field("input", input, json::Required);
   io.field("plan", plan, json::Required);
}

void ExplainAnalyze::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   io.field("input", input);
   io.field("plan", plan);
   endOperatorObject(io, *this, state);
}

}
