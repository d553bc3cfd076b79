// The write buffer: message-buffer growth and hand-over, the transmission queue, back pressure, flush cycles and failures.
#include "tools/nordad/WriteBuffer.hpp"

#include "infra/net/Communicator.hpp"
#include "infra/net/Continuation.hpp"
#include "infra/net/SystemErrors.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/LogEntries.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/MemoryLimit.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/runtime/session/GlobalInfrastructure.hpp"
#include "tools/nordad/ClientConnection.hpp"

#include <algorithm>
#include <new>

namespace norda {
// appendBuffer waits while at least this many bytes are queued. onSendCompleted wakes the waiters
// once the queue has fallen below 80 percent of it, 53687091.2 bytes for the default. Both read
// the setting anew each time.
Setting<unsigned long long> writebufferMaxPending(SettingOptions::Mutable, "writebuffer_max_pending",
   "The threshold in the write buffer above which back pressure applies. (default: 64MB)", 67108864);
Setting<bool> logWritebuffer(SettingOptions::Public | SettingOptions::Session | SettingOptions::Mutable,
   "log_writebuffer", "Log the write buffer?", false);
// computeQuerySizeLimit multiplies this by the scheduler's task slot count, and the result is
// compared with the output of the whole connection, not of one thread. With zero the minimum below
// has no effect either.
Setting<unsigned long long> writebufferMaxSizePerThread(SettingOptions::Public | SettingOptions::Mutable,
   "writebuffer_max_size_per_thread",
   "How much output data can be buffered per worker thread for client consumption before the query aborts. Use zero to "
   "disable the limit. (default: 0, i.e., limit disabled; note: minimum overridden by writebuffer_min_size_per_query)",
   0);
Setting<unsigned long long> writebufferMinSizePerQuery(SettingOptions::Public | SettingOptions::Mutable,
   "writebuffer_min_size_per_query",
   "Minimum limit that is enforced on the query write buffer. Zero disables the limit. (overrides "
   "writebuffer_max_size_per_thread if the latter is smaller than the former multiplied by the thread count)",
   0);
// Compared with the bytes already queued plus the new chunk, so one small chunk can go to disk
// when much is waiting in front of it. Connection messages stay in memory whatever the value.
Setting<unsigned long long> writeBufferFileAllocation(SettingOptions::Mutable, "write_buffer_file_allocation",
   "Threshold for the write buffer to use FileMemory, 0 for deactivation", 134217728);
// Read when a write buffer is constructed, so a change reaches only connections made afterwards.
Setting<unsigned long long> writeBufferSpoolingFileLimit(SettingOptions::Mutable, "write_buffer_spooling_file_limit",
   "Hard limit for a write buffer spooling file. 0 for deactivation", 0);
Setting<std::chrono::milliseconds> writebufferSlowThreshold(SettingOptions::Public | SettingOptions::Mutable,
   "writebuffer_slow_threshold", "Threshold for logging when WriteBuffer operations are slow",
   std::chrono::milliseconds(1000));
}

