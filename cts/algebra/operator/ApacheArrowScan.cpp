// Apache Arrow scans: their options in equivalence and in plans.
#include "cts/algebra/operator/ApacheArrowScan.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/parser/ExternalFormatOptionsJSON.hpp"

namespace norda::algebra {

namespace {
// Ties the Arrow scan into plan reading and into the comparison of external scans. A registration
// run during static initialization lets PlanReader build the operator by its kind, starting from
// an empty scan. The shared scan data lives in ExternalFormatScan, and this class adds just its
// options to what is compared and to the JSON keys.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::ApacheArrowScan, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<ApacheArrowScan>(reader); });
   return true;
}();
}

ApacheArrowScan::ApacheArrowScan(std::string externalTableName, std::vector<ValueColumn> values, ExternalTableStatistics statistics, std::vector<uint32_t> primaryKey,
                                 std::unique_ptr<ExternalFormatSource> source, ApacheArrowOptions options)
   : ExternalFormatScan(std::move(externalTableName), std::move(values), std::move(statistics), std::move(primaryKey), std::move(source), nullptr),
     options(options) {}

ApacheArrowScan::ApacheArrowScan(PlanReader&) {}

// The cast is unchecked, so the caller must have made sure that the other scan is of this kind
// too.
bool ApacheArrowScan::sameFormatData(const ExternalFormatScan& other) const {
   auto& scan = static_cast<const ApacheArrowScan&>(other);
   return options == scan.options;
}

void ApacheArrowScan::ioFormatKeys(json::IO& io) {
   io.field("options", options);
}

}
