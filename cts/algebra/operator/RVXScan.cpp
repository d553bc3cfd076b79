// Extract-file scans: equivalence, the domain choice, the cost test of lambda restrictions and
// the JSON form.
#include "cts/algebra/operator/RVXScan.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/cost/ExpressionCost.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/cost/MemoryAccessCost.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/operator/TableScan.hpp"
#include "cts/parser/ExternalFormatOptionsJSON.hpp"
#include "infra/util/Setting.hpp"

#include <algorithm>

namespace norda::algebra {

// Adds to the external format scan the row range of an extract, the choice to read only a column's
// domain, and lambda restrictions. A newly built scan gets its options from the caller and its
// lambda flag from the setting, while a scan read from a plan gets options and domain choice
// through ioFormatKeys. During optimisation the physical pass settles mightScanDomain first, then
// optimizeRestrictions runs with paysAsLambdaRestriction as its cost test.
Setting<bool> optimizeRVXLambdaRestriction(SettingOptions::Public | SettingOptions::Mutable, "optimize_rvx_lambda_restriction",
                                           "Pushdown expressions as lambda restriction in RVXScan", true);
Setting<bool> rvxScanOnceDefault(SettingOptions::Public, "rvx_scan_once_default",
                                 "An optimization hint for the RVXScan. If set, we eagerly release the scanned memory from our working set as soon as "
                                 "possible. This is currently a no-op on Posix systems.",
                                 false);

namespace {

const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::RVXScan, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<RVXScan>(reader); });
   return true;
}();

constexpr int64_t noLimit = -1;

}

// Copies field by field, so an option added to both structures reaches the run time only if it is
// also added here.
norda::RVXScan::Options runtimeOptionsOf(const RVXOptions& options) {
   norda::RVXScan::Options converted;
   converted.schema = options.schema;
   converted.table = options.table;
   converted.offset = options.offset;
   converted.limit = options.limit;
   converted.omitNumberOfRecords = options.omitNumberOfRecords;
   converted.scanOnce = options.scanOnce;
   return converted;
}

RVXScan::RVXScan(std::string externalTableName, std::vector<ValueColumn> values, ExternalTableStatistics statistics, std::vector<uint32_t> primaryKey,
                 std::unique_ptr<ExternalFormatSource> source, RVXOptions options, std::shared_ptr<void> sharedHandle)
   : ExternalFormatScan(std::move(externalTableName), std::move(values), std::move(statistics), std::move(primaryKey), std::move(source), std::move(sharedHandle)),
     options(std::move(options)) {
   if (optimizeRVXLambdaRestriction.get()) flags |= allowsLambdaRestrictionsFlag;
}

RVXScan::RVXScan(PlanReader&) {}

bool RVXScan::sameFormatData(const ExternalFormatScan& other) const {
   auto& scan = static_cast<const RVXScan&>(other);
   // A domain scan can return fewer rows than a row scan, so scans that differ in that choice
   // cannot stand in for each other.
   return options == scan.options && mightScanDomain == scan.mightScanDomain;
}

void RVXScan::optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) {
   if (pass == OptimizerPass::ChoosePhysical) {
      // A column that nobody reads has a null IU and does not count.
      auto needed = std::count_if(values.begin(), values.end(), [](const ValueColumn& column) { return column.iu != nullptr; });
      bool volatileResidual = std::any_of(residuals.begin(), residuals.end(), [](auto& residual) { return residual->isVolatile(); });
      // The domain holds each value once, so the consumer must ignore duplicates. Offset and limit
      // count rows, and a volatile residual may answer differently for each row, so either one
      // rules the domain out.
      mightScanDomain = optimizeDomainQueries.get() && needed == 1 && context.duplicateInsensitive && !volatileResidual && options.offset == 0 &&
                        options.limit == noLimit;
   }
   // May replace this scan in its slot: nothing follows.
   optimizeRestrictions(pass, slot, context, [this](const Expression& predicate) { return paysAsLambdaRestriction(predicate); });
}

bool RVXScan::paysAsLambdaRestriction(const Expression& predicate) const {
   const std::optional<double> count = distinctCountOfOnlyColumn(predicate);
   if (!count) return false;
   auto distinct = static_cast<uint64_t>(*count);
   // An estimate below one, such as 0.5, truncates to zero and is refused here.
   if (distinct == 0) return false;
   double lookup = lookupAccessCost(distinct).randomAccessCost;
   double cost = estimateExpressionCost(predicate);
   double rows = cardinality;
   // With cost 10, lookup 2 and 1000 rows, 100 distinct values give 10000 > 2000 + 1000, so the
   // lambda pays. At the same lookup cost, 900 distinct values give 10000 against 11000, and it
   // does not.
   return cost * rows > rows * lookup + static_cast<double>(distinct) * cost;
}

void RVXScan::ioFormatKeys(json::IO& io) {
   io.field("options", options);
   // The key is optional, so the reset keeps an earlier value from surviving when the plan lacks
   // it.
   if (io.isReading()) mightScanDomain = false;
   io.field("mightScanDomain", mightScanDomain, json::Optional);
}

}
