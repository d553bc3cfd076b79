// A named external stream of a catalog: files of an external format pushed into it one after
// another and read by the query that claims it.
#pragma once

#include "cts/infra/Column.hpp"
#include "cts/optimizer/ExternalTableStatistics.hpp"
#include "cts/parser/ExternalFormatOptions.hpp"
#include "cts/infra/SchemaEntry.hpp"
#include "infra/osdep/File.hpp"
#include "infra/parallel/SchedulerCV.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace norda {

class ExternalStream : public ScopedLatchableDroppableSchemaEntry {
   public:
   using FileArrived = SchedulerCVBase<SchedulerCVRunMorselToCompletion>;

   // The blank stream of a new or dropped catalog slot: no condition variable, no statistics.
   ExternalStream() noexcept = default;
   // Dropped and unstamped until its catalog publishes it; no files, neither claimed nor closed.
   // fileArrived waits on the scheduler's workers.
   ExternalStream(SchemaObjectId id, OId oid, uint32_t owner, const std::string& name, uint32_t parent,
      const ExternalFormatOptions& options, const std::vector<Column>& columns, bool bounded, bool buffered,
      Scheduler& scheduler);
   // Moves every field but the latch and the mutex, as a catalog slot takes a new stream.
   ExternalStream& operator=(ExternalStream&& other) noexcept;
   ~ExternalStream() override;

   // The operations of producers and consumers, each under mutex; the caller holds the entry
   // latched shared. A failed operation leaves the stream as it was.
   // A consumer starts: 55006 when one holds the stream already or, unbuffered, had it before.
   void claim();
   // The consumer ends; an unbuffered stream stays claimed, so that it is consumed once only.
   void unclaim();
   // Appends the file, taking its handle: 55000 for a closed stream, 53400 for a bounded one whose
   // files reach stream_file_size_limit already (the caller then keeps its file).
   void pushFile(File&& file);
   // The file of the index, still the stream's, once it has been pushed; null when the stream is
   // closed without it. Waits for a push or the close.
   File* requestFile(uint64_t index);
   // The consumer is done with the file of the index: a buffered stream keeps it (at its start),
   // an unbuffered one closes it and empties its slot.
   void releaseFile(uint64_t index);
   // No more files come: 55000 when the stream is closed already.
   void close();

   // A copy of the statistics, read under the mutex.
   ExternalTableStatistics getStatistics();
   // Replaces the statistics under the mutex; the old record goes after the mutex is released.
   void setStatistics(std::unique_ptr<ExternalTableStatistics> replacement);

   // What ANALYZE of the stream found; until then not valid, with the assumed row count.
   std::unique_ptr<ExternalTableStatistics> statistics;
   // Guards statistics, files, claimed, closed and totalFileSize.
   std::mutex mutex;
   // Woken when a file is pushed or the stream is closed; used with mutex. Null in a blank slot.
   std::unique_ptr<FileArrived> fileArrived;
   // Fixed at creation, as are bounded and buffered.
   ExternalFormatOptions options;
   std::vector<Column> columns;
   // In push order.
   std::vector<std::unique_ptr<File>> files;
   // A query holds the stream.
   bool claimed = false;
   // No more files come.
   bool closed = false;
   // Pushes are refused once totalFileSize reaches stream_file_size_limit.
   bool bounded = false;
   // Files stay after they are read, so that one query after another can read the stream.
   bool buffered = false;
   uint64_t totalFileSize = 0;
};

}
