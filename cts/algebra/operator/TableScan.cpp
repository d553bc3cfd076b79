// Table scans: catalog statistics, cardinality and access-cost estimates, index-join decisions,
// functional dependencies from keys, equivalence and the JSON form.
#include "cts/algebra/operator/TableScan.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/IndexChoice.hpp"
#include "cts/algebra/operator/LeafIUs.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/PredicateList.hpp"
#include "cts/algebra/PredicateSelectivity.hpp"
#include "cts/algebra/operator/SampleSelectivity.hpp"
#include "cts/algebra/TableIdJSON.hpp"
#include "cts/algebra/operator/TableKeys.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/Setting.hpp"
#include "rts/database/Database.hpp"
#include "rts/runtime/sampling/Sampling.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <unordered_map>

namespace norda::algebra {

// Plans the scan of one catalog table: how many rows it yields, what reaching them costs, and
// whether an index should serve it or a join. estimateOutputCardinality puts the table's
// statistics on the IUs, applies the restrictions and residuals and keeps the resulting
// cardinality and access cost. findIndexLookup and findJoinLookup name a concrete index for the
// restrictions or for a join's keys, while isIndexJoinBeneficial weighs whether the join's keys
// improve the access. Attribute numbers in restrictions, keys and indexes are positions in values,
// so values must follow the table's column order.
Setting<bool> optimizeDomainQueries(0, "optimize_domain_queries", "Use optimizations for domain queries", true);
// Weighs a row reached through an index against a scanned one: at 50, a lookup that finds 10 rows
// counts like scanning 500.
Setting<double> indexOverhead(0, "index_overhead", "Estimated cost factor per tuple of using an index instead of scanning", 50.0);

namespace {

const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::TableScan, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<TableScan>(reader); });
   return true;
}();

bool isEqualityMode(Restriction::Mode mode) { return mode == Restriction::Mode::Equal || mode == Restriction::Mode::Is; }

// The result is never null: a missing value, or one without a distribution, counts as Unknown, so
// callers dereference it unchecked.
std::shared_ptr<const ValueDistribution> distributionOf(const std::unique_ptr<Expression>& value) {
   if (!value) return std::make_shared<ValueDistribution::Unknown>();
   auto distribution = value->getValueDistribution();
   return distribution ? distribution : std::make_shared<ValueDistribution::Unknown>();
}

}

TableScan::TableScan(Transaction* transaction, const Schema* schema, uint32_t relationId, std::string from, const std::vector<std::string>& columnNames,
                     const std::vector<Type>& columnTypes)
   : transaction(transaction), schema(schema), relationId(relationId), from(std::move(from)) {
   flags = allowsRestrictionsFlag;
   // Without a transaction, schema or relation there is no table to ask, and lambda restrictions
   // stay disallowed. The lock taken here lasts only for this condition.
   if (transaction && schema && relationId != noRelation && schema->getLocked<Relation>(*transaction, relationId)->type == RelationType::Block)
      flags |= allowsLambdaRestrictionsFlag;
   values.reserve(columnNames.size());
   // The two lists run in parallel, so columnTypes needs at least as many entries as columnNames.
   for (size_t i = 0; i < columnNames.size(); ++i) values.push_back(ValueColumn{std::make_unique<IU>(columnTypes[i]), columnNames[i], columnTypes[i]});
   tid = std::make_unique<IU>(Type(TypeTag::BigInt, false));
   tableOid = std::make_unique<IU>(Type(TypeTag::RegClass, false));
   tupleFlags = std::make_unique<IU>(Type(TypeTag::BigInt, false));
}

TableScan::TableScan(PlanReader& reader) : transaction(dynamic_cast<Transaction*>(reader.getTransaction())) {}

TableScan::~TableScan() {
   tupleFlags.reset();
   tableOid.reset();
   tid.reset();
}

