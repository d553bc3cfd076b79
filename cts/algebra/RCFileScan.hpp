// The scan of Hive RCFile and SequenceFile data.
#pragma once

#include "cts/algebra/ExternalFormatScan.hpp"

namespace norda::algebra {

class PlanReader;

class RCFileScan final : public ExternalFormatScan {
   public:
   // textserde: the values are text-serialised (else binary-serialised).
   RCFileScan(std::string externalTableName, std::vector<ValueColumn> values, ExternalTableStatistics statistics, std::vector<uint32_t> primaryKey,
              std::unique_ptr<ExternalFormatSource> source, bool textserde);
   explicit RCFileScan(PlanReader& reader);

   bool isTextSerDe() const { return textserde; }

   // The same file read with the same serialisation, values and predicates.
   std::optional<IUMapping> establishEquivalenceMapping(Operator& other, EquivalenceInfo& info) const override;
   OperatorKind getKind() const override { return OperatorKind::RCFileScan; }
   // The shared part, then "textserde"; the format has no "options".
   void read(json::IO& io) override;
   void write(json::IO& io) const override;

   private:
   bool textserde = false;
};

}
