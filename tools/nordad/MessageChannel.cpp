// Building and tearing down a connection's message channel, and the length announced by a message header.
#include "tools/nordad/MessageChannel.hpp"

#include "infra/net/Communicator.hpp"
#include "infra/util/MemoryLimit.hpp"
#include "rts/runtime/session/GlobalInfrastructure.hpp"

#include <utility>

namespace server {

namespace {

norda::AllocationContext readBufferContext(norda::GlobalInfrastructure& infrastructure) {
   auto unbounded = norda::MemoryLimit(norda::BoundedQuantity::absolute(norda::BoundedQuantity::unbounded, 0,
      norda::BoundedQuantity::unbounded));
   return infrastructure.createAllocationContext(norda::AllocationProvenance::NetworkReadBuffer,
      norda::MemoryTrackerScope::Session, unbounded);
}

}

// Members are built in declaration order and undone in reverse when a later one throws; the
// communicator argument deletes its transport on such an unwinding.
MessageChannel::MessageChannel(std::unique_ptr<norda::Communicator> communicator, ClientConnection& connection,
   norda::GlobalInfrastructure& infrastructure, norda::SessionId& sessionId)
   : region(readBufferContext(infrastructure)), readBuffer(norda::RegionAllocatorTS<norda::byte_t>(&region)),
     writeBuffer(connection, infrastructure, sessionId), communicator(std::move(communicator)) {}

MessageChannel::~MessageChannel() = default;

uint32_t MessageChannel::messageLength() const noexcept {
   return (uint32_t{header[1]} << 24) | (uint32_t{header[2]} << 16) | (uint32_t{header[3]} << 8) | uint32_t{header[4]};
}

}
