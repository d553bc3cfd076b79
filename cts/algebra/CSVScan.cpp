// Delimited-text scans: equivalence by their options and the JSON form.
#include "cts/algebra/CSVScan.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/parser/ExternalFormatOptionsJSON.hpp"

namespace norda::algebra {

namespace {
// The initializer runs the lambda during static initialization, which registers the factory for
// this operator kind; the returned true only gives the constant a value.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::CSVScan, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<CSVScan>(reader); });
   return true;
}();
}

CSVScan::CSVScan(std::string externalTableName, std::vector<ValueColumn> values, ExternalTableStatistics statistics, std::vector<uint32_t> primaryKey,
                 std::unique_ptr<ExternalFormatSource> source, CSVOptions options)
   : ExternalFormatScan(std::move(externalTableName), std::move(values), std::move(statistics), std::move(primaryKey), std::move(source), nullptr),
     options(std::move(options)) {}

// Leaves the options at their defaults; read fills them afterwards.
CSVScan::CSVScan(PlanReader&) {}

std::optional<IUMapping> CSVScan::establishEquivalenceMapping(Operator& other, EquivalenceInfo&) const {
   if (!readsSameFile(other)) return std::nullopt;
   // The cast is unchecked, so the test above must come first.
   auto& scan = static_cast<const CSVScan&>(other);
   // Different options can turn the same bytes into different values, so columns are mapped only
   // once the options compare equal.
   if (!(scan.options == options)) return std::nullopt;
   return mapColumnsAndPredicates(scan);
}

void CSVScan::read(json::IO& io) {
   readObject(io, [&] { io.field("options", options); });
}

void CSVScan::write(json::IO& io) const {
   writeObject(io, [&] { io.field("options", options); });
}

}