namespace server {

namespace {

using norda::byte_t;
using norda::logging::Level;
using norda::logging::Log;
using Behaviour = WriteBuffer::PayloadData::SpoolingBehaviour;

// Capacity a buffer starts with. Each flush doubles it through reserveNext until the maximum:
// 32768, 65536, 131072 and so on up to 1048576, then 2097120.
constexpr size_t initialChunkCapacity = 32768;
// Stays 32 bytes below 2 MiB. It caps only the capacity reserved ahead; a single larger message
// still gets its room from grow.
constexpr size_t maximumChunkCapacity = 2097120;
// The bytes one write gathers from small queued chunks, and the most that is held for the flush.
constexpr size_t gatheredWriteLimit = 64 * 1024;

const norda::LocalizedString perThreadLimitName("tools/nordad/WriteBuffer", "per-thread network write buffer limit");

// The allocation context has no bound of its own. What limits the buffered output is the check
// against querySizeLimit in appendBuffer, together with back pressure and spooling.
norda::AllocationContext writeBufferContext(norda::GlobalInfrastructure& infrastructure) {
   auto unbounded = norda::MemoryLimit(norda::BoundedQuantity::absolute(norda::BoundedQuantity::unbounded, 0,
      norda::BoundedQuantity::unbounded));
   return infrastructure.createAllocationContext(norda::AllocationProvenance::NetworkWriteBuffer,
      norda::MemoryTrackerScope::Session, unbounded);
}

// Zero means no limit. With 1000000 bytes per thread and 8 slots the product is 8000000; a minimum
// of 10000000 raises the limit to 10000000, a minimum of 5000000 leaves it at 8000000. The
// constructor computes it once, so later changes of the settings do not reach an existing
// connection.
uint64_t computeQuerySizeLimit(norda::GlobalInfrastructure& infrastructure) {
   uint64_t perThread = norda::writebufferMaxSizePerThread.get();
   if (perThread == 0) return 0;
   uint64_t product = perThread * infrastructure.getScheduler().getTaskSlotCount();
   if (product == 0) return 0;
   return std::max<uint64_t>(product, norda::writebufferMinSizePerQuery.get());
}

// Memory-limit failures and exhausted heap while reserving leave a buffer without reserve.
bool isMemoryShortage(const norda::RuntimeException& error) {
   return error.state == norda::makeSqlstate("53S02") || error.state == norda::makeSqlstate("53S03") ||
      error.state == norda::makeSqlstate("53200");
}

// For reservations that are only a convenience. When memory is short the vector keeps its old
// capacity and a later grow allocates what it needs; any other error still leaves the function.
template <class Vector>
void tryReserve(Vector& bytes, size_t capacity) {
   try {
      bytes.reserve(capacity);
   } catch (const std::bad_alloc&) {
   } catch (const norda::RuntimeException& error) {
      if (!isMemoryShortage(error)) throw;
   }
}

std::string sessionPrefix(const norda::SessionId& sessionId) {
   return "writebuffer_sess" + std::to_string(sessionId.value) + "_";
}

// The same limit goes to the tracker and to the stash itself. The session prefix names the file in
// the tracker's limit message.
FileStash makeStash(const std::string& prefix) {
   uint64_t limit = norda::writeBufferSpoolingFileLimit.get();
   auto tracker = std::make_unique<norda::LimitingTracker>("disk_network_writebuffer", limit, nullptr,
      norda::createMemoryLimitHandler(norda::MemoryTrackerScope::Session,
         norda::LocalizedString("tools/nordad/WriteBuffer", "write buffer file {0}", prefix)));
   return FileStash(prefix, limit, std::move(tracker), norda::GrowableFile::noopOnAllocate());
}

// The connection's own messages live on the ordinary heap, the query buffers in the tracked
// region, whose allocator needs the region's address.
template <class A>
A makeAllocator(norda::MemoryRegion& region) {
   if constexpr (std::is_same_v<A, std::allocator<byte_t>>)
      return A();
   else
      return A(&region);
}

// The session of the calling thread's current transaction decides the records of a query buffer.
bool queryLogging() {
   // Without a current session nothing is logged. WriteBuffer::logging differs: it asks the
   // connection's session, whichever thread calls it.
   const norda::Session* session = norda::Session::tryGetCurrent();
   return session && norda::Session::getBoolSetting(session, norda::logWritebuffer);
}

}

// ----- message buffers -----

template <class A>
WriteBuffer::MessageBuffer<A>::MessageBuffer(norda::MemoryRegion& region, WriteBuffer& owner, size_t scratchCount)
   : PayloadDataInMemory<A>(makeAllocator<A>(region)),
     scratch(norda::RegionAllocatorTS<ScratchBuffer>(&region)), writeBuffer(owner) {
   scratch.reserve(scratchCount);
   for (size_t i = 0; i < scratchCount; ++i) scratch.emplace_back(norda::RegionAllocatorTS<byte_t>(&region));
   if (this->bytes.capacity() < initialChunkCapacity) this->bytes.reserve(initialChunkCapacity);
}

// A query buffer sends its remaining rows here, and no exception may leave a destructor, so every
// failure is dealt with inside. Rows that cannot be handed over would leave a gap in the result,
// which is why the connection is dropped.
template <class A>
WriteBuffer::MessageBuffer<A>::~MessageBuffer() {
   if constexpr (std::is_same_v<A, std::allocator<byte_t>>) {
      // The connection's own buffer goes with its connection: nothing it holds can be sent any more.
      return;
   } else {
      if (queryLogging()) {
         Log log(Level::trace, "writebuffer-messagebuffer-destroy");
         writeEntry(log, "scratch-size", scratch.size());
      }
      if (this->bytes.empty()) return;
      try {
         // InMemoryOnly keeps the last rows out of the spooling file whatever the threshold, so
         // destruction starts no disk write.
         finalFlush(Behaviour::InMemoryOnly);
      } catch (const norda::RuntimeException& error) {
         this->reset();
         // 57014 is the cancellation of the statement. Its rows are no longer wanted, so the
         // connection survives.
         if (error.state == norda::makeSqlstate("57014")) return;
         try {
            {
               Log log(Level::error, "writebuffer-messagebuffer-destroy");
               if (log.active) {
                  log.writer().objectEntry("msg");
                  log.writer().stringValue("Buffer could not be flushed. Dropping connection.");
                  log.writer().objectEntry("ex-msg");
                  log.writer().stringValue(error.message.original());
               }
            }
            // The lock finalFlush took was released when the exception left it, so the mutex can
            // be taken again here.
            SerialLock lock(writeBuffer.connection.getSerialMutex());
            writeBuffer.connection.scheduleDrop(lock);
         } catch (...) {
            // Destruction goes on; the connection ends with its transport.
         }
      } catch (...) {
         // Exhausted heap: the rows are lost and the query has failed already.
         this->reset();
      }
   }
}

// Extends the buffer by n bytes and returns where they begin. Capacity grows by at least half:
// with 32000 of 32768 bytes used and 1000 more needed, 33000 is below 49152, so 49152 is reserved.
// The pointer holds only until the next append or flush, since either can move the storage.
template <class A>
byte_t* WriteBuffer::MessageBuffer<A>::grow(size_t n) {
   size_t old = this->bytes.size();
   size_t needed = old + n;
   if (needed > this->bytes.capacity())
      this->bytes.reserve(std::max(needed, this->bytes.capacity() + this->bytes.capacity() / 2));
   this->bytes.resize(needed);
   return this->bytes.data() + old;
}

// Flushing moves the storage into the queue, so the buffer needs a new one. It gets twice the
// earlier capacity, so that a large result takes the lock less often: 32768 becomes 65536, while
// 2000000 becomes 2097120 rather than 4000000.
template <class A>
void WriteBuffer::MessageBuffer<A>::reserveNext(size_t previousCapacity) {
   size_t next = std::min(2 * previousCapacity, maximumChunkCapacity);
   if (this->bytes.capacity() < next) this->bytes.reserve(next);
}

// The caller must fill the returned bytes before it gives up the lock, because a query thread's
// appendBuffer moves the connection's messages into the queue under that lock. A size of 0 yields
// a null pointer.
template <class A>
byte_t* WriteBuffer::MessageBuffer<A>::appendFromClientConnection(SerialLock& lock, uint32_t size) {
   if (size == 0) return nullptr;
   if (writeBuffer.logging()) Log log(Level::trace, "writebuffer-appendFromClientConnection", std::nullopt,
      &writeBuffer.connection.getLogContext());
   // A full buffer is handed over rather than enlarged, so grow has to reallocate only for a
   // message larger than the freshly reserved capacity.
   if (this->bytes.capacity() - this->bytes.size() < size) flush(lock);
   return grow(size);
}

template <class A>
void WriteBuffer::MessageBuffer<A>::flush(SerialLock& lock) {
   // Must be read before flushImpl, which can move the storage away and with it the capacity that
   // reserveNext starts from.
   size_t capacity = this->bytes.capacity();
   flushImpl(lock, Behaviour::Allowed);
   reserveNext(capacity);
}

// Reserves nothing afterwards, unlike flush, because the buffer is not filled again.
template <class A>
void WriteBuffer::MessageBuffer<A>::finalFlush(Behaviour behaviour) {
   SerialLock lock(writeBuffer.connection.getSerialMutex());
   flushImpl(lock, behaviour);
}

template <class A>
void WriteBuffer::MessageBuffer<A>::flushImpl(SerialLock& lock, Behaviour behaviour) {
   if (this->bytes.empty()) return;
   if (writeBuffer.logging()) Log log(Level::trace, "writebuffer-messagebuffer-flush", std::nullopt,
      &writeBuffer.connection.getLogContext());
   writeBuffer.appendBuffer(lock, *this, behaviour);
}

// Constructs the buffer in storage the caller provides. The caller keeps that storage and must end
// the buffer with destroy, which runs the destructor and frees no storage of the object itself.
template <class A>
void WriteBuffer::MessageBuffer<A>::init(MessageBuffer& buffer, WriteBuffer& owner, uint32_t scratchCount) {
   new (&buffer) MessageBuffer(owner.region, owner, scratchCount);
   if (queryLogging()) {
      Log log(Level::trace, "writebuffer-messagebuffer-init");
      writeEntry(log, "scratch-size", scratchCount);
   }
}

template <class A>
void WriteBuffer::MessageBuffer<A>::destroy(MessageBuffer& buffer) {
   buffer.~MessageBuffer();
}

// Takes no lock while the bytes fit, so worker threads meet each other only at a flush. The buffer
// must therefore be used by one thread at a time.
template <class A>
byte_t* WriteBuffer::MessageBuffer<A>::appendFromQuery(size_t size) {
   if (size == 0) return nullptr;
   if (this->bytes.capacity() - this->bytes.size() < size) {
      // Cancellation is looked at only when the buffer is full, which keeps the common path short.
      // Throwing before the flush keeps a canceled statement from queueing more rows or waiting in
      // back pressure.
      norda::TransactionBase* transaction = norda::TransactionBase::getCurrentTransaction();
      if (transaction && transaction->isCanceled()) {
         if (queryLogging()) Log log(Level::trace, "writebuffer-appendFromQuery-cancellation");
         norda::RuntimeException::throwCanceled();
      }
      flush();
   }
   return grow(size);
}

template <class A>
void WriteBuffer::MessageBuffer<A>::flush() {
   size_t capacity = this->bytes.capacity();
   {
      // The lock covers only the hand-over. The next storage is reserved after the block, so other
      // threads do not wait for that allocation.
      SerialLock lock(writeBuffer.connection.getSerialMutex());
      flushImpl(lock, Behaviour::Allowed);
   }
   reserveNext(capacity);
}

// The first instantiation serves the connection's own messages, the second the query buffers.
template class WriteBuffer::MessageBuffer<std::allocator<byte_t>>;
template class WriteBuffer::MessageBuffer<norda::RegionAllocatorTS<byte_t>>;

// ----- the write buffer -----

WriteBuffer::WriteBuffer(ClientConnection& connection, norda::GlobalInfrastructure& infrastructure,
   norda::SessionId& sessionId)
   : region(writeBufferContext(infrastructure)), stash(makeStash(sessionPrefix(sessionId))), connection(connection),
     backpressureCondition(infrastructure.getScheduler()), messages(region, *this, 0),
     querySizeLimit(computeQuerySizeLimit(infrastructure)) {}

WriteBuffer::~WriteBuffer() = default;

bool WriteBuffer::logging() const {
   return norda::Session::getBoolSetting(&connection.getSession(), norda::logWritebuffer);
}

WriteBuffer::TransmissionState::TransmissionState() = default;
WriteBuffer::TransmissionState::~TransmissionState() = default;
WriteBuffer::TransmissionState::TransmissionState(TransmissionState&&) noexcept = default;
WriteBuffer::TransmissionState& WriteBuffer::TransmissionState::operator=(TransmissionState&&) noexcept = default;

// Moves the chunk's bytes into a new task at the end of the queue, without copying them, and
// leaves the chunk empty.
template <class A>
void WriteBuffer::TransmissionState::enqueueInMemory(PayloadDataInMemory<A>& chunk) {
   // Built with the chunk's allocator, so that the move in the next line can take over the
   // storage.
   auto payload = std::make_unique<PayloadDataInMemory<A>>(chunk.bytes.get_allocator());
   payload->bytes = std::move(chunk.bytes);
   // The count goes along with the bytes and is zeroed in the chunk, so that each query end is
   // reported once.
   payload->queryEnds = std::exchange(chunk.queryEnds, 0);
   // A moved-from vector is valid but unspecified; make it the empty chunk it stands for.
   chunk.bytes.clear();
   // pendingWritesSize is meant to equal the sum of dataSize over the queued tasks. The limits,
   // back pressure and spooling all rely on it, so whatever adds or removes a task must adjust it.
   pendingWritesSize += payload->size();
   tasks.push_back(std::make_unique<SendDataTask<A>>(std::move(payload)));
}

// Puts a query's chunk at the end of the queue, in memory or in the spooling file. With the
// default threshold of 134217728 and 134000000 bytes pending, a chunk of 200000 stays in memory
// and one of 300000 goes to disk. Reaching the threshold exactly still counts as memory.
void WriteBuffer::enqueueQueryChunk(PayloadDataInMemory<norda::RegionAllocatorTS<byte_t>>& chunk,
   Behaviour behaviour) {
   uint64_t size = chunk.size();
   uint64_t threshold = norda::writeBufferFileAllocation.get();
   // A threshold of 0 turns spooling off, as its description says.
   if (behaviour != Behaviour::Allowed || threshold == 0 || state.pendingWritesSize + size <= threshold) {
      state.enqueueInMemory(chunk);
      return;
   }
   // Spooled bytes count as pending like those in memory, so moving chunks to disk does not loosen
   // back pressure or the query limit.
   state.pendingWritesSize += size;
   norda::Timestamp start = norda::Timestamp::now();
   uint64_t memoryBefore = region.currentUsage();
   std::unique_ptr<PayloadDataFile> spooled;
   try {
      spooled = std::make_unique<PayloadDataFile>(stash, chunk);
   } catch (...) {
      // The chunk is lost at this point. The error flag stops the queue, so that nothing behind
      // the gap is sent, and the size is taken back because no task carries it.
      state.error = true;
      state.pendingWritesSize -= size;
      throw;
   }
   if (logging()) {
      Log log(Level::info, "writebuffer-spool-to-disk", std::nullopt, &connection.getLogContext());
      if (log.active) {
         writeEntry(log, "spooling-size", size);
         writeEntry(log, "memory-before", memoryBefore);
         writeEntry(log, "memory-after", region.currentUsage());
         writeEntry(log, "disk-usage-after", stash.getDiskSize());
         log.writer().objectEntry("elapsed");
         log.writer().doubleValue(norda::Timestamp::now().delta(start) / 1000.0);
      }
   }
   // The task has the allocator type of a query chunk although its payload is a file; processTask
   // uses that type to load the bytes back into the region.
   state.tasks.push_back(std::make_unique<SendDataTask<norda::RegionAllocatorTS<byte_t>>>(std::move(spooled)));
}

// A shortage of memory is tolerated here, so callers that have just queued the messages do not
// fail over a mere reservation.
void WriteBuffer::reserveMessages(size_t capacity) {
   tryReserve(messages.bytes, capacity);
}

// Queues the connection's collected messages as one chunk. The storage goes with them, so callers
// that want to keep the capacity read it before the call and reserve it again after.
void WriteBuffer::enqueueConnectionMessages() {
   if (messages.bytes.empty()) return;
   accumulatedMessageSize += messages.size();
   state.enqueueInMemory(messages);
}

// The way of every flushed buffer into the queue, entered with the connection's lock. Limits are
// checked first, then the thread may wait for the client, then the connection's messages and the
// chunk are queued in that order, and processNext starts a write if none is running.
template <class A>
void WriteBuffer::appendBuffer(SerialLock& lock, MessageBuffer<A>& chunk, Behaviour behaviour) {
   bool log = logging();
   norda::Timestamp start = norda::Timestamp::now();
   uint64_t pendingBefore = state.pendingWritesSize;
   uint64_t size = chunk.size();
   if constexpr (!std::is_same_v<A, std::allocator<byte_t>>) {
      // While capture is set, rows are collected there instead of being sent, and skip back
      // pressure and the queue.
      if (capture) {
         // Kept rows count against the same limit as unsent ones: both are held in memory.
         if (querySizeLimit != 0 && size + capture->size() > querySizeLimit)
            norda::RuntimeException::throwMemoryLimitExceededException(norda::makeSqlstate("53S02"), querySizeLimit, size,
               perThreadLimitName);
         capture->append(reinterpret_cast<const char*>(chunk.bytes.data()), chunk.bytes.size());
         // The rows do not pass through the queue, so their query ends are handed to the
         // connection's messages, which do, and are counted when those are written.
         messages.signalAddedEndForQueries(chunk.queryEnds);
         chunk.reset();
         return;
      }
   }
   // Checked before anything is queued, so on a throw the chunk still holds its bytes. Reaching
   // the limit exactly is allowed.
   if (querySizeLimit != 0 && size + state.pendingWritesSize > querySizeLimit)
      norda::RuntimeException::throwMemoryLimitExceededException(norda::makeSqlstate("53S02"), querySizeLimit, size,
         perThreadLimitName);
   bool backpressured = false;
   // Enough for a full write has gathered: 60000 pending bytes and a chunk of 6000 exceed 65536.
   // The hold must end before the wait below, since processNext sends nothing while it lasts and
   // the queue could not shrink.
   if (held && size + state.pendingWritesSize >= gatheredWriteLimit) held = false;
   if (backpressureEnabled) {
      // A write that this thread completed at once counts as unsent until its continuation runs:
      // the I/O loop takes it, so that the wait cannot hold it back.
      if (!state.error && state.pendingWritesSize >= norda::writebufferMaxPending.get()) norda::Continuation::handQueuedStepsToLoop();
      backpressureCondition.wait(
         lock,
         [&] {
            // An error also ends the wait, because a failed connection sends nothing more and the
            // queue would not drain. The backpressured flag limits the trace record to one per
            // call.
            if (state.error || state.pendingWritesSize < norda::writebufferMaxPending.get()) return true;
            if (backpressured) return false;
            if (log) Log record(Level::trace, "writebuffer-got-backpressured", std::nullopt, &connection.getLogContext());
            backpressured = true;
            return false;
         },
         [&] {
            if (norda::schedulerStarvationTimeout.get().count() > 0) return;
            { Log record(Level::info, "writebuffer-disable-backpressure"); }
            // Stays off until flush, discardBuffers or dropUnanswered turns it on again, so later
            // chunks do not wait at all until then.
            backpressureEnabled = false;
         });
   }
   if (log) {
      Log record(Level::info, "writebuffer-appendbuffer", std::nullopt, &connection.getLogContext());
      if (record.active) {
         writeEntry(record, "pending-writes-size", pendingBefore);
         record.writer().objectEntry("backpressure");
         record.writer().boolValue(backpressured);
         record.writer().objectEntry("elapsed");
         record.writer().doubleValue(norda::Timestamp::now().delta(start) / 1000.0);
      }
   }
   // Messages the connection appended before this chunk leave before it.
   if constexpr (std::is_same_v<A, std::allocator<byte_t>>) {
      // This instantiation is the connection's own message buffer, so queueing the messages queues
      // the chunk.
      enqueueConnectionMessages();
   } else {
      // Queueing moves the storage away, so the capacity is read first and restored afterwards for
      // the messages that follow.
      size_t capacity = messages.bytes.capacity();
      enqueueConnectionMessages();
      messages.bytes.reserve(capacity);
      // The wait may have ended because of a failed write. The rows can no longer be sent, so they
      // are dropped instead of filling memory.
      if (state.error) {
         chunk.reset();
         return;
      }
      if (!chunk.bytes.empty()) {
         accumulatedMessageSize += size;
         enqueueQueryChunk(chunk, behaviour);
      }
   }
   connection.getSession().getGlobalInfrastructure().getScheduler().recordActivity();
   processNext(lock);
}

// Drives the queue, under the lock. It is called after each change that could allow progress and
// may be called at any time: it does nothing while a write is running, the output is held or
// another user has the transport. At most one write is in flight.
void WriteBuffer::processNext(SerialLock& lock) {
   if (logging()) {
      Log log(Level::trace, "writebuffer-processNext-begin", std::nullopt, &connection.getLogContext());
      if (log.active) {
         log.writer().objectEntry("error");
         log.writer().boolValue(state.error);
         log.writer().objectEntry("sending");
         log.writer().boolValue(sending);
         log.writer().objectEntry("flushing");
         log.writer().boolValue(state.flushing);
         writeEntry(log, "pendingWork", state.tasks.size());
      }
   }
   // A COPY stream holding the transport writes on its own; the queue waits until it gives it back.
   if (connection.getCommunicator().isExclusiveUse()) return;
   if (held) return;
   // Log tasks complete at once; a data task starts a write and ends the loop until it completes.
   while (!sending) {
      // After an error nothing more is sent. The queue is kept until a flush is requested; then it
      // is discarded and the flush ends with the stored continuation, which after a failed write
      // drops the connection.
      if (state.error) {
         if (state.flushing) {
            discardBuffers(lock);
            endFlush(lock);
         }
         return;
      }
      if (state.tasks.empty()) {
         if (state.flushing) endFlush(lock);
         return;
      }
      // Processing may remove the front task and so destroy it during its own call. Neither the
      // task nor a reference into it may be used afterwards.
      state.tasks.front()->process(*this, lock);
   }
}

// Reached only when the data queued before it has been written, so the logged time since the
// query's end includes the transfer to the client.
void WriteBuffer::processTask(LogMessageTask& task, SerialLock&) {
   {
      Log log(Level::info, "query-result-sent", std::nullopt, &task.context);
      if (log.active) {
         log.writer().objectEntry("success");
         log.writer().boolValue(!state.error);
         log.writer().objectEntry("time-since-query-end");
         log.writer().doubleValue(norda::Timestamp::now().delta(task.queryEnd) / 1000.0);
         log.writer().objectEntry("transferred-volume-mb");
         log.writer().doubleValue(task.transferredVolumeMb);
      }
   }
   state.tasks.pop_front();
}

// A mark carries no bytes. It only tells dropUnanswered how far the queue must be kept, so
// reaching the front makes it useless.
void WriteBuffer::processTask(AnsweredMark&, SerialLock&) {
   state.tasks.pop_front();
}

// Starts the write of the front chunk and returns; the continuation carries on with the queue. The
// task stays at the front meanwhile, because it owns the bytes being written.
template <class A>
void WriteBuffer::processTask(SendDataTask<A>& task, SerialLock& lock) {
   sending = true;
   if (logging()) {
      Log log(Level::trace, "writebuffer-asyncWrite", std::nullopt, &connection.getLogContext());
      if (log.active) {
         log.writer().objectEntry("flushing");
         log.writer().boolValue(state.flushing);
         writeEntry(log, "pendingWork", state.tasks.size());
      }
   }
   if (auto* spooled = dynamic_cast<PayloadDataFile*>(task.payload.get())) {
      try {
         // A spooled chunk is read back only when its turn comes, so the chunks behind it stay on
         // disk. The assignment replaces the file payload with the loaded one.
         task.payload = spooled->load<A>(*this);
      } catch (const norda::RuntimeException&) {
         // onSendFailed removes the front task, which is this one, so the function must return
         // without touching task again.
         onSendFailed(lock);
         return;
      } catch (const std::exception&) {
         // Exhausted heap or a failed read: the chunk is lost like a failed write.
         onSendFailed(lock);
         return;
      }
   }
   auto& inMemory = static_cast<PayloadDataInMemory<A>&>(*task.payload);
   // Gathering can reallocate the bytes and raise queryEnds, so it has to come before both are
   // taken for the write. From then until the continuation the vector must stay unchanged.
   gatherQueuedChunks(inMemory);
   auto& bytes = inMemory.bytes;
   // Once written, the queries whose last message is in the chunk have been sent.
   uint32_t queryEnds = inMemory.queryEnds;
   auto continuation = connection.makeContinuation(
      "processNext",
      [this, queryEnds](SerialLock& held) {
         // Reported before onSendCompleted, which may already start the next write or end the
         // flush.
         connection.noteQueriesSent(held, queryEnds);
         onSendCompleted(held);
      },
      [this](SerialLock& held) { onSendFailed(held); });
   connection.getCommunicator().asyncWrite(bytes.data(), bytes.size(), std::move(continuation));
}

namespace {

// Copies a queued chunk behind the front one if it is in memory, uses allocator B and fits. With
// 60000 bytes in front a chunk of 5536 fits exactly, one of 6000 does not. False leaves both
// unchanged; after true the caller must erase the task, or its bytes would be sent twice.
template <class A, class B>
bool appendChunk(WriteBuffer::PayloadDataInMemory<A>& front, WriteBuffer::TransmissionTask& task) {
   auto* data = dynamic_cast<WriteBuffer::SendDataTask<B>*>(&task);
   if (!data) return false;
   auto* chunk = dynamic_cast<WriteBuffer::PayloadDataInMemory<B>*>(data->payload.get());
   if (!chunk || front.bytes.size() + chunk->bytes.size() > gatheredWriteLimit) return false;
   front.bytes.insert(front.bytes.end(), chunk->bytes.begin(), chunk->bytes.end());
   front.queryEnds += chunk->queryEnds;
   return true;
}

}

// Joins small chunks into one write. With 100 bytes in front, then a log task, then 200 bytes, the
// front becomes 300 bytes and the log task stays behind it. pendingWritesSize needs no change, as
// the bytes only move from one task to another.
template <class A>
void WriteBuffer::gatherQueuedChunks(PayloadDataInMemory<A>& front) {
   if (front.bytes.size() >= gatheredWriteLimit) return;
   auto position = std::next(state.tasks.begin());
   while (position != state.tasks.end()) {
      TransmissionTask& task = **position;
      if (dynamic_cast<LogMessageTask*>(&task) || dynamic_cast<AnsweredMark*>(&task)) {
         ++position;
      } else if (appendChunk<A, std::allocator<byte_t>>(front, task) ||
                 appendChunk<A, norda::RegionAllocatorTS<byte_t>>(front, task)) {
         position = state.tasks.erase(position);
      } else {
         // A spooled or large chunk keeps its place, and so does everything behind it.
         return;
      }
   }
}

void WriteBuffer::onSendCompleted(SerialLock& lock) {
   // The front task is the one that was written: a discard while it was in flight kept it.
   uint64_t n = 0;
   if (!state.tasks.empty()) {
      n = state.tasks.front()->dataSize();
      // The minimum keeps the unsigned count from wrapping below zero.
      state.pendingWritesSize -= std::min(n, state.pendingWritesSize);
      state.tasks.pop_front();
   }
   if (logging()) {
      Log log(Level::info, "writebuffer-processNext-handle", std::nullopt, &connection.getLogContext());
      if (log.active) {
         writeEntry(log, "pending-writes-size", state.pendingWritesSize);
         writeEntry(log, "first-pending-write-size", n);
      }
   }
   // Waiters are woken only by the write that crosses this point. With the default, going from
   // 54000000 to 53000000 pending bytes crosses 53687091.2 and notifies; the following write does
   // not. The gap below the threshold lets several chunks fit before producers must wait again.
   double releasePoint = 0.8 * static_cast<double>(norda::writebufferMaxPending.get());
   if (releasePoint > static_cast<double>(state.pendingWritesSize) &&
      static_cast<double>(state.pendingWritesSize + n) >= releasePoint)
      backpressureCondition.notifyAll(lock);
   // Must be cleared before processNext, whose loop does not run while a write is marked as in
   // flight.
   sending = false;
   processNext(lock);
}

// Turns a failed write or load into the end of the connection. Execution is interrupted, waiting
// producers are woken to see the error, and the drop takes the place of any flush continuation.
// Without a flush in progress the drop waits for the next one, which leaves it in place.
void WriteBuffer::onSendFailed(SerialLock& lock) {
   { Log log(Level::warning, "writebuffer-sendNext-error", std::nullopt, &connection.getLogContext()); }
   state.error = true;
   connection.interruptExecution(lock, 3);
   backpressureCondition.notifyAll(lock);
   ClientConnection* owner = &connection;
   auto postDrop = connection.makeContinuation(
      "postDrop", [owner](SerialLock& held) { owner->drop(held); }, [owner](SerialLock& held) { owner->drop(held); });
   state.flushContinuation = std::make_unique<norda::Continuation>(std::move(postDrop));
   // Shares the completion path: the failed task is removed and processNext then takes its error
   // branch.
   onSendCompleted(lock);
}

void WriteBuffer::discardBuffers(SerialLock& lock) {
   if (logging()) {
      Log log(Level::trace, "writebuffer-discardbuffers", std::nullopt, &connection.getLogContext());
      if (log.active) {
         log.writer().objectEntry("sending");
         log.writer().boolValue(sending);
      }
   }
   // The transport still reads the bytes of a running write, so that task must outlive the
   // discard. It stays alone in the queue, and the pending size is what it holds.
   if (sending && !state.tasks.empty()) {
      std::unique_ptr<TransmissionTask> inFlight = std::move(state.tasks.front());
      state.tasks.clear();
      state.pendingWritesSize = inFlight->dataSize();
      state.tasks.push_back(std::move(inFlight));
   } else {
      state.tasks.clear();
      state.pendingWritesSize = 0;
   }
   messages.reset();
   backpressureCondition.notifyAll(lock);
   backpressureEnabled = true;
}

// Empties the queue and returns to normal sending. The sending flag is left alone, because a
// running write still ends through its continuation.
void WriteBuffer::dropUnsent(SerialLock& lock) {
   held = false;
   discardBuffers(lock);
   state.flushing = false;
   state.error = false;
}

void WriteBuffer::markAnswered(SerialLock&) {
   // The collected messages are queued first so that the mark stands behind them. Left in the
   // buffer, they would be thrown away by dropUnanswered.
   if (!messages.bytes.empty()) {
      size_t capacity = messages.bytes.capacity();
      enqueueConnectionMessages();
      reserveMessages(capacity);
   }
   state.tasks.push_back(std::make_unique<AnsweredMark>());
}

// Drops what was queued after the last mark and keeps what lies before it. From the queue data,
// mark, data, mark, data only the last data goes. Without a mark everything unsent is dropped.
void WriteBuffer::dropUnanswered(SerialLock& lock) {
   auto last = std::find_if(state.tasks.rbegin(), state.tasks.rend(),
      [](const std::unique_ptr<TransmissionTask>& task) { return dynamic_cast<AnsweredMark*>(task.get()) != nullptr; });
   if (last == state.tasks.rend()) {
      dropUnsent(lock);
      return;
   }
   // A chunk in flight is the front one, which lies before any mark.
   state.tasks.erase(last.base(), state.tasks.end());
   // Summed again from the tasks that are left, which includes a chunk in flight.
   state.pendingWritesSize = 0;
   for (auto& task : state.tasks) state.pendingWritesSize += task->dataSize();
   messages.reset();
   held = false;
   state.flushing = false;
   state.error = false;
   backpressureCondition.notifyAll(lock);
   backpressureEnabled = true;
}

// Ends a flush cycle and schedules its continuation. Both callers have emptied the queue and run
// only while no write is in flight, so replacing the state loses no bytes.
void WriteBuffer::endFlush(SerialLock&) {
   bool log = logging();
   if (log) Log record(Level::trace, "writebuffer-endFlush-begin", std::nullopt, &connection.getLogContext());
   // The continuation and its thread type are taken out first, because the new state overwrites
   // them along with the error flag and the pending size.
   std::unique_ptr<norda::Continuation> next = std::move(state.flushContinuation);
   ThreadType resumeOn = state.resumeOn;
   state = TransmissionState();
   if (log) Log record(Level::trace, "writebuffer-endFlush-end", std::nullopt, &connection.getLogContext());
   if (!next) return;
   if (resumeOn == ThreadType::Job)
      connection.runOnWorker(std::move(*next));
   else
      connection.postToNetwork(std::move(*next));
}

// Requests that everything queued be written and that next then run on the chosen kind of thread.
// With an empty queue and no write running, the cycle already ends inside this call.
void WriteBuffer::flush(SerialLock& lock, norda::Continuation&& next, ThreadType resumeOn) {
   enqueueConnectionMessages();
   if (messages.bytes.capacity() < initialChunkCapacity) reserveMessages(initialChunkCapacity);
   state.flushing = true;
   // A hold left in place would make processNext return at once, and the flush would not end.
   held = false;
   // After a failed write the stored continuation is the drop of the connection. It must not be
   // replaced, so next is not taken over.
   if (!state.error) {
      state.flushContinuation = std::make_unique<norda::Continuation>(std::move(next));
      state.resumeOn = resumeOn;
   }
   processNext(lock);
   backpressureEnabled = true;
}

// Tells whether output may still be kept back to join a larger write: 40000 bytes of messages with
// 25000 pending may, with 26000 they may not. It changes nothing itself.
bool WriteBuffer::canHoldMore(SerialLock&) const {
   return !state.error && !connection.getCommunicator().isExclusiveUse() &&
      messages.size() + state.pendingWritesSize < gatheredWriteLimit;
}

// Starts sending what has been collected without beginning a flush cycle: no continuation runs,
// and the state is not reset when the queue empties.
void WriteBuffer::forceSending(SerialLock& lock) {
   held = false;
   if (!messages.bytes.empty()) {
      size_t capacity = messages.bytes.capacity();
      enqueueConnectionMessages();
      reserveMessages(capacity);
   }
   processNext(lock);
}

// Returns the bytes queued since the previous call and starts again at zero. Messages still in the
// connection's buffer and captured rows are not included.
uint64_t WriteBuffer::resetAccumulatedMessageSize(SerialLock&) {
   return std::exchange(accumulatedMessageSize, 0);
}

void WriteBuffer::enqueueResultSentLogMessage(norda::Timestamp queryEnd, double transferredVolumeMb, SerialLock& lock) {
   // Placed at the end of the queue, so the record waits for the data before it. The log context
   // is cloned because the task can outlive the moment of this call.
   state.tasks.push_back(std::make_unique<LogMessageTask>(queryEnd, transferredVolumeMb, connection.getLogContext().clone()));
   processNext(lock);
}

// ----- spooled chunks -----

WriteBuffer::PayloadDataFile::PayloadDataFile(FileStash& stash, PayloadDataInMemory<norda::RegionAllocatorTS<byte_t>>& chunk)
   : stash(stash) {
   uint64_t size = chunk.size();
   // Gives the chunk's memory back, after success and after failure alike. clear alone would keep
   // the capacity, and freeing it is the point of spooling. After a failure the empty chunk also
   // keeps the buffer's destructor from trying the same rows again.
   auto release = [&] {
      chunk.bytes.clear();
      chunk.bytes.shrink_to_fit();
      chunk.queryEnds = 0;
   };
   try {
      entry = stash.push(chunk.bytes.data(), size);
   } catch (const norda::RuntimeException& error) {
      release();
      // Keeps the SQLSTATE of the cause and puts the size and the file's name in front of its
      // message.
      throw norda::RuntimeException(error.state,
         norda::LocalizedString("tools/nordad/WriteBuffer",
            "Network Write Buffer Spooling: Norda was unable to write {0} bytes to the file memory \"{1}\": {2}", size,
            stash.getName(), std::string(error.message.original())));
   } catch (const std::system_error& error) {
      release();
      norda::RuntimeException::throwFromSystemError(
         norda::internal::toSqlstate(error.code(), norda::makeSqlstate("58030")),
         norda::LocalizedString("tools/nordad/WriteBuffer",
            "Network Write Buffer Spooling: Norda was unable to write {0} bytes to the file memory \"{1}\".", size,
            stash.getName()),
         error);
   }
   release();
}

// Releases the file space of a chunk that was discarded before it was sent. After load the entry
// is empty and there is nothing to release.
WriteBuffer::PayloadDataFile::~PayloadDataFile() {
   if (!entry) return;
   try {
      stash.drop(*entry);
   } catch (...) {
      // Closing the emptied file failed; the file vanishes with its descriptor either way.
   }
}

// Reads the chunk back into memory. It works once per object, since it needs the entry and gives
// it up at the end. If allocating or reading throws, the entry is kept and the destructor releases
// it.
template <class A>
std::unique_ptr<WriteBuffer::PayloadDataInMemory<A>> WriteBuffer::PayloadDataFile::load(WriteBuffer& owner) {
   Log log(Level::info, "writebuffer-spool-retrieve-from-disk", std::nullopt, &owner.connection.getLogContext());
   norda::logging::LogThresholdTimer timer(log, norda::writebufferSlowThreshold.get());
   if (log.active) {
      writeEntry(log, "spooling-size", entry->size);
      writeEntry(log, "memory-before", owner.region.currentUsage());
   }
   auto payload = std::make_unique<PayloadDataInMemory<A>>(makeAllocator<A>(owner.region));
   // The vector must have its full size before the read, because pop writes straight into its
   // storage.
   payload->bytes.resize(entry->size);
   timer.endPhase("elapsed-allocate");
   stash.pop(payload->bytes.data(), *entry);
   entry.reset();
   if (log.active) {
      writeEntry(log, "memory-after", owner.region.currentUsage());
      writeEntry(log, "disk-after", stash.getDiskSize());
   }
   return payload;
}

}
