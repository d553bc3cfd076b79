// Scans of system tables: pruning of unused IUs, the fixed estimates, equivalence by table and the JSON form.
#include "cts/algebra/operator/VirtualTable.hpp"

#include "cts/algebra/TableIdJSON.hpp"

#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/LeafIUs.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONNode.hpp"

namespace norda::algebra {

namespace {

const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::VirtualTable, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<VirtualTable>(reader); });
   return true;
}();

// No statistics are consulted: every system table counts as 100 rows, the same figure that
// estimateCostBounds returns.
constexpr double fixedCardinality = 100;

}

VirtualTable::VirtualTable(const Schema* schema, Id id, std::string name, const std::vector<std::string>& columnNames, const std::vector<Type>& columnTypes)
   : schema(schema), id(id), name(std::move(name)) {
   values.reserve(columnNames.size());
   // Column i takes the name and the type at position i. The loop runs over the names, so
   // columnTypes needs at least as many entries.
   for (size_t i = 0; i < columnNames.size(); ++i) values.push_back(ValueColumn{std::make_unique<IU>(columnTypes[i]), columnNames[i], columnTypes[i]});
   tid = std::make_unique<IU>(Type(TypeTag::BigInt, false));
   tableOid = std::make_unique<IU>(Type(TypeTag::Oid, false));
   tupleFlags = std::make_unique<IU>(Type(TypeTag::BigInt, false));
}

VirtualTable::VirtualTable(PlanReader&) {}

VirtualTable::~VirtualTable() = default;

void VirtualTable::getProduced(IUSet& out) const {
   // A slot is null once optimize has dropped its IU or when the plan that was read had no such
   // key, so each is tested before use.
   for (const auto* iu : {&tid, &tableOid, &tupleFlags})
      if (*iu) out.insert(iu->get());
   for (auto& column : values)
      if (column.iu) out.insert(column.iu.get());
}

void VirtualTable::getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) {
   // These are addresses of members and of elements of values, so they hold only as long as that
   // vector is not resized.
   out.push_back(&tid);
   out.push_back(&tableOid);
   out.push_back(&tupleFlags);
   for (auto& column : values) out.push_back(&column.iu);
}

// The result is of no interest here: a scan has neither expressions to re-point nor an input to
// descend into.
void VirtualTable::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) { info.resolveOuter(slot); }

std::optional<IUMapping> VirtualTable::establishEquivalenceMapping(Operator& other, EquivalenceInfo&) const {
   if (other.getKind() != OperatorKind::VirtualTable) return std::nullopt;
   auto& table = static_cast<const VirtualTable&>(other);
   // Schema and id identify the table; the name is not compared. The equal column count also keeps
   // the index into the other scan's values within bounds in the loop below.
   if (table.schema != schema || table.id != id || table.values.size() != values.size()) return std::nullopt;
   IUMapping mapping;
   for (size_t i = 0; i < values.size(); ++i)
      if (!mapIUPair(values[i].iu, table.values[i].iu, mapping)) return std::nullopt;
   if (!mapIUPair(tid, table.tid, mapping) || !mapIUPair(tableOid, table.tableOid, mapping) || !mapIUPair(tupleFlags, table.tupleFlags, mapping)) return std::nullopt;
   return mapping;
}

uint64_t VirtualTable::getSignature(const std::unordered_map<Operator*, uint64_t>&) const {
   // Built from fields that establishEquivalenceMapping compares too, so scans it can match have
   // equal signatures. The column count is left out, so equal signatures alone do not prove a
   // match. The schema enters by address, which makes the value meaningful only within the running
   // process.
   uint64_t words[3] = {static_cast<uint64_t>(OperatorKind::VirtualTable), reinterpret_cast<uintptr_t>(schema), id};
   return hashWords(words, words + 3);
}

void VirtualTable::optimize(OptimizerPass pass, std::unique_ptr<Operator>&, OptimizerContext&&) {
   // Pruning comes before the estimate, so that distributions are set only on the IUs that remain.
   for (auto& column : values) dropUnusedIU(column.iu);
   dropUnusedIU(tid);
   dropUnusedIU(tableOid);
   dropUnusedIU(tupleFlags);
   if (pass == OptimizerPass::Reordering) estimateOutputCardinality();
}

double VirtualTable::estimateOutputCardinality() const {
   if (cardinality >= 0) return cardinality;
   cardinality = fixedCardinality;
   // Each of the 100 rows has its own tid, while the tableOid is one value for the whole scan.
   if (tid) tid->setDistribution(std::make_shared<ValueDistribution::DistinctCount>(fixedCardinality));
   if (tableOid) tableOid->setDistribution(std::make_shared<ValueDistribution::DistinctCount>(1));
   if (tupleFlags) tupleFlags->setDistribution(std::make_shared<ValueDistribution::Unknown>());
   for (auto& column : values) {
      if (!column.iu) continue;
      // Only a column named exactly "oid" is estimated as a key, with as many values as there are
      // rows; nothing is assumed of the others.
      if (column.name == "oid")
         column.iu->setDistribution(std::make_shared<ValueDistribution::Key>(fixedCardinality));
      else
         column.iu->setDistribution(std::make_shared<ValueDistribution::Unknown>());
   }
   return cardinality;
}

const FDInfo& VirtualTable::getFDs() {
   // Stays empty: the key assumed for "oid" in the estimate is not stated as a dependency.
   if (!fds) fds = std::make_unique<FDInfo>();
   return *fds;
}

void VirtualTable::read(json::IO& io) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   ioSchemaReference(io, "schema", schema);
   ioUInt32(io, "id", id);
   // Optional keys may be absent, so the name here and the three system columns below are reset
   // first and keep nothing from before.
   name.clear();
   io.field("name", name, json::Optional);
   io.field("values", values, json::Required);
   tid.reset();
   tableOid.reset();
   tupleFlags.reset();
   io.field("tid", tid, json::Optional);
   io.field("tableOid", tableOid, json::Optional);
   io.field("tupleFlags", tupleFlags, json::Optional);
}

void VirtualTable::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   // Writing leaves both untouched; the mapping takes them by reference for reading.
   const Schema* tableSchema = schema;
   uint32_t tableId = id;
   ioSchemaReference(io, "schema", tableSchema);
   ioUInt32(io, "id", tableId);
   // An empty name is left out, and read turns the missing key back into an empty name.
   if (!name.empty()) io.field("name", name);
   io.field("values", values);
   io.field("tid", tid);
   io.field("tableOid", tableOid);
   io.field("tupleFlags", tupleFlags);
   endOperatorObject(io, *this, state);
}

}
