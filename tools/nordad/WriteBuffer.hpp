// The output of one client connection: message buffers, the queue of transmissions, back pressure and flushing.
#pragma once

#include "infra/osdep/ThreadPool.hpp"
#include "infra/osdep/Timestamp.hpp"
#include "infra/parallel/SchedulerCV.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RegionAllocator.hpp"
#include "tools/nordad/FileStash.hpp"
#include "tools/nordad/SerialLock.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norda {
class Continuation;
class GlobalInfrastructure;
struct SessionId;
template <class T>
class Setting;

extern Setting<unsigned long long> writebufferMaxPending;            // writebuffer_max_pending
extern Setting<bool> logWritebuffer;                       // log_writebuffer
extern Setting<unsigned long long> writebufferMaxSizePerThread;      // writebuffer_max_size_per_thread
extern Setting<unsigned long long> writebufferMinSizePerQuery;       // writebuffer_min_size_per_query
extern Setting<unsigned long long> writeBufferFileAllocation;        // write_buffer_file_allocation
extern Setting<unsigned long long> writeBufferSpoolingFileLimit;     // write_buffer_spooling_file_limit
extern Setting<std::chrono::milliseconds> writebufferSlowThreshold; // writebuffer_slow_threshold
}

namespace server {

class ClientConnection;

// Every byte sent on a connection passes here. The connection's steps append messages under the
// serial lock; running queries fill buffers of their own without it and hand whole chunks over.
// One asynchronous write is in flight at a time and the queue is served strictly in order.
// Every operation but construction and destruction runs under the connection's serial lock,
// which the SerialLock argument proves.
class WriteBuffer {
   public:
   using ThreadType = norda::scheduler::ThreadInformation::Type;

   // A chunk of bytes waiting to be sent.
   class PayloadData {
      public:
      enum class SpoolingBehaviour : uint8_t { Allowed = 0, InMemoryOnly = 1 };
      virtual ~PayloadData() = default;
      virtual uint64_t size() const = 0;
      virtual void reset() = 0;
   };

   template <class A>
   class PayloadDataInMemory : public PayloadData {
      public:
      explicit PayloadDataInMemory(const A& allocator) : bytes(allocator) {}
      uint64_t size() const override { return bytes.size(); }
      void reset() override {
         bytes.clear();
         queryEnds = 0;
      }

      std::vector<norda::byte_t, A> bytes;
      // Queries whose last message lies in this chunk.
      uint32_t queryEnds = 0;
   };

   // A producer's current chunk. The connection's own buffer is over std::allocator; a query's
   // buffer, filled by one worker thread, allocates from the write buffer's region.
   template <class A>
   class MessageBuffer : public PayloadDataInMemory<A> {
      public:
      using Behaviour = PayloadData::SpoolingBehaviour;

      MessageBuffer(norda::MemoryRegion& region, WriteBuffer& owner, size_t scratchCount);
      // Hands what is left over (in memory only); a failure schedules the connection's drop
      // unless the query was canceled. Nothing leaves the destructor.
      ~MessageBuffer() override;
      MessageBuffer(const MessageBuffer&) = delete;
      MessageBuffer& operator=(const MessageBuffer&) = delete;

      // Room for size bytes at the end of the chunk, or null for 0; valid until the next call.
      norda::byte_t* appendFromClientConnection(SerialLock& lock, uint32_t size);
      // Hands the chunk over and reserves room for the next.
      void flush(SerialLock& lock);
      // Takes the serial lock itself and hands the chunk over.
      void finalFlush(Behaviour behaviour);

      // The query side, without the serial lock, on the one thread that fills the buffer.
      static void init(MessageBuffer& buffer, WriteBuffer& owner, uint32_t scratchCount);
      static void destroy(MessageBuffer& buffer);
      norda::byte_t* appendFromQuery(size_t size);
      void flush();
      void finalFlushQueryEnd() { finalFlush(Behaviour::Allowed); }
      void signalAddedEndForQueries(uint32_t count) { this->queryEnds += count; }

      using ScratchBuffer = std::vector<norda::byte_t, norda::RegionAllocatorTS<norda::byte_t>>;
      std::vector<ScratchBuffer, norda::RegionAllocatorTS<ScratchBuffer>> scratch;
      WriteBuffer& writeBuffer;

