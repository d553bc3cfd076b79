// The scan of Apache Arrow IPC files.
#pragma once

#include "cts/algebra/ExternalFormatScan.hpp"
#include "cts/parser/ExternalFormatOptions.hpp"

namespace norda::algebra {

class PlanReader;

class ApacheArrowScan final : public ExternalFormatScan {
   public:
   ApacheArrowScan(std::string externalTableName, std::vector<ValueColumn> values, ExternalTableStatistics statistics, std::vector<uint32_t> primaryKey,
                   std::unique_ptr<ExternalFormatSource> source, ApacheArrowOptions options);
   explicit ApacheArrowScan(PlanReader& reader);

   const ApacheArrowOptions& getOptions() const { return options; }

   // The same file read with equal options, values and predicates.
   std::optional<IUMapping> establishEquivalenceMapping(Operator& other, EquivalenceInfo& info) const override;
   OperatorKind getKind() const override { return OperatorKind::ApacheArrowScan; }
   // The shared part, then "options".
   void read(json::IO& io) override;
   void write(json::IO& io) const override;

   private:
   ApacheArrowOptions options;
};

}
