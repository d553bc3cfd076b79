// The scan of one table of an extract file. Beyond the other formats it may evaluate a predicate
// over one column once per distinct value ("lambda" restrictions) and may read only the domain
// of its single column.
#pragma once

#include "cts/algebra/operator/ExternalFormatScan.hpp"
#include "cts/parser/ExternalFormatOptions.hpp"
#include "rts/operator/RVXScan.hpp"

namespace norda::algebra {

extern Setting<bool> optimizeRVXLambdaRestriction; // optimize_rvx_lambda_restriction
extern Setting<bool> rvxScanOnceDefault; // rvx_scan_once_default

class PlanReader;

// What the run-time scan needs of the options: the table and the range of its rows.
norda::RVXScan::Options runtimeOptionsOf(const RVXOptions& options);

class RVXScan final : public ExternalFormatScan {
   public:
   // The handle (an external table's connection, or empty) lives as long as the scan. Lambda
   // restrictions are allowed as optimize_rvx_lambda_restriction says now.
   RVXScan(std::string externalTableName, std::vector<ValueColumn> values, ExternalTableStatistics statistics, std::vector<uint32_t> primaryKey,
           std::unique_ptr<ExternalFormatSource> source, RVXOptions options, std::shared_ptr<void> sharedHandle);
   // The reading constructor: zeroed options and no lambda restrictions, ever.
   explicit RVXScan(PlanReader& reader);

   const RVXOptions& getOptions() const { return options; }
   bool getMightScanDomain() const { return mightScanDomain; }

   // In the physical pass decides whether the domain may be read instead of the rows; then the
   // scan's optimisation, with lambda restrictions only where they are cheaper.
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override;
   // Whether evaluating the predicate once per distinct value of its one column, with a lookup per
   // row, costs less than evaluating it on every row.
   bool paysAsLambdaRestriction(const Expression& predicate) const;
   OperatorKind getKind() const override { return OperatorKind::RVXScan; }

   private:
   // The scan's code evaluates them on the column values the run time reads.
   bool compilesLambdaRestrictions() const override { return true; }
   // Equal options (scanOnce aside) and the same domain choice.
   bool sameFormatData(const ExternalFormatScan& other) const override;
   // "options", then "mightScanDomain" (false when absent).
   void ioFormatKeys(json::IO& io) override;

   RVXOptions options;
   bool mightScanDomain = false;
};

}