// Runs f on the locked table, or on a shared blank one when the scan has no transaction, schema or
// relation, so estimates work without a catalog entry. The lock ends when f has returned, so its
// result must not point into the table.
template <typename F>
decltype(auto) TableScan::withTable(F&& f) const {
   if (transaction && schema && relationId != noRelation) {
      auto table = schema->getLocked<Relation>(*transaction, relationId);
      return f(*table);
   }
   // The blank table: estimated size 100, no keys, no indexes, no statistics.
   static const Relation blank;
   return f(blank);
}

void TableScan::enumerateExpressions(const ExpressionSlotCallback& callback) {
   // The count is computed only if the callback asks for it. The estimate is called for its side
   // effect of filling baseCardinality, the number of rows before restrictions and residuals.
   auto rows = [this] {
      estimateOutputCardinality();
      return baseCardinality;
   };
   for (auto& residual : residuals) callback(residual, rows);
   for (auto& restriction : restrictions) {
      if (restriction.value) callback(restriction.value, rows);
      if (restriction.value2) callback(restriction.value2, rows);
   }
}

void TableScan::getProduced(IUSet& out) const {
   for (const auto* iu : {&tid, &tableOid, &tupleFlags})
      if (*iu) out.insert(iu->get());
   for (auto& column : values)
      if (column.iu) out.insert(column.iu.get());
}

// The system values come first here, while a TableSample lists its columns first; code that pairs
// slots by position must not mix the two.
void TableScan::getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) {
   out.push_back(&tid);
   out.push_back(&tableOid);
   out.push_back(&tupleFlags);
   for (auto& column : values) out.push_back(&column.iu);
}

void TableScan::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) { info.resolveOuter(slot); }

std::optional<IUMapping> TableScan::establishEquivalenceMapping(Operator& other, EquivalenceInfo&) const {
   if (other.getKind() != OperatorKind::TableScan) return std::nullopt;
   auto& scan = static_cast<const TableScan&>(other);
   // The cheap comparisons come first. A scan that might read only the domain is no match for one
   // that does not.
   if (scan.schema != schema || scan.relationId != relationId || scan.mightScanDomain != mightScanDomain || scan.residuals.size() != residuals.size())
      return std::nullopt;
   std::optional<IUMapping> mapping = mapValues(scan.values);
   if (!mapping) return std::nullopt;
   if (!mapIUPair(tid, scan.tid, *mapping) || !mapIUPair(tableOid, scan.tableOid, *mapping) || !mapIUPair(tupleFlags, scan.tupleFlags, *mapping)) return std::nullopt;
   // Restrictions and residuals refer to IUs, so they can be compared only after the mapping has
   // paired those of both scans.
   if (!restrictionsEqual(scan.restrictions, *mapping) || !residualsEqual(scan.residuals, *mapping)) return std::nullopt;
   return mapping;
}

// Only the numbers of restrictions and residuals enter the hash, not their contents, and the
// schema is left out. Scans with a = 1 and a = 2 therefore share a signature, and
// establishEquivalenceMapping has to tell them apart.
uint64_t TableScan::getSignature(const std::unordered_map<Operator*, uint64_t>&) const {
   uint64_t words[5] = {static_cast<uint64_t>(OperatorKind::TableScan), relationId, mightScanDomain ? 1u : 0u, restrictions.size(), residuals.size()};
   return hashWords(words, words + 5);
}

// Takes a predicate only if distinctCountOfOnlyColumn gives a count from 1 to the limit of tested
// codes. No count at all, or one below 1, refuses it.
bool TableScan::paysAsLambdaRestriction(const Expression& predicate) const {
   const std::optional<double> distinct = distinctCountOfOnlyColumn(predicate);
   return distinct && *distinct >= 1 && *distinct <= ScanRestriction::maxTestedCodes;
}

