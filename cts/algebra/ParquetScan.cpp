// Parquet scans: equivalence by their options and the JSON form.
#include "cts/algebra/ParquetScan.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/parser/ExternalFormatOptionsJSON.hpp"

namespace norda::algebra {

namespace {
// Provides the plan operator that scans Parquet files, adding format options to what
// ExternalFormatScan already handles. Static initialization registers a factory with PlanReader;
// the factory builds an empty scan, which read then fills. The base class reads and writes the
// common members and calls back for the options.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::ParquetScan, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<ParquetScan>(reader); });
   return true;
}();
}

ParquetScan::ParquetScan(std::string externalTableName, std::vector<ValueColumn> values, ExternalTableStatistics statistics, std::vector<uint32_t> primaryKey,
                         std::unique_ptr<ExternalFormatSource> source, ParquetOptions options, std::shared_ptr<void> sharedHandle)
   : ExternalFormatScan(std::move(externalTableName), std::move(values), std::move(statistics), std::move(primaryKey), std::move(source), std::move(sharedHandle)),
     options(options) {}

ParquetScan::ParquetScan(PlanReader&) {}

std::optional<IUMapping> ParquetScan::establishEquivalenceMapping(Operator& other, EquivalenceInfo&) const {
   if (!readsSameFile(other)) return std::nullopt;
   // Reached only once readsSameFile has accepted the other operator, as the cast itself checks
   // nothing. Differing options then rule out a mapping even for the same file.
   auto& scan = static_cast<const ParquetScan&>(other);
   if (!(scan.options == options)) return std::nullopt;
   return mapColumnsAndPredicates(scan);
}

void ParquetScan::read(json::IO& io) {
   readObject(io, [&] { io.field("options", options); });
}

void ParquetScan::write(json::IO& io) const {
   writeObject(io, [&] { io.field("options", options); });
}

}
