// The transport-independent half of communicators: pending flags around transfers and the close request.
#include "infra/net/Communicator.hpp"

#include "infra/net/Continuation.hpp"

namespace norda {

namespace {
// Clears a pending flag when the blocking transfer ends, by return or by exception.
class PendingScope {
   public:
   explicit PendingScope(std::atomic<bool>& flag) : flag(flag) { flag.store(true); }
   ~PendingScope() { flag.store(false); }
   PendingScope(const PendingScope&) = delete;
   PendingScope& operator=(const PendingScope&) = delete;

   private:
   std::atomic<bool>& flag;
};
}

std::error_code Communicator::read(void* data, std::size_t size) {
   PendingScope pending(readPending);
   return readImpl(data, size);
}

std::error_code Communicator::write(const void* data, std::size_t size) {
   PendingScope pending(writePending);
   return writeImpl(data, size);
}

void Communicator::asyncRead(void* data, std::size_t size, Continuation&& continuation) {
   readPending.store(true);
   continuation.setCommunicator(this, 0);
   asyncReadImpl(data, size, std::move(continuation));
}

void Communicator::asyncWrite(const void* data, std::size_t size, Continuation&& continuation) {
   writePending.store(true);
   continuation.setCommunicator(this, 1);
   asyncWriteImpl(data, size, std::move(continuation));
}

void Communicator::completeTransfer(bool write) {
   (write ? writePending : readPending).store(false);
}

void Communicator::requestClose() {
   closeRequested.store(true);
   close();
}

}
