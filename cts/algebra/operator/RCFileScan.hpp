// The scan of Hive RCFile and SequenceFile data.
#pragma once

#include "cts/algebra/operator/ExternalFormatScan.hpp"

namespace norda::algebra {

class PlanReader;

class RCFileScan final : public ExternalFormatScan {
   public:
   // textserde: the values are text-serialised (else binary-serialised).
   RCFileScan(std::string externalTableName, std::vector<ValueColumn> values, ExternalTableStatistics statistics, std::vector<uint32_t> primaryKey,
              std::unique_ptr<ExternalFormatSource> source, bool textserde);
   explicit RCFileScan(PlanReader& reader);

   bool isTextSerDe() const { return textserde; }
   OperatorKind getKind() const override { return OperatorKind::RCFileScan; }

   private:
   bool sameFormatData(const ExternalFormatScan& other) const override;
   // "textserde" (the format has no "options").
   void ioFormatKeys(json::IO& io) override;

   bool textserde = false;
};

}