void TableScan::optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) {
   if (!optimizeRestrictions(pass, slot, context, [this](const Expression& predicate) { return paysAsLambdaRestriction(predicate); })) return;
   // Unused system values must go before the domain test below, which counts the IUs that are
   // left.
   dropUnusedIU(tid);
   dropUnusedIU(tableOid);
   dropUnusedIU(tupleFlags);
   if (pass != OptimizerPass::ChoosePhysical) return;
   IUSet produced;
   getProduced(produced);
   // A residual is tested on the values the scan hands on: a volatile one must see every row, and one that may raise
   // must meet the rows in their order, so that the first row that raises is the one a row-by-row scan reports.
   bool rowBoundResidual = std::any_of(residuals.begin(), residuals.end(), [](auto& residual) { return residual->isVolatile() || residual->canThrow(); });
   // A scan left with one used column can qualify, but one that also produces tid has two IUs and
   // cannot. Duplicates must not matter to the consumer either.
   mightScanDomain = optimizeDomainQueries.get() && produced.size() == 1 && context.duplicateInsensitive && !rowBoundResidual;
}

// Puts the table's statistics on the IUs and resets cardinality to the unrestricted row count,
// which the callers then scale. It has to run before estimateRestrictionSelectivity, which reads
// the distributions back from the IUs.
void TableScan::initializeStatistics(const Relation& table) const {
   for (uint32_t i = 0; i < values.size(); ++i)
      if (values[i].iu) values[i].iu->setDistribution(table.getValueDistribution(i, this));
   // At least 1, so a table estimated as empty still gives a base that can be scaled and divided
   // by.
   baseCardinality = std::max(1.0, table.getEstimatedTableSize());
   cardinality = baseCardinality;
   if (tid) tid->setDistribution(std::make_shared<ValueDistribution::DistinctCount>(baseCardinality));
   if (tableOid) tableOid->setDistribution(std::make_shared<ValueDistribution::DistinctCount>(1));
   if (tupleFlags) tupleFlags->setDistribution(std::make_shared<ValueDistribution::Unknown>());
}

// Bound means fixed to one value by "=" or "is". A range such as a < 5 does not bind its column.
std::unordered_set<uint32_t> TableScan::getBoundAttributes() const {
   std::unordered_set<uint32_t> bound;
   for (auto& restriction : restrictions)
      if (isEqualityMode(restriction.mode)) bound.insert(restriction.attribute);
   return bound;
}

namespace {

// The table's indexes in the order of their positions: the primary key's first.
std::vector<const Relation::Index*> indexesOf(const Relation& table) {
   // Positions in this list are what IndexLookup and JoinLookup store and what indexName resolves,
   // so the order must be the same everywhere. Without a primary key the secondary indexes start
   // at 0.
   std::vector<const Relation::Index*> indexes;
   if (table.hasPrimaryKey()) indexes.push_back(&table.primaryKey);
   for (const Relation::Index& index : table.secondaryIndexes) indexes.push_back(&index);
   return indexes;
}

}

// Shape i describes the index at position i of indexesOf, which lets choice.index serve as a
// position there.
std::vector<IndexShape> TableScan::indexShapes(const Relation& table) {
   std::vector<IndexShape> shapes;
   for (const Relation::Index* index : indexesOf(table))
      shapes.push_back({index->attributes, static_cast<int32_t>(index->type), table.enforcesUnique(*index)});
   return shapes;
}

