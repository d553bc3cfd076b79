// The construction of external-stream catalog entries.
#include "cts/infra/ExternalStream.hpp"

namespace norda {

ExternalStream::ExternalStream(SchemaObjectId id, OId oid, uint32_t owner, const std::string& name, uint32_t parent,
   const ExternalFormatOptions& options, const std::vector<Column>& columns, bool bounded, bool buffered,
   Scheduler& scheduler)
   : ScopedLatchableDroppableSchemaEntry(id, oid, owner, name, parent),
     statistics(std::make_unique<ExternalStreamStatistics>()), fileArrived(scheduler), options(options),
     columns(columns), bounded(bounded), buffered(buffered) {}

ExternalStream::~ExternalStream() = default;

}
