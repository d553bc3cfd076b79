// Parquet scans: their options in equivalence and in plans.
#include "cts/algebra/operator/ParquetScan.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/parser/ExternalFormatOptionsJSON.hpp"

namespace norda::algebra {

namespace {
// Registration happens during static initialisation, so the kind can be looked up once a plan is
// read.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::ParquetScan, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<ParquetScan>(reader); });
   return true;
}();
}

ParquetScan::ParquetScan(std::string externalTableName, std::vector<ValueColumn> values, ExternalTableStatistics statistics, std::vector<uint32_t> primaryKey,
                         std::unique_ptr<ExternalFormatSource> source, ParquetOptions options, std::shared_ptr<void> sharedHandle)
   : ExternalFormatScan(std::move(externalTableName), std::move(values), std::move(statistics), std::move(primaryKey), std::move(source), std::move(sharedHandle)),
     options(options) {}

// The options keep their default state until ioFormatKeys() reads them.
ParquetScan::ParquetScan(PlanReader&) {}

bool ParquetScan::sameFormatData(const ExternalFormatScan& other) const {
   // The cast is unchecked: the caller must already have established that the other scan is a
   // ParquetScan too.
   auto& scan = static_cast<const ParquetScan&>(other);
   return options == scan.options;
}

void ParquetScan::ioFormatKeys(json::IO& io) {
   // The same field call serves reading and writing, so the key cannot differ between the two
   // directions.
   io.field("options", options);
}

}
