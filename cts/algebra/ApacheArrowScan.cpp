// Apache Arrow scans: equivalence by their options and the JSON form.
#include "cts/algebra/ApacheArrowScan.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/parser/ExternalFormatOptionsJSON.hpp"

namespace norda::algebra {

namespace {
// Registers, during static initialisation, a factory that lets a plan reader create an empty Arrow
// scan, whose state then comes from read. Equivalence goes from the shared file test through the
// options to the mapping of columns and predicates, and a mismatch in the first two ends it
// without a mapping. The JSON form puts the options into the object shared by external format
// scans.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::ApacheArrowScan,
                                [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<ApacheArrowScan>(reader); });
   return true;
}();
}

ApacheArrowScan::ApacheArrowScan(std::string externalTableName, std::vector<ValueColumn> values, ExternalTableStatistics statistics,
                                 std::vector<uint32_t> primaryKey, std::unique_ptr<ExternalFormatSource> source, ApacheArrowOptions options)
   : ExternalFormatScan(std::move(externalTableName), std::move(values), std::move(statistics), std::move(primaryKey), std::move(source), nullptr),
     options(options) {}

ApacheArrowScan::ApacheArrowScan(PlanReader&) {}

std::optional<IUMapping> ApacheArrowScan::establishEquivalenceMapping(Operator& other, EquivalenceInfo&) const {
   if (!readsSameFile(other)) return std::nullopt;
   // The cast is unchecked, so an operator of any other kind must already have failed
   // readsSameFile.
   auto& scan = static_cast<const ApacheArrowScan&>(other);
   if (!(scan.options == options)) return std::nullopt;
   return mapColumnsAndPredicates(scan);
}

void ApacheArrowScan::read(json::IO& io) {
   readObject(io, [&] { io.field("options", options); });
}

void ApacheArrowScan::write(json::IO& io) const {
   writeObject(io, [&] { io.field("options", options); });
}

}
