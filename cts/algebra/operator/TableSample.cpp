// TABLESAMPLE: the sample's size from the table's live rows, its column distributions,
// equivalence, signature and the JSON form.
#include "cts/algebra/operator/TableSample.hpp"

#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/LeafIUs.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/operator/TableKeys.hpp"
#include "cts/infra/LockedSchemaEntries.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/EnumMapper.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONNode.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>

namespace norda::algebra {

namespace {

// Implements the leaf that yields a random sample of one table's rows. A leaf gets its table and
// columns from the main constructor or, for a plan in JSON, from the factory registered here
// followed by read. Work on the catalog table runs as a callback of withTable, which holds the
// table's lock meanwhile. The row estimate and the dependencies are computed at the first request
// and then kept, and estimating also sets the distributions of the leaf's IUs.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::TableSample, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<TableSample>(reader); });
   return true;
}();

// The numbers must stay equal to the values of TableSample::Method.
constexpr EnumMapper::Entry methodNames[] = {{"bernoulli", 0}, {"system", 1}};
constexpr EnumMapper methodMapper(methodNames);


// The distribution of a sampled column: at most one distinct value per sampled row.
std::shared_ptr<ValueDistribution> limitToSample(std::shared_ptr<ValueDistribution> column, double rows, const void* requester, uint32_t attribute) {
   // A column with 1000 distinct values in a sample of 50 rows gets 50, one with 3 keeps 3.
   double distinct = std::min(column->getDistinctCount(), rows);
   switch (column->getKind()) {
      case ValueDistribution::Kind::DistinctCount: return std::make_shared<ValueDistribution::DistinctCount>(distinct);
      // Only the number of key columns carries over from the table's fragment; row count,
      // requester and attribute are those of the sample.
      case ValueDistribution::Kind::KeyFragment: {
         auto& fragment = static_cast<const ValueDistribution::KeyFragment&>(*column);
         return std::make_shared<ValueDistribution::KeyFragment>(distinct, rows, requester, attribute, fragment.getKeyColumnCount());
      }
      case ValueDistribution::Kind::Key: return std::make_shared<ValueDistribution::Key>(distinct);
      default: return column;
   }
}

}

const EnumMapper& enumMapperOf(TableSample::Method) { return methodMapper; }

// The lock ends when f has returned, so f must not return a reference or pointer into the table.
template <typename F>
decltype(auto) TableSample::withTable(F&& f) const {
   const Schema* schema = getSchema(relationId);
   if (!transaction || !schema || relationId.id == noTableId) throwSchemaObjectInvisible();
   auto table = schema->getLocked<Relation>(*transaction, relationId.id);
   return f(*table);
}

TableSample::TableSample(Transaction* transaction, TableId relationId, Method samplingMethod, BoundedQuantity requestedSampleSize, std::optional<int64_t> seed)
   : transaction(transaction), relationId(relationId), samplingMethod(samplingMethod), requestedSampleSize(requestedSampleSize), seed(seed) {
   withTable([this](const Relation& table) {
      attributes.reserve(table.attributes.size());
      // Entry i must stand for the table's column i: the distributions and the key dependencies
      // look columns up by that position.
      for (uint32_t i = 0; i < table.attributes.size(); ++i) {
         // The constructor's parameters hide the members of the same name and are not captured,
         // hence the explicit this.
         Type type = table.getReadType(*this->transaction, this->relationId, i);
         attributes.push_back(ValueColumn{std::make_unique<IU>(type), table.attributes[i].name, type});
      }
   });
   tid = std::make_unique<IU>(Type(TypeTag::BigInt, false));
   tableOid = std::make_unique<IU>(Type(TypeTag::RegClass, false));
   tupleFlags = std::make_unique<IU>(Type(TypeTag::BigInt, false));
}

// The transaction becomes null if the reader's is not a Transaction, and withTable then throws.
// The size of 0 only fills the member until read replaces it.
TableSample::TableSample(PlanReader& reader)
   : transaction(dynamic_cast<Transaction*>(reader.getTransaction())), relationId(unsetTableId()), requestedSampleSize(BoundedQuantity::absolute(0)) {}

TableSample::~TableSample() {
   tupleFlags.reset();
   tableOid.reset();
   tid.reset();
   attributes.clear();
}

// Counts afresh on each call, unlike estimateOutputCardinality, which keeps its first result.
uint64_t TableSample::getTableCardinality() const {
   return withTable([this](const Relation& table) -> uint64_t {
      Database* database = transaction->getSession().findDatabase(*getSchema(relationId));
      // A catalog that no database of the session holds any more has no rows to sample.
      return database ? table.getLiveRowCount(*database) : 0;
   });
}

void TableSample::getProduced(IUSet& out) const {
   for (auto& column : attributes)
      if (column.iu) out.insert(column.iu.get());
   for (const auto* iu : {&tid, &tableOid, &tupleFlags})
      if (*iu) out.insert(iu->get());
}

