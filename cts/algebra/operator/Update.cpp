// UPDATE: its optimisation and unnesting, estimates and the JSON form.
#include "cts/algebra/operator/Update.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONNode.hpp"

#include <cstdint>

namespace norda::json {

// One assignment: {"attribute": uint32, "value": expression, "result": IU definition}.
template <>
struct ValueIO<algebra::Update::UpdateDescription> {
   // An entry must be a JSON object with all three keys, since each is required; the type check
   // comes first because the fields are then looked up by name in that object.
   static void input(IO& io, algebra::Update::UpdateDescription& description) {
      if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
      algebra::ioUInt32(io, "attribute", description.attribute);
      io.field("value", description.value, Required);
      io.field("result", description.result, Required);
   }
   static void output(IO& io, const algebra::Update::UpdateDescription& description) {
      auto state = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
      // The mapping takes its number by reference for reading as well as writing, so the const
      // field is copied into a local first.
      uint32_t attribute = description.attribute;
      algebra::ioUInt32(io, "attribute", attribute);
      io.field("value", description.value);
      io.field("result", description.result);
      io.getWriter().endObject(state);
   }
};

}

namespace norda::algebra {

namespace {
// The constant exists for the side effect of its initializer, which registers the factory during
// static initialization. The factory yields an empty Update that read then fills.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::Update, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<Update>(reader); });
   return true;
}();
}

// The tid is wrapped in an IURef so that it is an expression slot like the values, which unnest
// can re-point and enumerateExpressions can hand out.
Update::Update(TableId relationId, const std::string& name, std::unique_ptr<Operator>&& input, const IU* tid, std::vector<UpdateDescription>&& values)
   : UnaryOperator(std::move(input)), relationId(relationId), name(name), tid(std::make_unique<IURef>(tid)), values(std::move(values)) {}

Update::Update(PlanReader&) : UnaryOperator(nullptr), relationId(unsetTableId()) {}

Update::~Update() = default;

void Update::enumerateExpressions(const ExpressionSlotCallback& callback) {
   // Passed as a callable, so the input is estimated only if the callback asks. The same count
   // serves all slots, as values and tid are evaluated once per input row.
   auto rows = [this] { return input->estimateOutputCardinality(); };
   for (auto& description : values) callback(description.value, rows);
   callback(tid, rows);
}

void Update::getProduced(IUSet& out) const {
   for (auto& description : values) out.insert(description.result.get());
   input->getProduced(out);
}

void Update::getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) {
   for (auto& description : values) out.push_back(&description.result);
}

void Update::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) {
   // On true the slot may already hold another operator and nothing here needs re-pointing. On
   // false the input has to be unnested first, because that settles the replacements which the
   // values and the tid are then switched to.
   if (info.resolveOuter(slot)) return;
   input->unnest(info, input);
   for (auto& description : values) updateIUsRecursively(description.value.get(), info.getReplacements());
   updateIUsRecursively(tid.get(), info.getReplacements());
}

void Update::optimize(OptimizerPass pass, std::unique_ptr<Operator>&, OptimizerContext&& context) {
   // Fetched and used before the input is optimised, since that call receives the input's slot and
   // may put another operator into it.
   auto inlineable = input->getInlineableExpressions();
   for (auto& description : values) description.value->optimize(pass, description.value, false, inlineable);
   input->optimize(pass, input, OptimizerContext::forInput(std::move(context), *this, OptimizerContext::DuplicateMode::Sensitive));
}

double Update::estimateOutputCardinality() const {
   // A negative cardinality means not estimated yet. The input is estimated before the loop below
   // because the values' distributions build on those of the input's IUs.
   if (cardinality >= 0) return cardinality;
   cardinality = input->estimateOutputCardinality();
   for (auto& description : values) description.result->setDistribution(description.value->getValueDistribution());
   return cardinality;
}

void Update::estimateCostBounds(double& lower, double& upper) const {
   input->estimateCostBounds(lower, upper);
   // The Update adds the input's lower bound to the upper one: an input costing 100 to 100 gives
   // 100 to 200.
   upper = lower + upper;
}

const FDInfo& Update::getFDs() {
   // Created empty on the first call and kept; the input's dependencies are not passed on.
   if (!fds) fds = std::make_unique<FDInfo>();
   return *fds;
}

void Update::read(json::IO& io) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   ioRelationIdAndSchema(io, relationId);
   io.field("tid", tid, json::Required);
   io.field("values", values, json::Required);
   std::vector<int64_t> key;
   io.field("loggedKey", key, json::Optional);
   loggedKey.clear();
   for (int64_t attribute : key) {
      // The indexes arrive as 64-bit integers so that the range can be checked before narrowing;
      // -1 would otherwise turn into 4294967295. A missing key leaves the list empty.
      if (attribute < 0 || attribute > UINT32_MAX) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "attribute index expected"));
      loggedKey.push_back(static_cast<uint32_t>(attribute));
   }
   io.field("input", input, json::Required);
}

void Update::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   TableId table = relationId;
   ioRelationIdAndSchema(io, table);
   io.field("tid", tid);
   io.field("values", values);
   if (!loggedKey.empty()) {
      std::vector<int64_t> key(loggedKey.begin(), loggedKey.end());
      io.field("loggedKey", key, json::Optional);
   }
   io.field("input", input);
   endOperatorObject(io, *this, state);
}

}
