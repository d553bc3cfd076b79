// The scan of delimited text, for the csv, text and json formats.
#pragma once

#include "cts/algebra/operator/ExternalFormatScan.hpp"
#include "cts/parser/ExternalFormatOptions.hpp"

namespace norda::algebra {

class PlanReader;

class CSVScan final : public ExternalFormatScan {
   public:
   CSVScan(std::string externalTableName, std::vector<ValueColumn> values, ExternalTableStatistics statistics, std::vector<uint32_t> primaryKey,
           std::unique_ptr<ExternalFormatSource> source, CSVOptions options);
   // The reading constructor: the options' reading defaults.
   explicit CSVScan(PlanReader& reader);

   const CSVOptions& getOptions() const { return options; }
   OperatorKind getKind() const override { return OperatorKind::CSVScan; }

   private:
   bool sameFormatData(const ExternalFormatScan& other) const override;
   // "options".
   void ioFormatKeys(json::IO& io) override;

   CSVOptions options;
};

}
