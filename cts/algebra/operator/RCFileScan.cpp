// RCFile and SequenceFile scans: their serialisation in equivalence and in plans.
#include "cts/algebra/operator/RCFileScan.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/PlanReader.hpp"

namespace norda::algebra {

namespace {
// Registers how a plan's RCFile scan is rebuilt, and adds to the external format scan the one
// property of its own, textserde, which decides equivalence and is written to and read from the
// JSON form.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::RCFileScan, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<RCFileScan>(reader); });
   return true;
}();
}

RCFileScan::RCFileScan(std::string externalTableName, std::vector<ValueColumn> values, ExternalTableStatistics statistics, std::vector<uint32_t> primaryKey,
                       std::unique_ptr<ExternalFormatSource> source, bool textserde)
   : ExternalFormatScan(std::move(externalTableName), std::move(values), std::move(statistics), std::move(primaryKey), std::move(source), nullptr),
     textserde(textserde) {}

// Leaves textserde at false; ioFormatKeys fills it in when the plan is read.
RCFileScan::RCFileScan(PlanReader&) {}

bool RCFileScan::sameFormatData(const ExternalFormatScan& other) const {
   // The cast is unchecked, so other must already be known to be an RCFileScan.
   auto& scan = static_cast<const RCFileScan&>(other);
   return textserde == scan.textserde;
}

void RCFileScan::ioFormatKeys(json::IO& io) {
   io.field("textserde", textserde);
}

}
