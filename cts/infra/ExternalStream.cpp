// The construction of external-stream catalog entries and the operations of their producers and
// consumers.
#include "cts/infra/ExternalStream.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/DatabaseRegistrySettings.hpp"

namespace norda {

ExternalStream::ExternalStream(SchemaObjectId id, OId oid, uint32_t owner, const std::string& name, uint32_t parent,
   const ExternalFormatOptions& options, const std::vector<Column>& columns, bool bounded, bool buffered,
   Scheduler& scheduler)
   : ScopedLatchableDroppableSchemaEntry(id, oid, owner, name, parent),
     statistics(std::make_unique<ExternalStreamStatistics>()), fileArrived(std::make_unique<FileArrived>(scheduler)),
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

namespace {

constexpr const char* modulePath = "cts/infra/Schema";

[[noreturn]] void fail(Sqlstate state, LocalizedString&& message) { throw RuntimeException(state, std::move(message)); }

}

void ExternalStream::claim() {
   std::lock_guard lock(mutex);
   if (claimed) {
      if (buffered) fail(makeSqlstate("55006"), LocalizedString(modulePath, "external stream {0} can only be claimed by one query at once", name));
      fail(makeSqlstate("55006"), LocalizedString(modulePath, "external stream {0} can only be consumed once", name));
   }
   claimed = true;
}

void ExternalStream::unclaim() {
   std::lock_guard lock(mutex);
   if (buffered) claimed = false;
}

void ExternalStream::pushFile(File&& file) {
   std::unique_lock lock(mutex);
   if (closed) fail(makeSqlstate("55000"), LocalizedString(modulePath, "cannot add a file to the closed external stream {0}", name));
   uint64_t size = file.getSize();
   if (bounded && totalFileSize >= streamFileSizeLimit.get())
      fail(makeSqlstate("53400"), LocalizedString(modulePath, "The bounded stream '{0}' exceeds the `stream_file_size_limit` configuration limit of {1} bytes.",
                                    name, std::to_string(streamFileSizeLimit.get())));
   files.push_back(std::make_unique<File>(std::move(file)));
   totalFileSize += size;
   fileArrived->notifyAll(lock);
}

File* ExternalStream::requestFile(uint64_t index) {
   std::unique_lock lock(mutex);
   auto arrived = [&] { return closed || index < files.size(); };
   // A task's wait may come back before the file did: the test is repeated.
   while (!arrived()) fileArrived->wait(lock, arrived, [] {});
   return index < files.size() ? files[index].get() : nullptr;
}

void ExternalStream::releaseFile(uint64_t index) {
   std::lock_guard lock(mutex);
   if (index >= files.size() || !files[index]) RuntimeException::throwAssertionFailed("an external stream's file was released twice");
   if (buffered) {
      files[index]->seek(0);
      return;
   }
   totalFileSize -= files[index]->getSize();
   files[index].reset();
}

void ExternalStream::close() {
   std::unique_lock lock(mutex);
   if (closed) fail(makeSqlstate("55000"), LocalizedString(modulePath, "external stream {0} is already closed", name));
   closed = true;
   fileArrived->notifyAll(lock);
}

}
