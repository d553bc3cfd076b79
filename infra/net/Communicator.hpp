// The byte transport of one connection, whatever carries it (TCP, TLS on TCP, a local pipe).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

namespace boost::asio::ssl {
class context;
}

namespace norda {

class Continuation;

// Who is at the other end of a local connection, as the transport reports it.
struct PeerCredentials {
   uint64_t id = 0;
   std::string userName;
};

// Blocking transfers return their error; asynchronous ones complete the continuation once, on
// a thread that runs the I/O context, and the buffer stays the caller's until then. At most one
// read and one write are outstanding at a time. Failing socket calls other than transfers throw
// std::system_error naming the class and the call.
class Communicator {
   public:
   virtual ~Communicator() = default;
   Communicator(const Communicator&) = delete;
   Communicator& operator=(const Communicator&) = delete;

   // Starts the server side of a TLS handshake; the continuation completes when it ends.
   virtual void startSSL(boost::asio::ssl::context& context, Continuation&& continuation) = 0;
   virtual bool isSSL() const = 0;
   // Whether startSSL can succeed on this transport at all.
   virtual bool supportsTls() const { return true; }
   // Outstanding asynchronous operations complete with the operation-aborted error.
   virtual void cancel() = 0;
   virtual std::optional<PeerCredentials> obtainPeerCredentials() = 0;
   virtual std::string getLocalAddress() = 0;
   virtual uint16_t getLocalPort() = 0;
   virtual std::string getRemoteAddress() = 0;
   virtual uint16_t getRemotePort() = 0;
   // Final: outstanding operations complete with an error.
   virtual void close() = 0;
   // Whether bytes of the peer have arrived that no read has taken yet; false when the transport
   // cannot tell.
   virtual bool hasInputWaiting() { return false; }

   // Transfer exactly size bytes or stop at the first error; size 0 succeeds at once.
   std::error_code read(void* data, std::size_t size);
   std::error_code write(const void* data, std::size_t size);
   void asyncRead(void* data, std::size_t size, Continuation&& continuation);
   void asyncWrite(const void* data, std::size_t size, Continuation&& continuation);
   // Called by the completing continuation: clears writePending (write) or readPending.
   void completeTransfer(bool write);
   // Marks errors that complete from now on as expected, then closes.
   void requestClose();
   // For users that transfer with the blocking calls outside the continuations.
   void setExclusiveUse(bool exclusive) { exclusiveUse.store(exclusive); }

   bool isReadPending() const { return readPending.load(); }
   bool isWritePending() const { return writePending.load(); }
   bool isCloseRequested() const { return closeRequested.load(); }
   bool isExclusiveUse() const { return exclusiveUse.load(); }

   protected:
   Communicator() = default;

   virtual std::error_code readImpl(void* data, std::size_t size) = 0;
   virtual std::error_code writeImpl(const void* data, std::size_t size) = 0;
   virtual void asyncReadImpl(void* data, std::size_t size, Continuation&& continuation) = 0;
   virtual void asyncWriteImpl(const void* data, std::size_t size, Continuation&& continuation) = 0;

   std::atomic<bool> readPending{false};
   std::atomic<bool> writePending{false};
   std::atomic<bool> closeRequested{false};
   std::atomic<bool> exclusiveUse{false};
};

}