      private:
      void flushImpl(SerialLock& lock, Behaviour behaviour);
      // Room for n bytes at the end, growing as a vector does.
      norda::byte_t* grow(size_t n);
      void reserveNext(size_t previousCapacity);
   };

   // A queued query chunk whose bytes lie in the stash until its turn comes.
   class PayloadDataFile final : public PayloadData {
      public:
      // Pushes the chunk's bytes and releases its memory, also when the push fails; the
      // failure is raised as a spooling error.
      PayloadDataFile(FileStash& stash, PayloadDataInMemory<norda::RegionAllocatorTS<norda::byte_t>>& chunk);
      // Drops the entry when it is still stored.
      ~PayloadDataFile() override;
      uint64_t size() const override { return entry ? entry->size : 0; }
      // Forgets the entry without freeing its space.
      void reset() override { entry.reset(); }
      // The bytes back in memory; the entry is popped.
      template <class A>
      std::unique_ptr<PayloadDataInMemory<A>> load(WriteBuffer& owner);

      private:
      FileStash& stash;
      std::optional<FileStash::Entry> entry;
   };

   using ConnectionMessageBuffer = MessageBuffer<std::allocator<norda::byte_t>>;
   using QueryMessageBuffer = MessageBuffer<norda::RegionAllocatorTS<norda::byte_t>>;

   class TransmissionTask {
      public:
      virtual ~TransmissionTask() = default;
      virtual void process(WriteBuffer& buffer, SerialLock& lock) = 0;
      // The bytes the task sends; 0 for a log record.
      virtual uint64_t dataSize() const { return 0; }
   };

   template <class A>
   class SendDataTask final : public TransmissionTask {
      public:
      explicit SendDataTask(std::unique_ptr<PayloadData> payload) : payload(std::move(payload)) {}
      void process(WriteBuffer& buffer, SerialLock& lock) override { buffer.processTask(*this, lock); }
      uint64_t dataSize() const override { return payload->size(); }
      // In memory, or in the stash until its write starts.
      std::unique_ptr<PayloadData> payload;
   };

   // The "query-result-sent" record, written when everything queued before it has been sent.
   class LogMessageTask final : public TransmissionTask {
      public:
      LogMessageTask(norda::Timestamp queryEnd, double transferredVolumeMb, norda::logging::LogContext context)
         : queryEnd(queryEnd), transferredVolumeMb(transferredVolumeMb), context(std::move(context)) {}
      void process(WriteBuffer& buffer, SerialLock& lock) override { buffer.processTask(*this, lock); }
      norda::Timestamp queryEnd;
      double transferredVolumeMb;
      norda::logging::LogContext context;
   };

   // Where the finished answers of earlier messages end, while they are held: an error of a later
   // message discards only what follows. Sent as nothing.
   class AnsweredMark final : public TransmissionTask {
      public:
      void process(WriteBuffer& buffer, SerialLock& lock) override { buffer.processTask(*this, lock); }
   };

   struct TransmissionState {
      TransmissionState();
      ~TransmissionState();
      TransmissionState(TransmissionState&&) noexcept;
      TransmissionState& operator=(TransmissionState&&) noexcept;

      // Moves the chunk's bytes and query-end count into a queued task; the chunk is left empty.
      template <class A>
      void enqueueInMemory(PayloadDataInMemory<A>& chunk);

      std::deque<std::unique_ptr<TransmissionTask>> tasks;
      // Bytes of every queued data task, the one being written included.
      uint64_t pendingWritesSize = 0;
      std::unique_ptr<norda::Continuation> flushContinuation;
      bool flushing = false;
      bool error = false;
      ThreadType resumeOn = ThreadType::Multiplexer;
   };

   WriteBuffer(ClientConnection& connection, norda::GlobalInfrastructure& infrastructure, norda::SessionId& sessionId);
   // Destroyed while the serial lock is not held: the final flush of the connection's buffer takes it.
   ~WriteBuffer();
   WriteBuffer(const WriteBuffer&) = delete;
   WriteBuffer& operator=(const WriteBuffer&) = delete;

