// External-format scans: estimates from the external table's statistics, the signature of a
// file scan, functional dependencies and the JSON part every format shares.
#include "cts/algebra/operator/ExternalFormatScan.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/PlanJSON.hpp"
#include "cts/algebra/PredicateList.hpp"
#include "cts/algebra/PredicateSelectivity.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/HashWords.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/Setting.hpp"

#include <algorithm>

namespace norda::algebra {

// When switched off, estimateOutputCardinality returns the table's row count whatever the
// predicates are.
Setting<bool> externalScanSelectivitiesForCardinalityEstimation(0, "externalscan_selectivities_for_cardinality_estimation",
                                                                "Use selectivities for cardinality estimation of external table scans", true);

namespace {

// The rows assumed for a file or standard input without statistics.
constexpr double rowsWithoutStatistics = 100000;

// A predicate without a distribution is rated like one whose distribution is unknown, so callers
// need no null check.
double selectivityOf(const Expression& predicate) {
   auto distribution = predicate.getValueDistribution();
   return distribution ? getSelectivity(*distribution) : getSelectivity(ValueDistribution::Unknown());
}

}

ExternalFormatScan::ExternalFormatScan(std::string externalTableName, std::vector<ValueColumn> values, ExternalTableStatistics statistics,
                                       std::vector<uint32_t> primaryKey, std::unique_ptr<ExternalFormatSource> source, std::shared_ptr<void> sharedHandle)
   : externalTableName(std::move(externalTableName)), statistics(std::move(statistics)), primaryKey(std::move(primaryKey)), source(std::move(source)),
     sharedHandle(std::move(sharedHandle)) {
   this->values = std::move(values);
   // Every column gets a fresh IU of its type, replacing one that came with the argument. The
   // member is named through this because the parameter hides it and has just been moved from.
   for (auto& column : this->values) column.iu = std::make_unique<IU>(column.type);
}

ExternalFormatScan::ExternalFormatScan() = default;

// The scan gives up its share of the handle before it destroys the source, whatever the order in
// which the members are declared. Other owners of the handle can keep it alive longer.
ExternalFormatScan::~ExternalFormatScan() {
   sharedHandle.reset();
   source.reset();
}

void ExternalFormatScan::enumerateExpressions(const ExpressionSlotCallback& callback) {
   // Predicates are evaluated on the rows before filtering, hence the input estimate and not the
   // output's.
   auto rows = [this] { return estimateInputCardinality(); };
   for (auto& residual : residuals) callback(residual, rows);
   for (auto& restriction : restrictions) {
      // Either operand may be missing, as in a restriction of mode False, so each is tested before
      // its slot is passed on.
      if (restriction.value) callback(restriction.value, rows);
      if (restriction.value2) callback(restriction.value2, rows);
   }
}

void ExternalFormatScan::getProduced(IUSet& out) const {
   for (auto& column : values)
      if (column.iu) out.insert(column.iu.get());
}

void ExternalFormatScan::getProducedIUs(std::vector<std::unique_ptr<IU>*>& out) {
   for (auto& column : values)
      if (column.iu) out.push_back(&column.iu);
}

// There is no input to descend into, so resolveOuter does the whole job and its result is not
// looked at.
void ExternalFormatScan::unnest(UnnestingInfo& info, std::unique_ptr<Operator>& slot) { info.resolveOuter(slot); }

uint64_t ExternalFormatScan::getSignature(const std::unordered_map<Operator*, uint64_t>&) const {
   // A source that is not a file is identified by the scan's own address, so two such scans living
   // at once never get the same signature.
   if (!source || source->getKind() != ExternalFormatSource::Kind::File) return reinterpret_cast<uintptr_t>(this);
   const std::string& path = source->getFrom();
   // Operator kind and path are all that is hashed. Scans of one file that differ in offset,
   // column types or predicates therefore share a signature; establishEquivalenceMapping tells
   // them apart.
   uint64_t words[2] = {static_cast<uint64_t>(getKind()), hashBytes(path.data(), path.size(), 0)};
   return hashWords(words, words + 2);
}

// Sets the row count and the distributions of the columns' IUs together. estimateOutputCardinality
// calls it while the count is still negative.
void ExternalFormatScan::estimateBaseCardinality() const {
   if (!statistics.valid) {
      // The cast gives null for a file as well as for a missing source, and both then get the
      // default row count. Only a stream brings its own hint.
      auto* stream = dynamic_cast<const StreamSource*>(source.get());
      baseCardinality = stream ? stream->cardinalityHint : rowsWithoutStatistics;
      for (auto& column : values)
         if (column.iu) column.iu->setDistribution(std::make_shared<ValueDistribution::Unknown>());
      return;
   }
   baseCardinality = static_cast<double>(statistics.cardinality);
   // A plan may carry fewer statistics columns or key attributes than values; those count as unknown.
   auto distinctValues = [this](uint32_t attribute) -> uint64_t { return attribute < statistics.columns.size() ? statistics.columns[attribute].distinctValues : 0; };
   auto iuOf = [this](uint32_t attribute) -> IU* { return attribute < values.size() ? values[attribute].iu.get() : nullptr; };
   // A single key column has as many distinct values as there are rows. For a compound key each
   // column is only a fragment: with key (0, 1) over 1000 rows, column 0 might have 10 distinct
   // values and column 1 might have 100. Without a key the loop below does nothing.
   if (primaryKey.size() == 1 && iuOf(primaryKey[0])) {
      iuOf(primaryKey[0])->setDistribution(std::make_shared<ValueDistribution::Key>(baseCardinality));
   } else {
      auto keySize = static_cast<uint32_t>(primaryKey.size());
      for (uint32_t attribute : primaryKey)
         if (IU* iu = iuOf(attribute))
            iu->setDistribution(std::make_shared<ValueDistribution::KeyFragment>(static_cast<double>(distinctValues(attribute)), baseCardinality, this, attribute, keySize));
   }
   for (uint32_t i = 0; i < values.size(); ++i) {
      IU* iu = values[i].iu.get();
      // Columns given a key distribution above keep it; the plain distinct count is for the rest.
      if (!iu || iu->getDistribution()) continue;
      // A count of 0 stands for no information, whether it was stored so or the column has no
      // statistics, and leads to the unknown distribution.
      uint64_t distinct = distinctValues(i);
      if (distinct)
         iu->setDistribution(std::make_shared<ValueDistribution::DistinctCount>(static_cast<double>(distinct)));
      else
         iu->setDistribution(std::make_shared<ValueDistribution::Unknown>());
   }
}

double ExternalFormatScan::estimateOutputCardinality() const {
   // This comes before the early returns because estimateCostBounds reads the base count right
   // after calling this method.
   if (baseCardinality < 0) estimateBaseCardinality();
   // The setting is tested before the cached estimate, so switching it off takes effect even after
   // a filtered estimate was stored.
   if (!externalScanSelectivitiesForCardinalityEstimation.get()) return cardinality = baseCardinality;
   if (cardinality >= 0) return cardinality;
   if (residuals.empty() && restrictions.empty()) return cardinality = baseCardinality;
   std::vector<double> selectivities;
   for (auto& residual : residuals) selectivities.push_back(selectivityOf(*residual));
   for (auto& restriction : restrictions) {
      if (restriction.value)
         selectivities.push_back(selectivityOf(*restriction.value));
      else if (restriction.mode == Restriction::Mode::False)
         // A restriction that no row passes.
         selectivities.push_back(0);
   }
   // The floor of one row applies only when there are predicates: a combined selectivity of 0.0001
   // over 5000 rows gives 0.5 and is raised to 1. Without predicates an empty table stays at 0.
   return cardinality = std::max(1.0, combineSelectivities(selectivities) * baseCardinality);
}

void ExternalFormatScan::estimateCostBounds(double& lower, double& upper) const {
   // The order matters: this call fills the base count that the next line reads. The bounds run
   // from the rows that pass the predicates to all rows of the table.
   lower = estimateOutputCardinality();
   upper = baseCardinality;
}

const FDInfo& ExternalFormatScan::getFDs() {
   if (fds) return *fds;
   // The info is stored only once complete, so an exception while adding leaves nothing cached.
   // Restrictions changed after the first call show up only if the cached info is dropped.
   auto result = std::make_unique<FDInfo>();
   addRestrictionFDs(*result);
   fds = std::move(result);
   return *fds;
}

void ExternalFormatScan::io(json::IO& io) {
   // The restrictions and residuals refer to the values' IUs: a reader takes the values first.
   if (io.isReading()) io.field("values", values, json::Required);
   // In writing, the restrictions precede the values; a reader can still take the values first
   // because fields are fetched by key.
   ioRestrictions(io);
   if (!io.isReading()) io.field("values", values, json::Required);
   io.field("externalTableName", externalTableName, json::Required);
   io.field("source", source, json::Required);
   // The statistics key is optional, so old values are cleared first and a plan without it ends up
   // without valid statistics.
   if (io.isReading()) statistics = ExternalTableStatistics();
   io.field("statistics", statistics, json::Optional);
   // The key passes through signed 64-bit numbers in both directions, which lets the reader reject
   // -1 or 4294967296 before narrowing to 32 bits.
   std::vector<int64_t> key;
   if (!io.isReading()) key.assign(primaryKey.begin(), primaryKey.end());
   io.field("primaryKey", key, json::Optional);
   if (!io.isReading()) return;
   primaryKey.clear();
   for (int64_t attribute : key) {
      if (attribute < 0 || attribute > UINT32_MAX) throw JSONException(LocalizedString("norda/cts/algebra/PlanReader", "attribute index expected"));
      primaryKey.push_back(static_cast<uint32_t>(attribute));
   }
   // With valid statistics the base count is known at once, and estimateOutputCardinality then
   // does not call estimateBaseCardinality for it.
   if (statistics.valid) baseCardinality = static_cast<double>(statistics.cardinality);
}

// Returns the mapping between the two scans' IUs if both yield the same rows, otherwise nothing.
// Only file sources can match: same kind, path, format data, offset, column types and predicates.
std::optional<IUMapping> ExternalFormatScan::establishEquivalenceMapping(Operator& other, EquivalenceInfo&) const {
   if (other.getKind() != getKind()) return std::nullopt;
   auto& scan = static_cast<const ExternalFormatScan&>(other);
   auto isFile = [](const std::unique_ptr<ExternalFormatSource>& s) { return s && s->getKind() == ExternalFormatSource::Kind::File; };
   if (!isFile(source) || !isFile(scan.source) || source->getFrom() != scan.source->getFrom() || !sameFormatData(scan)) return std::nullopt;
   // Reading from another byte of the file gives other rows.
   if (static_cast<const FileSource&>(*source).offset != static_cast<const FileSource&>(*scan.source).offset) return std::nullopt;
   // The mapping must exist before the predicates are compared, since each scan's predicates refer
   // to its own IU objects.
   std::optional<IUMapping> mapping = mapValues(scan.values);
   // The same bytes read as other types are other values.
   for (size_t i = 0; mapping && i < values.size(); ++i)
      if (values[i].iu && values[i].iu->getType() != scan.values[i].iu->getType()) mapping.reset();
   // Both predicate lists must agree under the mapping; a filter present in just one scan would
   // make the rows differ.
   if (!mapping || !restrictionsEqual(scan.restrictions, *mapping) || !residualsEqual(scan.residuals, *mapping)) return std::nullopt;
   return mapping;
}

void ExternalFormatScan::write(json::IO& io) const {
   auto state = beginOperatorObject(io, *this);
   // One io method serves both directions and so cannot be const. When writing, it assigns no
   // member itself, which is what makes the cast acceptable in a const method.
   auto& self = const_cast<ExternalFormatScan&>(*this);
   self.io(io);
   self.ioFormatKeys(io);
   endOperatorObject(io, *this, state);
}

void ExternalFormatScan::read(json::IO& io) {
   io.expectObject();
   io.enterObject();
   // The header was read by the plan reader.
   for (const char* key : {"operator", "operatorId", "cardinality"}) io.noteKey(key);
   this->io(io);
   // The format's own keys follow the shared ones, as in write, and must be read before the object
   // is left.
   ioFormatKeys(io);
   io.leaveObject();
}

}
