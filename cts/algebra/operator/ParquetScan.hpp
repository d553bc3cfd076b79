// The scan of Parquet files. Plans holding one are built, optimised, written and read; compiling
// them is refused by the code generator.
#pragma once

#include "cts/algebra/operator/ExternalFormatScan.hpp"
#include "cts/parser/ExternalFormatOptions.hpp"

namespace norda::algebra {

class PlanReader;

class ParquetScan final : public ExternalFormatScan {
   public:
   // The handle is kept, and released, with the scan.
   ParquetScan(std::string externalTableName, std::vector<ValueColumn> values, ExternalTableStatistics statistics, std::vector<uint32_t> primaryKey,
               std::unique_ptr<ExternalFormatSource> source, ParquetOptions options, std::shared_ptr<void> sharedHandle);
   explicit ParquetScan(PlanReader& reader);

   const ParquetOptions& getOptions() const { return options; }
   OperatorKind getKind() const override { return OperatorKind::ParquetScan; }

   private:
   bool sameFormatData(const ExternalFormatScan& other) const override;
   // "options".
   void ioFormatKeys(json::IO& io) override;

   ParquetOptions options;
};

}