   norda::byte_t* append(SerialLock& lock, uint32_t size) { return messages.appendFromClientConnection(lock, size); }
   // Hands the connection's messages over; next resumes once everything queued has been written,
   // on a scheduler worker (Job) or a network thread (Multiplexer), never inside this call.
   void flush(SerialLock& lock, norda::Continuation&& next, ThreadType resumeOn);
   // Hands the connection's messages over and starts sending, without a continuation.
   void forceSending(SerialLock& lock);
   // Discards everything not being written and clears the flushing and error marks.
   void dropUnsent(SerialLock& lock);
   // Marks what was handed over so far as finished answers (see AnsweredMark).
   void markAnswered(SerialLock& lock);
   // As dropUnsent, but keeps what lies before the last mark, to be sent with the next flush.
   void dropUnanswered(SerialLock& lock);
   uint64_t resetAccumulatedMessageSize(SerialLock& lock);
   void enqueueResultSentLogMessage(norda::Timestamp queryEnd, double transferredVolumeMb, SerialLock& lock);
   // Wakes every producer waiting for back pressure to lift.
   void wakeProducers(SerialLock& lock) { backpressureCondition.notifyAll(lock); }

   // While a sink is set, the query chunks handed over are appended to it instead of being sent:
   // an Execute with a row limit keeps the rows of its portal to send them in parts. The
   // connection's own messages are sent as always; null ends the capture. Returns the sink it
   // replaces, so that a nested capture can put it back.
   std::string* captureQueryOutput(SerialLock&, std::string* sink) { return std::exchange(capture, sink); }
   // Keeps what is handed over unsent until the next flush, which then leaves in one write: a
   // small result leaves with its CommandComplete and ReadyForQuery, as one message's answer.
   void holdUntilFlush(SerialLock&) { held = true; }
   // Whether what waits to be sent is small enough to be held for one more message's answer.
   bool canHoldMore(SerialLock&) const;

   norda::MemoryRegion& getRegion() { return region; }
   uint64_t getPendingWritesSize(SerialLock&) const { return state.pendingWritesSize; }
   uint64_t getQuerySizeLimit() const { return querySizeLimit; }
   ClientConnection& getConnection() { return connection; }

   norda::MovableMemoryRegion region;
   FileStash stash;
   ClientConnection& connection;
   uint64_t accumulatedMessageSize = 0;
   TransmissionState state;
   bool sending = false;
   norda::SchedulerCVBase<norda::SchedulerCVRunMorselToCompletion> backpressureCondition;
   ConnectionMessageBuffer messages;
   bool backpressureEnabled = true;
   uint64_t querySizeLimit = 0;

   private:
   std::string* capture = nullptr;
   // Set by holdUntilFlush; cleared by flush, forceSending and dropUnsent, and once the held bytes
   // would fill one gathered write (64 KiB), so that a large result streams as before.
   bool held = false;

   template <class A>
   friend class MessageBuffer;

   template <class A>
   void appendBuffer(SerialLock& lock, MessageBuffer<A>& chunk, PayloadData::SpoolingBehaviour behaviour);
   // Queues the connection's messages, if any.
   void enqueueConnectionMessages();
   // Queues a query chunk, in the stash once the unsent volume passes write_buffer_file_allocation.
   void enqueueQueryChunk(PayloadDataInMemory<norda::RegionAllocatorTS<norda::byte_t>>& chunk,
      PayloadData::SpoolingBehaviour behaviour);
   void processNext(SerialLock& lock);
   void processTask(LogMessageTask& task, SerialLock& lock);
   void processTask(AnsweredMark& task, SerialLock& lock);
   template <class A>
   void processTask(SendDataTask<A>& task, SerialLock& lock);
   // Appends the in-memory chunks queued behind the one about to be written (passing over
   // "query-result-sent" records, which then follow the whole write) up to a bounded size, so that
   // small messages leave in one write instead of one write and one completion each.
   template <class A>
   void gatherQueuedChunks(PayloadDataInMemory<A>& front);
   void discardBuffers(SerialLock& lock);
   void endFlush(SerialLock& lock);
   void onSendCompleted(SerialLock& lock);
   void onSendFailed(SerialLock& lock);
   bool logging() const;
   // Reserves the connection buffer again; memory-limit failures leave it without reserve.
   void reserveMessages(size_t capacity);
};

}
