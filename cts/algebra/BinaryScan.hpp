// The scan of binary COPY data: the engine's own binary format or the PostgreSQL one.
#pragma once

#include "cts/algebra/ExternalFormatScan.hpp"
#include "cts/parser/ExternalFormatOptions.hpp"

namespace norda::algebra {

class PlanReader;

class BinaryScan final : public ExternalFormatScan {
   public:
   // nordabinary: the engine's own format (else the PostgreSQL one).
   BinaryScan(std::string externalTableName, std::vector<ValueColumn> values, ExternalTableStatistics statistics, std::vector<uint32_t> primaryKey,
              std::unique_ptr<ExternalFormatSource> source, bool nordabinary, BinaryOptions options);
   explicit BinaryScan(PlanReader& reader);

   bool isNordaBinary() const { return nordabinary; }
   const BinaryOptions& getOptions() const { return options; }

   // The same file read in the same format with equal options, values and predicates.
   std::optional<IUMapping> establishEquivalenceMapping(Operator& other, EquivalenceInfo& info) const override;
   OperatorKind getKind() const override { return OperatorKind::BinaryScan; }
   // The shared part, then "nordabinary" and "options".
   void read(json::IO& io) override;
   void write(json::IO& io) const override;

   private:
   bool nordabinary = false;
   BinaryOptions options;
};

}
