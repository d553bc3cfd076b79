// The scan of Apache Arrow IPC files.
#pragma once

#include "cts/algebra/operator/ExternalFormatScan.hpp"
#include "cts/parser/ExternalFormatOptions.hpp"

namespace norda::algebra {

// Declares a scan that extends the general external-format scan by one set of Arrow options. The
// base class holds the table, columns and source, and the private overrides supply what is
// specific to the format when scans are compared or passed through JSON.
class PlanReader;

class ApacheArrowScan final : public ExternalFormatScan {
   public:
   ApacheArrowScan(std::string externalTableName, std::vector<ValueColumn> values, ExternalTableStatistics statistics, std::vector<uint32_t> primaryKey,
                   std::unique_ptr<ExternalFormatSource> source, ApacheArrowOptions options);
   // Takes nothing from the reader itself; the options keep their defaults until ioFormatKeys
   // fills them.
   explicit ApacheArrowScan(PlanReader& reader);

   const ApacheArrowOptions& getOptions() const { return options; }
   OperatorKind getKind() const override { return OperatorKind::ApacheArrowScan; }

   private:
   bool sameFormatData(const ExternalFormatScan& other) const override;
   // "options".
   void ioFormatKeys(json::IO& io) override;

   ApacheArrowOptions options;
};

}
