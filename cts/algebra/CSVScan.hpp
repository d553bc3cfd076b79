// The scan of delimited text, for the csv, text and json formats.
#pragma once

#include "cts/algebra/ExternalFormatScan.hpp"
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

   // The same file read with equal options, values and predicates.
   std::optional<IUMapping> establishEquivalenceMapping(Operator& other, EquivalenceInfo& info) const override;
   OperatorKind getKind() const override { return OperatorKind::CSVScan; }
   // The shared part, then "options".
   void read(json::IO& io) override;
   void write(json::IO& io) const override;

   private:
   CSVOptions options;
};

}
