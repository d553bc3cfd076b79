// Binary COPY scans: equivalence by their format and options, and the JSON form.
#include "cts/algebra/BinaryScan.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/parser/ExternalFormatOptionsJSON.hpp"

namespace norda::algebra {

namespace {
// Adds the binary COPY scan to the operators a plan reader can create, through a factory that runs
// the empty reading constructor. Two scans are equivalent when they read the same file, agree in
// the format flag and the options, and their columns and predicates map. In JSON the flag and the
// options travel inside the shared object, and read and write list them alike.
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

std::optional<IUMapping> BinaryScan::establishEquivalenceMapping(Operator& other, EquivalenceInfo&) const {
   if (!readsSameFile(other)) return std::nullopt;
   auto& scan = static_cast<const BinaryScan&>(other);
   // Equal options are not enough, because the flag selects a different format for the same file.
   if (scan.nordabinary != nordabinary || !(scan.options == options)) return std::nullopt;
   return mapColumnsAndPredicates(scan);
}

void BinaryScan::read(json::IO& io) {
   readObject(io, [&] {
      io.field("nordabinary", nordabinary);
      io.field("options", options);
   });
}

void BinaryScan::write(json::IO& io) const {
   writeObject(io, [&] {
      io.field("nordabinary", nordabinary);
      io.field("options", options);
   });
}

}