// Finds the one index lookup that can replace the scan. The restrictions are first reduced to one
// key value per column, chooseIndex then matches the bound columns and the requested order against
// the index shapes, and a lookup by key prefix must finally pass a cost test.
std::optional<TableScan::IndexLookup> TableScan::findIndexLookup(const Relation& table, OrderRequest* request) const {
   OrderRequest none;
   OrderRequest& order = request ? *request : none;
   if (restrictions.empty()) return std::nullopt;
   // Restrictions the index does not bind are tested on each row it finds: none may need more than a
   // comparison of its column.
   for (const Restriction& restriction : restrictions)
      if (restriction.mode == Restriction::Mode::Lambda || restriction.collate || restriction.attribute >= values.size()) return std::nullopt;
   // Per column, the first restriction that can give its key value ("=" or "is" with a value of the column's
   // type or a constant); an "is" may look for NULL.
   ColumnSet bound(values.size(), false), mayBeNull(values.size(), false);
   std::vector<uint32_t> keyRestriction(values.size(), 0);
   for (uint32_t number = 0; number < restrictions.size(); ++number) {
      const Restriction& restriction = restrictions[number];
      // Only the first usable restriction of a column gives its key value. With a = 1 and a = 2
      // the lookup uses 1, and the second restriction is tested on the rows found.
      if (!isEqualityMode(restriction.mode) || !restriction.value || bound[restriction.attribute]) continue;
      if (!restriction.value->isConstant() &&
          restriction.value->getType().withNullable(false) != values[restriction.attribute].type.withNullable(false))
         continue;
      bound[restriction.attribute] = true;
      mayBeNull[restriction.attribute] = restriction.mode == Restriction::Mode::Is;
      keyRestriction[restriction.attribute] = number;
   }
   std::vector<IndexShape> shapes = indexShapes(table);
   IndexChoice choice;
   // Work goes on in a copy, so the caller's request changes only when a lookup is returned.
   OrderRequest tried = order;
   if (!chooseIndex(shapes, bound, mayBeNull, tried, choice)) return std::nullopt;
   const IndexShape& index = shapes[choice.index];
   std::unordered_set<uint32_t> keyColumns(choice.columns.begin(), choice.columns.end());
   // A scan of a key prefix that finds many of the table's rows is slower than the (parallel) scan; a whole key is
   // always looked up, and so is a prefix whose first entry alone is asked for.
   if (choice.matchKind == IndexChoice::prefixScan && choice.columns.size() != index.columns.size() &&
       table.getEstimatedTableSize() <= estimateRowsPerKey(table, keyColumns) * indexOverhead.get())
      return std::nullopt;
   order = tried;
   IndexLookup lookup{static_cast<uint32_t>(choice.index), {}, choice.matchKind == IndexChoice::pointLookup, choice};
   // One entry per key column, in the order of choice.columns; each is a position in restrictions.
   for (uint32_t column : choice.columns) lookup.keyRestrictions.push_back(keyRestriction[column]);
   return lookup;
}

bool TableScan::chooseIndexForRestrictions(const Relation& table) const { return findIndexLookup(table).has_value(); }

// The shapes are built anew, so the lookup must come from the same table with its indexes
// unchanged.
bool TableScan::lookupDeliversOrder(const Relation& table, const IndexLookup& lookup, std::span<const uint32_t> columns) {
   return choiceProvidesOrder(indexShapes(table), lookup.choice, columns);
}

