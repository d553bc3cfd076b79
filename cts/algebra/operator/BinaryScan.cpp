// Binary COPY scans: their format and options in equivalence and in plans.
#include "cts/algebra/operator/BinaryScan.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/parser/ExternalFormatOptionsJSON.hpp"

namespace norda::algebra {

namespace {
// Adds the binary format's two properties, the format flag and the options, to the general
// external scan. Static initialization registers a factory with PlanReader, so a plan naming this
// kind gets an empty scan whose keys are read afterwards. Comparison and JSON form must cover the
// same two members, or scans that differ could pass as equal or lose a setting in a written plan.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::BinaryScan, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<BinaryScan>(reader); });
   return true;
}();
}

BinaryScan::BinaryScan(std::string externalTableName, std::vector<ValueColumn> values, ExternalTableStatistics statistics, std::vector<uint32_t> primaryKey,
                       std::unique_ptr<ExternalFormatSource> source, bool nordabinary, BinaryOptions options)
   : ExternalFormatScan(std::move(externalTableName), std::move(values), std::move(statistics), std::move(primaryKey), std::move(source), nullptr),
     nordabinary(nordabinary), options(options) {}

BinaryScan::BinaryScan(PlanReader&) {}

// Requires another BinaryScan, as the cast does not check. Equal options do not suffice: the flag
// selects a different data format.
bool BinaryScan::sameFormatData(const ExternalFormatScan& other) const {
   auto& scan = static_cast<const BinaryScan&>(other);
   return nordabinary == scan.nordabinary && options == scan.options;
}

void BinaryScan::ioFormatKeys(json::IO& io) {
   io.field("nordabinary", nordabinary);
   io.field("options", options);
}

}
