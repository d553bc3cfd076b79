// The scan of binary COPY data: the engine's own binary format or the PostgreSQL one.
#pragma once

#include "cts/algebra/operator/ExternalFormatScan.hpp"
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
   OperatorKind getKind() const override { return OperatorKind::BinaryScan; }

   private:
   bool sameFormatData(const ExternalFormatScan& other) const override;
   // "nordabinary" and "options".
   void ioFormatKeys(json::IO& io) override;

   bool nordabinary = false;
   BinaryOptions options;
};

}