// Finds an index that a join can probe with its keys, whatever their order. Entry i of the
// result's keys is the position in keyIUs that supplies index column i: for keys (b, a) and an
// index on (a, b) it is 1, 0.
std::optional<TableScan::JoinLookup> TableScan::findJoinLookup(const Relation& table, const std::vector<const IU*>& keyIUs) const {
   // Restrictions of the scan are tested on each row found.
   for (const Restriction& restriction : restrictions)
      if (restriction.mode == Restriction::Mode::Lambda || restriction.collate || restriction.attribute >= values.size()) return std::nullopt;
   std::unordered_map<uint32_t, uint32_t> keyOf;
   for (uint32_t key = 0; key < keyIUs.size(); ++key) {
      uint32_t attribute = keyIUs[key] ? findValue(keyIUs[key]) : noValue;
      // A null IU, one that is not a column of this scan, or a second key for the same column
      // rules out a lookup.
      if (attribute == noValue || !keyOf.emplace(attribute, key).second) return std::nullopt;
   }
   std::vector<const Relation::Index*> indexes = indexesOf(table);
   // An index whose whole key the keys bind, else an ordered one whose leading columns they bind.
   for (bool wholeKey : {true, false}) {
      for (uint32_t position = 0; position < indexes.size(); ++position) {
         const Relation::Index& index = *indexes[position];
         bool ordered = index.type == PhysicalIndexType::Tree || index.type == PhysicalIndexType::RadixTree;
         // The first pass takes indexes with exactly as many columns as there are keys. The second
         // takes only longer ones, and these must be ordered, since a prefix alone cannot be found
         // in the others.
         if (index.type == PhysicalIndexType::None || (wholeKey ? index.attributes.size() != keyOf.size()
                                                                : !ordered || index.attributes.size() <= keyOf.size()))
            continue;
         JoinLookup lookup{position, {}};
         for (uint32_t column = 0; column < keyOf.size(); ++column) {
            auto found = keyOf.find(index.attributes[column]);
            if (found == keyOf.end()) break;
            lookup.keys.push_back(found->second);
         }
         // Guards against an index that lists a column twice: for keys (a, b), an index on (a, a)
         // would use the first key twice and drop the second.
         std::unordered_set<uint32_t> distinct(lookup.keys.begin(), lookup.keys.end());
         if (lookup.keys.size() == keyOf.size() && distinct.size() == keyOf.size()) return lookup;
      }
   }
   return std::nullopt;
}

// The position counts as in indexesOf; one past its end throws.
std::string TableScan::indexName(const Relation& table, uint32_t position) {
   // A key's index goes by the name of its constraint; an unnamed primary key by the table's.
   const Relation::Index& index = *indexesOf(table).at(position);
   std::string name = index.name;
   if (name.empty() && index.constraint >= 0) name = table.constraints.at(static_cast<size_t>(index.constraint)).name;
   // Comparing addresses works because indexesOf returns pointers into the table itself. A table t
   // whose primary key has no name gives t_pkey.
   if (name.empty()) name = &index == &table.primaryKey ? table.name + "_pkey" : std::string("index");
   return name;
}

// An empty string means that no index fits the keys. The name is returned by value, so it outlives
// the table's lock.
std::string TableScan::joinIndexName(const std::vector<const IU*>& keyIUs) const {
   return withTable([&](const Relation& table) {
      std::optional<JoinLookup> found = findJoinLookup(table, keyIUs);
      return found ? indexName(table, found->position) : std::string();
   });
}

// True if at most one row can qualify because equality fixes a whole unique key. For a key (a, b),
// a = 1 and b = 2 is enough, while a = 1 alone is not.
bool TableScan::isKeyBound(const Relation& table) const {
   std::unordered_set<uint32_t> bound = getBoundAttributes();
   for (const auto* key : getUniqueKeys(table, values))
      if (std::all_of(key->begin(), key->end(), [&](uint32_t attribute) { return bound.count(attribute); })) return true;
   return false;
}

// Removes each attribute whose loss leaves the access level unchanged, so only those the index
// access needs remain. The level must be that of the full set passed in. Sorting makes the outcome
// independent of the hash set's iteration order, and the copy allows changing the set during the
// loop.
void TableScan::reduce(const Relation& table, std::unordered_set<uint32_t>& attributes, uint32_t level) {
   std::vector<uint32_t> candidates(attributes.begin(), attributes.end());
   std::sort(candidates.begin(), candidates.end());
   for (uint32_t attribute : candidates) {
      attributes.erase(attribute);
      if (table.getIndexAccess(attributes) != level) attributes.insert(attribute);
   }
}

