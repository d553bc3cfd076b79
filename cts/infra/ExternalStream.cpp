// The construction of external-stream catalog entries and the operations of their producers and
// consumers.
#include "cts/infra/ExternalStream.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/DatabaseRegistrySettings.hpp"

#include <optional>
#include <string_view>

namespace norda {

// Creates the statistics record and the condition variable, which the default constructor leaves
// null; getStatistics, pushFile, requestFile and close dereference them without a test.
ExternalStream::ExternalStream(SchemaObjectId id, OId oid, uint32_t owner, const std::string& name, uint32_t parent,
   const ExternalFormatOptions& options, const std::vector<Column>& columns, bool bounded, bool buffered,
   Scheduler& scheduler)
   : ScopedLatchableDroppableSchemaEntry(id, oid, owner, name, parent),
     statistics(std::make_unique<ExternalTableStatistics>()), fileArrived(std::make_unique<FileArrived>(scheduler)),
     options(options), columns(columns), bounded(bounded), buffered(buffered) {}

// Takes neither stream's mutex, so the caller must have both streams to itself. Flags and the byte
// count are plain copies: the moved-from stream keeps its old values there while its pointers
// become null.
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
   // The returned copy is made before the guard is destroyed, so it cannot mix two records while
   // setStatistics swaps them.
   std::lock_guard lock(mutex);
   return *statistics;
}

// The replacement must not be null, because getStatistics dereferences whatever is stored here.
void ExternalStream::setStatistics(std::unique_ptr<ExternalTableStatistics> replacement) {
   {
      std::lock_guard lock(mutex);
      // The swap leaves the old record in the parameter, which outlives the inner block, so
      // freeing it does not lengthen the time the mutex is held.
      statistics.swap(replacement);
   }
}

namespace {

constexpr const char* modulePath = "cts/infra/Schema";

[[noreturn]] void fail(Sqlstate state, LocalizedString&& message) { throw RuntimeException(state, std::move(message)); }

// The trace record of one operation while log_external_streams is on: its entries in the order
// written, then the operation's duration, also when the operation fails.
class StreamRecord {
   public:
   // Each record opens with the stream's id and name. An untimed record leaves the timer empty and
   // so ends without a duration.
   StreamRecord(const char* key, const ExternalStream& stream, bool timed = true) : log(logExternalStreams.get(), logging::Level::trace, key) {
      if (timed) timer.emplace(log);
      entry("id", uint64_t{stream.id});
      entry("name", std::string_view(stream.name));
   }

   // Callers brace sizes to uint64_t to match this overload exactly. Another integer type converts
   // to uint64_t and to bool equally well, which would make the call ambiguous.
   void entry(const char* key, uint64_t value) {
      if (!log.active) return;
      log.writer().objectEntry(key);
      log.writer().uintValue(value);
   }
   void entry(const char* key, bool value) {
      if (!log.active) return;
      log.writer().objectEntry(key);
      log.writer().boolValue(value);
   }
   // Without this overload a string literal would pick the bool one, since pointer to bool is a
   // standard conversion and ranks before the conversion to string_view; the entry would then read
   // true.
   void entry(const char* key, const char* value) { entry(key, std::string_view(value)); }
   void entry(const char* key, std::string_view value) {
      if (!log.active) return;
      log.writer().objectEntry(key);
      log.writer().stringValue(value);
   }

   private:
   logging::Log log;
   // Destroyed first: the duration is the record's last entry.
   std::optional<logging::LogTimer> timer;
};

}

void ExternalStream::claim() {
   // Test and set of claimed happen under one hold of the mutex, so of two queries claiming at the
   // same time one succeeds and the other fails.
   std::lock_guard lock(mutex);
   // Declared after the lock and therefore destroyed before it: the record is finished while the
   // mutex is still held. The other operations use the same order.
   StreamRecord record("ext-stream-claim", *this);
   record.entry("closed", closed);
   record.entry("num-files", uint64_t{files.size()});
   record.entry("file-size", totalFileSize);
   // The one flag covers both errors. On a buffered stream it means that a query holds the stream
   // now, as unclaim clears it; on an unbuffered one it means that some query has ever claimed it.
   if (claimed) {
      record.entry("error", buffered ? "consumed-more-than-once-at-a-time" : "already-consumed");
      if (buffered) fail(makeSqlstate("55006"), LocalizedString(modulePath, "external stream {0} can only be claimed by one query at once", name));
      fail(makeSqlstate("55006"), LocalizedString(modulePath, "external stream {0} can only be consumed once", name));
   }
   claimed = true;
}

void ExternalStream::unclaim() {
   std::lock_guard lock(mutex);
   StreamRecord record("ext-stream-unclaim", *this);
   record.entry("closed", closed);
   record.entry("num-files", uint64_t{files.size()});
   record.entry("file-size", totalFileSize);
   // Does not check that the stream was claimed; for an unclaimed stream the call changes nothing.
   if (buffered) claimed = false;
   record.entry("claimed", claimed);
}

