// Taking and giving back the connection's transport for a COPY stream, and sending its messages.
#include "tools/nordad/LibpqCopyProtocol.hpp"

#include "tools/nordad/ClientConnection.hpp"
#include "tools/nordad/QueryRecord.hpp"
#include "tools/nordad/ServerInfo.hpp"
#include "tools/nordad/WriteBuffer.hpp"

#include "infra/net/Communicator.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/MemoryLimit.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/ServerInfrastructure.hpp"

#include <chrono>
#include <thread>

namespace server {

namespace {

// Lends the connection's transport to a COPY stream and takes it back afterwards. Opening a stream
// builds the response, waits in acquire until the transport is idle, marks it as exclusively used
// and sends the response; later blocks go out through send. Release clears the mark and the
// connection pointer, after which the accessors throw. The mark changes only under the
// connection's serial mutex, while the transfers themselves run without it.
constexpr const char* modulePath = "tools/nordad/Query";

norda::AllocationContext streamContext(ClientConnection& connection) {
   auto unbounded = norda::MemoryLimit(norda::BoundedQuantity::absolute(norda::BoundedQuantity::unbounded, 0,
      norda::BoundedQuantity::unbounded));
   return connection.getServerInfo().getInfrastructure().createAllocationContext(
      norda::AllocationProvenance::NetworkWriteBuffer, norda::MemoryTrackerScope::Session, unbounded);
}

// Output the connection queued before the stream began must reach the client before the
// stream's first message; a write buffer whose transport failed sends nothing more.
bool writeBufferBusy(WriteBuffer& buffer) { return !buffer.state.error && (buffer.sending || !buffer.state.tasks.empty()); }

}

LibpqCopyProtocolBase::LibpqCopyProtocolBase(ClientConnection& connection, QueryBase& record)
   : connection(&connection), record(record), regionStorage(streamContext(connection)), region(&regionStorage) {}

// A stream that never acquired the transport must not clear a mark that may belong to another one,
// and one already released has no connection left to use.
LibpqCopyProtocolBase::~LibpqCopyProtocolBase() {
   if (acquired && finished != 1) release();
}

void LibpqCopyProtocolBase::acquire() {
   SerialLock lock(connection->getSerialMutex());
   norda::Communicator& transport = connection->getCommunicator();
   WriteBuffer& output = connection->getWriteBuffer();
   // Starts the queued output first, as the loop below only waits for it to drain.
   output.forceSending(lock);
   while (transport.isReadPending() || transport.isWritePending() || transport.isExclusiveUse() ||
      writeBufferBusy(output)) {
      // The lock is dropped for the log entry and the sleep so that whoever needs it to finish the
      // pending transfers can take it; all conditions are tested again once it is held.
      lock.unlock();
      {
         norda::logging::Log log(norda::logging::Level::info, "communicator-wait", std::nullopt, &connection->getLogContext());
         if (log.active) {
            log.writer().objectEntry("reason");
            log.writer().stringValue("IO operation in progress");
         }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      lock.lock();
   }
   // Set under the same hold of the lock that saw the transport idle, so no other user of the lock
   // can start a transfer in between.
   transport.setExclusiveUse(true);
   acquired = true;
}

// Must run at most once, as it uses the connection that it then sets to null; the destructor
// checks finished for this reason.
void LibpqCopyProtocolBase::release() {
   {
      SerialLock lock(connection->getSerialMutex());
      connection->getCommunicator().setExclusiveUse(false);
      // What was queued while the stream held the transport goes out now, after the stream.
      connection->getWriteBuffer().forceSending(lock);
      // From here on communicator() and logContext() throw XX000 instead of reaching a transport
      // the stream no longer holds.
      connection = nullptr;
   }
   finished = 1;
   record.copyDataEnd = norda::Timestamp::now();
}

LibpqCopyProtocolBase::MessageBlock::MessageBlock(norda::MemoryRegion& region, uint64_t size)
   : allocator(&region), bytes(allocator.allocate(size)), length(size) {}

LibpqCopyProtocolBase::MessageBlock::~MessageBlock() { allocator.deallocate(bytes, length); }

void LibpqCopyProtocolBase::open(const char* logKey, ResponseWriter writeResponse, uint16_t columnCount, bool binary,
   const char* failureMessage) {
   norda::logging::Log log(norda::logging::Level::trace, logKey, std::nullopt, &logContext());
   norda::logging::LogTimer timer(log);
   record.copyDataStart = norda::Timestamp::now();
   // One type byte, four of length, one overall format and two for the column count make 8, plus
   // two per column: 3 columns take 14 bytes.
   MessageBlock response(*region, 8 + 2 * uint64_t{columnCount});
   const uint16_t format = binary ? 1 : 0;
   writeResponse(response.data(), static_cast<uint8_t>(format), std::vector<uint16_t>(columnCount, format));
   // Comes after the response is built, so a failed allocation leaves the transport untaken, and
   // before the send, which needs exclusive use.
   acquire();
   send(response, failureMessage);
}

void LibpqCopyProtocolBase::send(MessageBlock& block, const char* failureMessage) {
   if (std::error_code error = communicator().write(block.data(), block.size())) throwTransferError(failureMessage, error);
}

void LibpqCopyProtocolBase::throwTransferError(const char* message, const std::error_code& error) {
   throw norda::RuntimeException(norda::internal::toSqlstate(error, norda::makeSqlstate("58030")),
      norda::LocalizedString(modulePath, message, error.message()));
}

norda::Communicator& LibpqCopyProtocolBase::communicator() {
   if (!connection)
      throw norda::RuntimeException(norda::makeSqlstate("XX000"),
         norda::LocalizedString(modulePath, "The COPY stream has already ended."));
   return connection->getCommunicator();
}

const norda::logging::LogContext& LibpqCopyProtocolBase::logContext() {
   if (!connection)
      throw norda::RuntimeException(norda::makeSqlstate("XX000"),
         norda::LocalizedString(modulePath, "The COPY stream has already ended."));
   return connection->getLogContext();
}

}