// Reads the column's distribution from its IU, so without initializeStatistics it works with
// Unknown.
double TableScan::estimateRestrictionSelectivity(const Restriction& restriction) const {
   std::shared_ptr<const ValueDistribution> column;
   if (restriction.attribute < values.size() && values[restriction.attribute].iu) column = values[restriction.attribute].iu->getDistribution();
   if (!column) column = std::make_shared<ValueDistribution::Unknown>();
   auto value = distributionOf(restriction.value);
   switch (restriction.mode) {
      case Restriction::Mode::False: return 0;
      case Restriction::Mode::Equal:
      case Restriction::Mode::Is: return column->getEqualitySelectivity(*value);
      // Strict and inclusive bounds are estimated alike.
      case Restriction::Mode::Less:
      case Restriction::Mode::LessOrEqual: return column->getLessThanSelectivity(*value);
      case Restriction::Mode::Greater:
      // A column above a value is a value below the column, so the operands are swapped.
      case Restriction::Mode::GreaterOrEqual: return value->getLessThanSelectivity(*column);
      // The two bounds count as independent: 0.5 above the lower and 0.4 below the upper give 0.2.
      case Restriction::Mode::Closed:
      case Restriction::Mode::LeftOpen:
      case Restriction::Mode::RightOpen:
      case Restriction::Mode::Open:
         // Above the lower bound and below the upper one.
         return value->getLessThanSelectivity(*column) * column->getLessThanSelectivity(*distributionOf(restriction.value2));
      // The predicate itself stands in value, so its own distribution gives the selectivity and
      // the column's is not used.
      case Restriction::Mode::Lambda: return getSelectivity(*value);
   }
   return 1;
}

// The storage identifier is filled in only when the database's sample is potentially corrupt;
// otherwise the default source is returned.
SampleSource TableScan::sampleSource() const {
   SampleSource source;
   Database* database = transaction && schema ? transaction->getSession().findDatabase(*schema) : nullptr;
   if (database && Sampling::isSamplePotentiallyCorrupt(*database)) {
      source.potentiallyCorrupt = true;
      source.storage = database->getStorageIdentifier();
   }
   return source;
}

double TableScan::estimateOutputCardinality() const {
   // Later calls return the kept result, so a change to the restrictions counts only after
   // cardinality has been made negative again.
   if (cardinality >= 0) return cardinality;
   return withTable([this](const Relation& table) {
      initializeStatistics(table);
      if (!restrictions.empty() || !residuals.empty()) {
         if (isKeyBound(table)) {
            // One row at most, whatever the other restrictions and residuals say, so no
            // selectivity is needed.
            cardinality = 1;
         } else {
            std::vector<double> selectivities;
            // The restrictions measured together on the table's sample, else each from its distributions.
            uint64_t sampleCount = 1;
            // A positive result covers all restrictions at once, zero means that no sampled tuple
            // qualified, and a negative one leaves the estimate to the distributions.
            double measured = estimateSelectivityFromSample(table, restrictions, sampleCount, sampleSource());
            if (measured > 0) {
               selectivities.push_back(measured);
            } else if (measured == 0) {
               // If none of 1000 sampled tuples qualified and the distributions combine to 0.02,
               // the smaller bound of 0.001 is used.
               std::vector<double> each;
               for (auto& restriction : restrictions) each.push_back(estimateRestrictionSelectivity(restriction));
               // No sampled tuple qualified: fewer than one in the sample's tuples do.
               selectivities.push_back(std::min(combineSelectivities(each), 1.0 / static_cast<double>(std::max<uint64_t>(sampleCount, 1))));
            } else {
               for (auto& restriction : restrictions) selectivities.push_back(estimateRestrictionSelectivity(restriction));
            }
            // The sample measured only the restrictions, so the residuals are added from their own
            // distributions in every case.
            for (auto& residual : residuals) selectivities.push_back(getSelectivity(*distributionOf(residual)));
            // The estimate never falls below one row, even for a restriction with selectivity 0.
            cardinality = std::max(1.0, combineSelectivities(selectivities) * baseCardinality);
         }
      }
      // Comes after initializeStatistics because the cost uses the distributions set on the IUs.
      accessCost = estimateAccessCost(table);
      return cardinality;
   });
}

