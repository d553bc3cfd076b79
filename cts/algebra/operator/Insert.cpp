// INSERT: construction with its system IUs, the bulk-insertion decision, optimisation and
// unnesting, estimates and the JSON form.
#include "cts/algebra/operator/Insert.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/Schema.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/Setting.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>

namespace norda::algebra {

// Turns each input row into one row of the target table: values holds one expression per column,
// and outputs holds the IUs that carry their results, paired by position. The constructor creates
// the outputs from the values, while a plan being read brings its own and is refused if the
// lengths differ. Bulk insertion is set by the creator, by the plan read, or last by optimize,
// which decides from the estimate of the already optimized input. Row counts come straight from
// the input, and estimating them also hands the values' distributions to the outputs.
Setting<bool> bulkTablePopulation(0, "bulk_table_population",
   "Activate bulk insert for CREATE TABLE AS ..., SELECT INTO ..., and COPY ... statements. (default: true)", true);

namespace {
const bool registered = [] {
   // The factory returns an empty operator; its fields are filled by read.
   PlanReader::registerOperator(OperatorKind::Insert, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<Insert>(reader); });
   return true;
}();
}

Insert::Insert(TableId relation, const std::string& relationName, std::unique_ptr<Operator>&& input, std::vector<std::unique_ptr<Expression>>&& values,
               bool bulkInsert)
   : UnaryOperator(std::move(input)), relation(relation), relationName(relationName), values(std::move(values)), bulkInsert(bulkInsert) {
   // The parameter values was moved from in the initializer list, so the member has to be named
   // through this.
   outputs.reserve(this->values.size());
   for (auto& value : this->values) outputs.push_back(std::make_unique<IU>(value->getType()));
   tid = std::make_unique<IU>(Type(TypeTag::Numeric, false, 18, 0));
   tableOid = std::make_unique<IU>(Type(TypeTag::RegClass, false));
   tupleFlags = std::make_unique<IU>(Type(TypeTag::BigInt, false));
}

Insert::Insert(PlanReader&) : UnaryOperator(nullptr), relation(unsetTableId()) {}

Insert::~Insert() = default;

bool Insert::isBulkInsertEligible(const Relation& table) {
   // Bulk loading skips the row-by-row lookups of checked foreign keys.
   bool checksKeys = std::any_of(table.foreignKeys.begin(), table.foreignKeys.end(), [](const auto& key) { return !key.assumed; });
   // Read as a signed 32-bit number, an id with its top bit set, such as 0x80000000, is negative
   // and refused. Keys marked assumed do not count as checked, so a table with only such keys
   // stays eligible.
   return static_cast<int32_t>(table.id) >= 0 && !table.partitionedRelation && table.type == RelationType::Block && !checksKeys;
}

bool Insert::isBulkInsertEligible(Transaction& transaction, const TableId& relation) {
   const Schema* schema = getSchema(relation);
   // The relation fetched below is dereferenced at once, so a missing schema and the no-table id
   // must both leave here.
   if (!schema || relation.id == noTableId) return false;
   return isBulkInsertEligible(*schema->getLocked<Relation>(transaction, relation.id));
}

void Insert::enumerateExpressions(const ExpressionSlotCallback& callback) {
   // Passed as a function, so the input is estimated only if the callback asks for the row count.
   auto rows = [this] { return input->estimateOutputCardinality(); };
   for (auto& value : values) callback(value, rows);
}

void Insert::getProduced(IUSet& out) const {
   // A plan read without the optional system IUs leaves these pointers null.
   for (auto* iu : {tid.get(), tableOid.get(), tupleFlags.get()})
      if (iu) out.insert(iu);
   for (auto& output : outputs) out.insert(output.get());
}

void Insert::getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) {
   // These are addresses of the owning slots, which may hold null; those into outputs last only
   // while that vector does not reallocate.
   out.push_back(&tid);
   out.push_back(&tableOid);
   out.push_back(&tupleFlags);
   for (auto& output : outputs) out.push_back(&output);
}

void Insert::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) {
   if (info.resolveOuter(slot)) return;
   // The input goes first: unnesting it records the replacements that the values are then
   // rewritten with.
   input->unnest(info, input);
   for (auto& value : values) updateIUsRecursively(value.get(), info.getReplacements());
}

void Insert::optimize(OptimizerPass pass, std::unique_ptr<Operator>&, OptimizerContext&& context) {
   // The inlineable expressions belong to the input's operators, so the values use them before the
   // input's own optimization can change them.
   auto inlineable = input->getInlineableExpressions();
   for (auto& value : values) value->optimize(pass, value, false, inlineable);
   // Each duplicate input row is a row to insert, so the input must keep duplicates. The context
   // is moved away here.
   input->optimize(pass, input, OptimizerContext::forInput(std::move(context), *this, OptimizerContext::DuplicateMode::Sensitive));
   // From here on the flag is only ever switched on. The comparison is strict: an estimate of
   // exactly 131072 rows keeps row-wise insertion, 131073 can switch.
   if (pass != OptimizerPass::ChoosePhysical || bulkInsert) return;
   // A NaN estimate fails the comparison and so never switches.
   if (!(input->estimateOutputCardinality() > bulkInsertThreshold)) return;
   // The eligibility test checks the schema too; checking it first avoids asking for a current
   // transaction without one.
   if (!getSchema(relation)) return;
   if (isBulkInsertEligible(Transaction::requireCurrentTransaction(), relation)) bulkInsert = true;
}

double Insert::estimateOutputCardinality() const {
   // A negative value means not yet estimated. Only NaN differs from itself, so a NaN estimate
   // also counts as cached.
   if (cardinality >= 0 || cardinality != cardinality) return cardinality;
   cardinality = input->estimateOutputCardinality();
   for (size_t i = 0; i < outputs.size() && i < values.size(); ++i) outputs[i]->setDistribution(values[i]->getValueDistribution());
   return cardinality;
}

void Insert::estimateCostBounds(double& lower, double& upper) const {
   input->estimateCostBounds(lower, upper);
   // The input's lower bound is added once more: bounds of 5 and 20 become 5 and 25.
   upper = lower + upper;
}

const FDInfo& Insert::getFDs() {
   if (!fds) fds = std::make_unique<FDInfo>();
   return *fds;
}

void Insert::read(json::IO& io) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   ioRelationIdAndSchema(io, relation);
   io.field("output", outputs, json::Required);
   io.field("values", values, json::Required);
   // Code generation pairs each value with its output column.
   if (outputs.size() != values.size())
      throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "the insert's output and values differ in length"));
   io.field("input", input, json::Required);
   readOptionalIU(io, "tid", tid);
   readOptionalIU(io, "tableOid", tableOid);
   readOptionalIU(io, "tupleFlags", tupleFlags);
   // Reset first, so that a plan without the field means row-wise insertion.
   bulkInsert = false;
   io.field("bulkInsert", bulkInsert, json::Optional);
}

void Insert::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   // The same helper fills its argument when reading, so this const method gives it a copy.
   TableId table = relation;
   ioRelationIdAndSchema(io, table);
   io.field("output", outputs);
   io.field("values", values);
   io.field("input", input);
   writeOptionalIU(io, "tid", tid);
   writeOptionalIU(io, "tableOid", tableOid);
   writeOptionalIU(io, "tupleFlags", tupleFlags);
   bool bulk = bulkInsert;
   io.field("bulkInsert", bulk);
   endOperatorObject(io, *this, state);
}

}