void ExternalStream::pushFile(File&& file) {
   std::unique_lock lock(mutex);
   StreamRecord record("ext-stream-pushfile", *this);
   record.entry("claimed", claimed);
   record.entry("closed", closed);
   record.entry("num-files-before", uint64_t{files.size()});
   record.entry("file-size-before", totalFileSize);
   if (closed) {
      record.entry("error", "stream-closed");
      fail(makeSqlstate("55000"), LocalizedString(modulePath, "cannot add a file to the closed external stream {0}", name));
   }
   // Read before the move below, after which the parameter no longer stands for the file.
   uint64_t size = file.getSize();
   record.entry("pushed-file-size", size);
   // Tests the total before this file is added, so the last accepted file may carry it past the
   // limit. With a limit of 100 and a total of 90, a file of 50 is taken and makes 140; the next
   // push is refused.
   if (bounded && totalFileSize >= streamFileSizeLimit.get()) {
      record.entry("error", "exceeds-limit");
      fail(makeSqlstate("53400"), LocalizedString(modulePath, "The bounded stream '{0}' exceeds the `stream_file_size_limit` configuration limit of {1} bytes.",
                                    name, std::to_string(streamFileSizeLimit.get())));
   }
   files.push_back(std::make_unique<File>(std::move(file)));
   totalFileSize += size;
   // Files and total are updated before the wake-up, so a waiter in requestFile that tests again
   // finds the new file.
   fileArrived->notifyAll(lock);
}

File* ExternalStream::requestFile(uint64_t index) {
   std::unique_lock lock(mutex);
   // Lives across the wait, so its duration includes the time spent waiting for a producer.
   StreamRecord end("ext-stream-requestfile-end", *this);
   {
      // The inner block ends this record before the wait starts, so the log shows a request that
      // is still blocked. It is untimed because the outer record measures the request.
      StreamRecord begin("ext-stream-requestfile-begin", *this, false);
      begin.entry("closed", closed);
      begin.entry("num-files", uint64_t{files.size()});
      begin.entry("file-size", totalFileSize);
      begin.entry("file-index", index);
   }
   // The list never shrinks, as releaseFile only empties slots, so an index that has arrived stays
   // arrived.
   auto arrived = [&] { return closed || index < files.size(); };
   // A task's wait may come back before the file did: the test is repeated.
   while (!arrived()) fileArrived->wait(lock, arrived, [] {});
   end.entry("closed", closed);
   end.entry("num-files", uint64_t{files.size()});
   end.entry("file-size", totalFileSize);
   end.entry("file-index", index);
   // The index is tested before the end is reported, so files pushed before the close are still
   // delivered. With three files and a closed stream, index 2 gives the last file and index 3
   // gives null.
   if (index < files.size()) return files[index].get();
   end.entry("end-of-stream", true);
   return nullptr;
}

void ExternalStream::releaseFile(uint64_t index) {
   std::lock_guard lock(mutex);
   StreamRecord record("ext-stream-releasefile", *this);
   record.entry("closed", closed);
   record.entry("num-files", uint64_t{files.size()});
   record.entry("file-size-before", totalFileSize);
   record.entry("file-index", index);
   // An emptied slot marks an earlier release. Buffered streams never empty a slot, so there only
   // an index past the list fails.
   if (index >= files.size() || !files[index]) RuntimeException::throwAssertionFailed("an external stream's file was released twice");
   if (buffered) {
      record.entry("released", false);
      // Rewinds for the next query that claims the stream; the file still counts in totalFileSize.
      files[index]->seek(0);
      return;
   }
   // Must be read before the reset destroys the file. Lowering the total can let a bounded stream
   // accept pushes again: with a limit of 100, releasing 50 of 120 leaves 70.
   uint64_t size = files[index]->getSize();
   record.entry("released-file-size", size);
   record.entry("released", true);
   totalFileSize -= size;
   // The slot stays as a null pointer instead of being erased, since erasing would shift the
   // indexes of the files after it.
   files[index].reset();
}

void ExternalStream::close() {
   std::unique_lock lock(mutex);
   StreamRecord record("ext-stream-close", *this);
   record.entry("claimed", claimed);
   record.entry("num-files", uint64_t{files.size()});
   record.entry("file-size", totalFileSize);
   if (closed) {
      record.entry("error", "already-closed");
      fail(makeSqlstate("55000"), LocalizedString(modulePath, "external stream {0} is already closed", name));
   }
   // Set before the wake-up, so that consumers waiting for an index that will not come see the
   // close and get null.
   closed = true;
   fileArrived->notifyAll(lock);
}

}
