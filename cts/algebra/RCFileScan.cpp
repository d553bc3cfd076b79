// RCFile and SequenceFile scans: equivalence by their serialisation and the JSON form.
#include "cts/algebra/RCFileScan.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/PlanReader.hpp"

namespace norda::algebra {

namespace {
// The dynamic initialization of this constant runs the lambda, which enters the factory for this
// operator kind; the bool itself only gives the call a place to run.
const bool registered = [] {
   PlanReader::registerOperator(OperatorKind::RCFileScan, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<RCFileScan>(reader); });
   return true;
}();
}

RCFileScan::RCFileScan(std::string externalTableName, std::vector<ValueColumn> values, ExternalTableStatistics statistics, std::vector<uint32_t> primaryKey,
                       std::unique_ptr<ExternalFormatSource> source, bool textserde)
   : ExternalFormatScan(std::move(externalTableName), std::move(values), std::move(statistics), std::move(primaryKey), std::move(source), nullptr),
     textserde(textserde) {}

// Nothing is taken from the reader here: textserde keeps its default of false until read fills it
// in.
RCFileScan::RCFileScan(PlanReader&) {}

std::optional<IUMapping> RCFileScan::establishEquivalenceMapping(Operator& other, EquivalenceInfo&) const {
   if (!readsSameFile(other)) return std::nullopt;
   // The cast holds only for another RCFileScan, so the readsSameFile test has to come before it.
   auto& scan = static_cast<const RCFileScan&>(other);
   // The same bytes decoded by the other serialisation are different values, so the columns must
   // not be mapped.
   if (scan.textserde != textserde) return std::nullopt;
   return mapColumnsAndPredicates(scan);
}

void RCFileScan::read(json::IO& io) {
   readObject(io, [&] { io.field("textserde", textserde); });
}

void RCFileScan::write(json::IO& io) const {
   writeObject(io, [&] { io.field("textserde", textserde); });
}

}