// Hands out the slots themselves, even those whose IU is null, which getProduced leaves out. The
// pointers into attributes hold until that vector changes its size.
void TableSample::getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) {
   for (auto& column : attributes) out.push_back(&column.iu);
   out.push_back(&tid);
   out.push_back(&tableOid);
   out.push_back(&tupleFlags);
}

bool TableSample::sampleSizeEquals(const BoundedQuantity& other) const {
   const BoundedQuantity& own = requestedSampleSize;
   // The unit is compared first because a fraction and an amount of the same number mean different
   // sizes.
   if (own.getUnit() != other.getUnit() || own.getMinValue() != other.getMinValue() || own.getMaxValue() != other.getMaxValue()) return false;
   // NaN fractions are unordered and so never equal.
   return own.isRelative() ? own.getFraction() == other.getFraction() : own.getAmount() == other.getAmount();
}

std::optional<IUMapping> TableSample::establishEquivalenceMapping(Operator& other, EquivalenceInfo&) const {
   if (other.getKind() != OperatorKind::TableSample) return std::nullopt;
   auto& sample = static_cast<const TableSample&>(other);
   // Empty seeds compare equal, so two samples without a seed can match, but one with a seed never
   // matches one without.
   if (sample.relationId != relationId || sample.samplingMethod != samplingMethod || !sampleSizeEquals(sample.requestedSampleSize) || sample.seed != seed)
      return std::nullopt;
   std::optional<IUMapping> mapping = Scan::mapValueLists(attributes, sample.attributes);
   if (!mapping) return std::nullopt;
   if (!mapIUPair(tid, sample.tid, *mapping) || !mapIUPair(tableOid, sample.tableOid, *mapping) || !mapIUPair(tupleFlags, sample.tupleFlags, *mapping))
      return std::nullopt;
   return mapping;
}

// Hashes only parts that a mapping also compares. Columns are left out and an absent seed gives
// the same word as seed -1, so equal signatures still need establishEquivalenceMapping to decide.
uint64_t TableSample::getSignature(const std::unordered_map<Operator*, uint64_t>&) const {
   uint64_t words[5] = {static_cast<uint64_t>(OperatorKind::TableSample), relationId.id, static_cast<uint64_t>(samplingMethod), requestedSampleSize.signature(),
                        seed ? static_cast<uint64_t>(*seed) : ~uint64_t{0}};
   return hashWords(words, words + 5);
}

double TableSample::estimateOutputCardinality() const {
   if (cardinality >= 0) return cardinality;
   return withTable([this](const Relation& table) {
      // getTableCardinality enters withTable again, so the table is locked a second time while the
      // outer lock is held.
      uint64_t rows = getTableCardinality();
      // A request that resolves to 5000 rows on a table with 1000 live rows gives 1000.
      double output = static_cast<double>(std::min(requestedSampleSize.resolve(rows), rows));
      // From here on the estimate is fixed, even if the table's live rows change later.
      cardinality = output;
      for (uint32_t i = 0; i < attributes.size(); ++i)
         if (attributes[i].iu) attributes[i].iu->setDistribution(limitToSample(table.getValueDistribution(i, this), output, this, i));
      if (tid) tid->setDistribution(std::make_shared<ValueDistribution::DistinctCount>(output));
      // All rows come from one table, so there is a single value, whereas tid differs in every
      // row.
      if (tableOid) tableOid->setDistribution(std::make_shared<ValueDistribution::DistinctCount>(1));
      if (tupleFlags) tupleFlags->setDistribution(std::make_shared<ValueDistribution::Unknown>());
      return output;
   });
}

// Sampling only leaves rows out, so each key of the table is also a key of the sample.
const FDInfo& TableSample::getFDs() {
   if (fds) return *fds;
   auto result = std::make_unique<FDInfo>();
   withTable([&](const Relation& table) { addTableKeyFDs(table, attributes, *result); });
   // Stored only when complete: if withTable throws, fds stays empty and the next call tries
   // again.
   fds = std::move(result);
   return *fds;
}

void TableSample::read(json::IO& io) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   io.field("relationId", relationId, json::Required);
   io.field("samplingMethod", samplingMethod, json::Required);
   io.field("requestedSampleSize", requestedSampleSize, json::Required);
   // The detour through value keeps a seed of 0 apart from no seed, which is written by omitting
   // the field.
   seed.reset();
   int64_t value = 0;
   if (io.field("seed", value, json::Optional)) seed = value;
   io.field("attributes", attributes, json::Required);
   tid.reset();
   tableOid.reset();
   tupleFlags.reset();
   io.field("tid", tid, json::Required);
   io.field("tableOid", tableOid, json::Required);
   io.field("tupleFlags", tupleFlags, json::Required);
}

void TableSample::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   io.field("relationId", relationId);
   io.field("samplingMethod", samplingMethod);
   io.field("requestedSampleSize", requestedSampleSize);
   if (seed) io.field("seed", *seed);
   io.field("attributes", attributes);
   io.field("tid", tid);
   io.field("tableOid", tableOid);
   io.field("tupleFlags", tupleFlags);
   endOperatorObject(io, *this, state);
}

}