// Gives the cost in scanned rows. A bound key costs one index access, level 0 means that no index
// helps and the whole table is read, and otherwise the rows found are weighted by the overhead.
double TableScan::estimateAccessCost(const Relation& table) const {
   double rows = table.getEstimatedTableSize();
   if (isKeyBound(table)) return indexOverhead.get();
   std::unordered_set<uint32_t> bound = getBoundAttributes();
   uint32_t level = table.getIndexAccess(bound);
   if (level == 0) return rows;
   reduce(table, bound, level);
   std::vector<double> selectivities;
   for (auto& restriction : restrictions) {
      if (!bound.count(restriction.attribute)) continue;
      // A bound column may carry a range as well. It does not narrow the lookup and counts as 1.
      selectivities.push_back(isEqualityMode(restriction.mode) ? estimateRestrictionSelectivity(restriction) : 1.0);
   }
   // For 10000 rows, a selectivity of 0.01 and an overhead of 50 this gives 5000, half the cost of
   // the full scan.
   return rows * combineSelectivities(selectivities) * indexOverhead.get();
}

// Looks only at the table's size and the bound keys, so it neither needs nor triggers the
// cardinality estimate. Sizes below 1 count as 100.
void TableScan::estimateCostBounds(double& lower, double& upper) const {
   withTable([&](const Relation& table) {
      if (isKeyBound(table)) {
         lower = 1;
         upper = 10;
         return;
      }
      double size = table.getEstimatedTableSize();
      lower = upper = size < 1 ? 100 : size;
   });
}

double TableScan::estimateRowsPerKey(const std::unordered_set<uint32_t>& attributes) const {
   estimateOutputCardinality();
   return withTable([&](const Relation& table) { return estimateRowsPerKey(table, attributes); });
}

// Estimates how many rows share one value of the attributes: all rows for an empty set, 1 if the
// set contains a unique key. It asks the table for distributions instead of the IUs, so
// findIndexLookup can use it before the statistics are set.
double TableScan::estimateRowsPerKey(const Relation& table, const std::unordered_set<uint32_t>& attributes) const {
   double size = table.getEstimatedTableSize();
   if (attributes.empty()) return size;
   for (const auto* key : getUniqueKeys(table, values))
      if (std::all_of(key->begin(), key->end(), [&](uint32_t attribute) { return attributes.count(attribute); })) return 1;
   ValueDistribution::DistinctCount single(1);
   std::vector<double> contributions;
   for (uint32_t attribute : attributes) {
      std::shared_ptr<const ValueDistribution> column = table.getValueDistribution(attribute, this);
      // Equality with a distribution of a single value gives the share of rows that one key value
      // selects.
      contributions.push_back(column->getEqualitySelectivity(single));
   }
   return std::max(1.0, size * combineSelectivities(contributions));
}

// Compares the access that the scan's own equality restrictions allow with the one they allow
// together with the join's keys. Only a change of level can make the index join worthwhile.
bool TableScan::isIndexJoinBeneficial(const std::vector<const IU*>& keyIUs, double probeCount) const {
   return withTable([&](const Relation& table) {
      std::unordered_set<uint32_t> bound = getBoundAttributes();
      uint32_t before = table.getIndexAccess(bound);
      bool added = false;
      for (const IU* iu : keyIUs) {
         uint32_t attribute = findValue(iu);
         if (attribute != noValue) added |= bound.insert(attribute).second;
      }
      // Keys that are no columns of this scan, or that are bound already, bring nothing new.
      if (!added) return false;
      uint32_t after = table.getIndexAccess(bound);
      if (after == before) return false;
      // Leaves only the columns the index uses, as others would make the rows per key look too
      // few.
      reduce(table, bound, after);
      // With an overhead of 50, 100 probes that find 10 rows each count as 50000, which pays for a
      // table of a million rows but not for one of 40000.
      auto costCheck = [&] { return table.getEstimatedTableSize() > std::max(1.0, probeCount) * estimateRowsPerKey(table, bound) * indexOverhead.get(); };
      // The levels are not ranked by their numbers: 1 is accepted without a cost check, 2 may
      // replace 3 but not the reverse, and a scan already at 1 gains nothing.
      switch (before) {
         case 0: return after == 1 || (after == 2 && costCheck()) || (after == 3 && residuals.empty() && costCheck());
         case 2: return after == 1;
         case 3: return after == 1 || (after == 2 && costCheck());
         default: return false;
      }
   });
}

