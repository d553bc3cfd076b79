// DELETE: its optimisation and unnesting, estimates and the JSON form.
#include "cts/algebra/operator/Delete.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONNode.hpp"

namespace norda::algebra {

namespace {
// Supplies the behaviour of the plan operator that carries a table id and one expression naming
// the tuple to remove for each input row. The reading constructor leaves input and tid null, so
// read must fill them before any estimate, walk or optimisation, all of which dereference the
// input unchecked. Columns and row estimates come straight from the input, while functional
// dependencies do not pass through.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::Delete, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<Delete>(reader); });
   return true;
}();
}

Delete::Delete(TableId relationId, const std::string& from, std::unique_ptr<Operator>&& input, const IU* tid)
   : UnaryOperator(std::move(input)), from(from), tid(std::make_unique<IURef>(tid)), relationId(relationId) {}

Delete::Delete(PlanReader&) : UnaryOperator(nullptr), relationId(unsetTableId()) {}

Delete::~Delete() = default;

void Delete::enumerateExpressions(const ExpressionSlotCallback& callback) {
   callback(tid, [this] { return input->estimateOutputCardinality(); });
}

void Delete::getProduced(IUSet& out) const { input->getProduced(out); }

// The tid reads the input's own column, which unnesting never renames.
void Delete::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) {
   // A true result means the slot has been dealt with, so the input must not be unnested again.
   if (info.resolveOuter(slot)) return;
   input->unnest(info, input);
}

void Delete::optimize(OptimizerPass pass, std::unique_ptr<Operator>&, OptimizerContext&& context) {
   input->optimize(pass, input, OptimizerContext::forInput(std::move(context), *this, OptimizerContext::DuplicateMode::Sensitive));
}

double Delete::estimateOutputCardinality() const {
   // A negative cardinality means not yet computed; once stored, later changes to the input's
   // estimate are not picked up.
   if (cardinality < 0) cardinality = input->estimateOutputCardinality();
   return cardinality;
}

void Delete::estimateCostBounds(double& lower, double& upper) const {
   input->estimateCostBounds(lower, upper);
   // Input bounds of 10 and 25 become 10 and 35.
   upper = lower + upper;
}

const FDInfo& Delete::getFDs() {
   if (!fds) fds = std::make_unique<FDInfo>();
   return *fds;
}

void Delete::read(json::IO& io) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   ioRelationIdAndSchema(io, relationId);
   // Cleared first because the field is optional and write omits it when empty.
   from.clear();
   io.field("from", from, json::Optional);
   io.field("tid", tid, json::Required);
   io.field("input", input, json::Required);
}

void Delete::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   // The helper serves reading too and takes a modifiable id, so this const method hands it a
   // copy.
   TableId table = relationId;
   ioRelationIdAndSchema(io, table);
   if (!from.empty()) io.field("from", from);
   io.field("tid", tid);
   io.field("input", input);
   endOperatorObject(io, *this, state);
}

}
