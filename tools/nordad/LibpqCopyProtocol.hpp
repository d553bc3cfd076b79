// What both COPY streams of a client connection share: taking the connection's transport from its message loop and giving it back, the stream's own memory, and sending whole messages.
#pragma once

#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RegionAllocator.hpp"

#include <cstdint>
#include <system_error>
#include <vector>

namespace norda {
class Communicator;
namespace logging {
struct LogContext;
}
}

namespace server {

class ClientConnection;
class QueryBase;

// A COPY stream runs on the worker that executes its statement and talks to the client with
// blocking transfers. From acquire to release it is the only user of the connection's
// communicator; the serial lock is taken only to change that.
class LibpqCopyProtocolBase {
   public:
   LibpqCopyProtocolBase(ClientConnection& connection, QueryBase& record);
   // Gives the communicator back when the stream still holds it.
   ~LibpqCopyProtocolBase();
   LibpqCopyProtocolBase(const LibpqCopyProtocolBase&) = delete;
   LibpqCopyProtocolBase& operator=(const LibpqCopyProtocolBase&) = delete;

   // Waits, polling every 10 ms, until the connection's output queued so far has been written
   // and no other transfer is in progress, then marks the communicator as taken.
   void acquire();
   // Clears the mark, forgets the connection and stamps the record's end of COPY data.
   void release();

   protected:
   // A message block of exactly its size from the stream's region, freed when it goes.
   class MessageBlock {
      public:
      MessageBlock(norda::MemoryRegion& region, uint64_t size);
      ~MessageBlock();
      MessageBlock(const MessageBlock&) = delete;
      MessageBlock& operator=(const MessageBlock&) = delete;
      norda::byte_t* data() { return bytes; }
      uint64_t size() const { return length; }

      private:
      norda::RegionAllocator<norda::byte_t> allocator;
      norda::byte_t* bytes;
      uint64_t length;
   };

   // Writes a CopyInResponse or CopyOutResponse.
   using ResponseWriter = void (*)(norda::byte_t* destination, uint8_t overallFormat,
      const std::vector<uint16_t>& columnFormats);

   // The start of a stream: the timed record logKey, the record's start of COPY data, then the
   // response in binary format (1) or text format (0) for the whole stream and every column, sent
   // once the transport is the stream's. A client that is told text may cut binary data at its
   // first zero byte.
   void open(const char* logKey, ResponseWriter writeResponse, uint16_t columnCount, bool binary, const char* failureMessage);
   // Writes the whole block; a failure throws failureMessage with the system error's text and
   // the state derived from it.
   void send(MessageBlock& block, const char* failureMessage);
   // Throws the message with the system error's text; the state comes from the error (58030
   // when it has none of its own).
   [[noreturn]] static void throwTransferError(const char* message, const std::error_code& error);
   // The connection's communicator and log context while the stream holds it; XX000 afterwards.
   norda::Communicator& communicator();
   const norda::logging::LogContext& logContext();

   ClientConnection* connection;
   QueryBase& record;
   // 0 while the stream owns the communicator (or has not taken it yet), 1 after release.
   uint32_t finished = 0;
   norda::InlineMemoryRegion regionStorage;
   norda::MemoryRegion* region;
   // The CopyData payload bytes written or received so far.
   uint64_t bytesTransferred = 0;

   private:
   bool acquired = false;
};

}