// Combines the table's keys with what the restrictions imply. The result is kept, so restrictions
// added after the first call do not show in it while fds stays set.
const FDInfo& TableScan::getFDs() {
   if (fds) return *fds;
   auto result = std::make_unique<FDInfo>();
   withTable([&](const Relation& table) { addTableKeyFDs(table, values, *result); });
   addRestrictionFDs(*result);
   fds = std::move(result);
   return *fds;
}

void TableScan::read(json::IO& io) {
   if (io.current().type != JSONNode::Object) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "object expected"));
   // Read as 64 bits so that an id out of range is rejected instead of being cut off by the cast.
   int64_t number = 0;
   io.field("relationId", number, json::Required);
   if (number < 0 || number > UINT32_MAX) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "relation id expected"));
   relationId = static_cast<uint32_t>(number);
   ioSchemaReference(io, "schema", schema);
   io.field("from", from, json::Required);
   io.field("values", values, json::Required);
   // Optional, since optimize may have dropped these IUs before the plan was written.
   readOptionalIU(io, "tid", tid);
   readOptionalIU(io, "tableOid", tableOid);
   readOptionalIU(io, "tupleFlags", tupleFlags);
   // The field is written only when true, so its absence has to mean false.
   mightScanDomain = false;
   io.field("mightScanDomain", mightScanDomain, json::Optional);
   ioRestrictions(io);
   double selectivity = 1;
   io.field("selectivity", selectivity, json::Optional);
   // The lookup the code will make follows from the table and the restrictions again.
   std::string lookup;
   io.field("indexLookup", lookup, json::Optional);
   // Must follow the values and restrictions: the statistics go onto the IUs just read, and the
   // access cost depends on the restrictions.
   withTable([&](const Relation& table) {
      initializeStatistics(table);
      // The stored share is applied to the table's present size, so 0.25 of 2000 rows gives 500
      // without a new estimate.
      cardinality = baseCardinality * selectivity;
      accessCost = estimateAccessCost(table);
   });
}

void TableScan::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   int64_t number = relationId;
   io.field("relationId", number);
   const Schema* written = schema;
   ioSchemaReference(io, "schema", written);
   io.field("from", from);
   io.field("values", values);
   writeOptionalIU(io, "tid", tid);
   writeOptionalIU(io, "tableOid", tableOid);
   writeOptionalIU(io, "tupleFlags", tupleFlags);
   if (mightScanDomain) io.field("mightScanDomain", mightScanDomain);
   // The same member function serves reading and writing and is therefore not const.
   const_cast<TableScan*>(this)->ioRestrictions(io);
   // Written as a share of the base, not as a row count, so that read can scale it to the size the
   // table has then.
   double selectivity = cardinality / std::max(1.0, baseCardinality);
   io.field("selectivity", selectivity);
   // What the scan's code will do: one lookup in this index.
   bool uniqueLookup = false;
   // Found again from the restrictions, without a requested order. The lambda returns the index
   // name and passes uniqueness out through the captured flag; without a lookup neither field is
   // written.
   std::string lookup = withTable([&](const Relation& table) {
      std::optional<IndexLookup> found = findIndexLookup(table);
      uniqueLookup = found && found->unique;
      return found ? indexName(table, found->position) : std::string();
   });
   if (!lookup.empty()) io.field("indexLookup", lookup);
   if (uniqueLookup) io.field("uniqueLookup", uniqueLookup);
   endOperatorObject(io, *this, state);
}

}
