// The construction of external-stream catalog entries.
#include "cts/infra/ExternalStream.hpp"

namespace norda {

ExternalStream::ExternalStream(SchemaObjectId id, OId oid, uint32_t owner, const std::string& name, uint32_t parent,
   const ExternalFormatOptions& options, const std::vector<Column>& columns, bool bounded, bool buffered,
   Scheduler& scheduler)
   : ScopedLatchableDroppableSchemaEntry(id, oid, owner, name, parent),
     statistics(std::make_unique<ExternalTableStatistics>()), fileArrived(std::make_unique<FileArrived>(scheduler)),
     options(options), columns(columns), bounded(bounded), buffered(buffered) {}

ExternalStream& ExternalStream::operator=(ExternalStream&& other) noexcept {
   ScopedLatchableDroppableSchemaEntry::operator=(std::move(other));
   statistics = std::move(other.statistics);
   fileArrived = std::move(other.fileArrived);
   options = std::move(other.options);
   columns = std::move(other.columns);
   files = std::move(other.files);
   claimed = other.claimed;
   closed = other.closed;
   bounded = other.bounded;
   buffered = other.buffered;
   totalFileSize = other.totalFileSize;
   return *this;
}

ExternalStream::~ExternalStream() = default;

ExternalTableStatistics ExternalStream::getStatistics() {
   std::lock_guard lock(mutex);
   return *statistics;
}

void ExternalStream::setStatistics(std::unique_ptr<ExternalTableStatistics> replacement) {
   {
      std::lock_guard lock(mutex);
      statistics.swap(replacement);
   }
}

}
