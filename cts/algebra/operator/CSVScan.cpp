// Delimited-text scans: their options in equivalence and in plans.
#include "cts/algebra/operator/CSVScan.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/parser/ExternalFormatOptionsJSON.hpp"

namespace norda::algebra {

namespace {
// Supplies the delimited-text part of an external scan: a factory registered with PlanReader
// during static initialization, and the options as the one property that is compared and exchanged
// as JSON beyond what the base class handles. A scan built by the factory starts with default
// options, which ioFormatKeys then replaces.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::CSVScan, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<CSVScan>(reader); });
   return true;
}();
}

CSVScan::CSVScan(std::string externalTableName, std::vector<ValueColumn> values, ExternalTableStatistics statistics, std::vector<uint32_t> primaryKey,
                 std::unique_ptr<ExternalFormatSource> source, CSVOptions options)
   : ExternalFormatScan(std::move(externalTableName), std::move(values), std::move(statistics), std::move(primaryKey), std::move(source), nullptr),
     options(std::move(options)) {}

CSVScan::CSVScan(PlanReader&) {}

// The static cast relies on the caller passing a CSVScan; any other kind would be read through the
// wrong type.
bool CSVScan::sameFormatData(const ExternalFormatScan& other) const {
   auto& scan = static_cast<const CSVScan&>(other);
   return options == scan.options;
}

void CSVScan::ioFormatKeys(json::IO& io) {
   io.field("options", options);
}

}
