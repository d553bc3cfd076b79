// The transport and message buffers of one client connection: read-buffer region, message header, read and write buffers.
#pragma once

#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RegionAllocator.hpp"
#include "tools/nordad/WriteBuffer.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace norda {
class Communicator;
class GlobalInfrastructure;
struct SessionId;
}

namespace server {

class ClientConnection;

// The first member of a connection. Message bodies land in the read buffer, whose memory is
// charged to a "network_readbuffer" tracker of its own (session scope, no limit of its own)
// and may move to file-backed memory past read_buffer_file_allocation. The region is used
// only through its locked operations, so the buffer may change size on any thread that runs
// the connection's current step.
class MessageChannel {
   public:
   using ReadBuffer = std::vector<norda::byte_t, norda::RegionAllocatorTS<norda::byte_t>>;

   // Builds nothing for reading until the first message body arrives. When a step fails, what
   // was built is undone and the communicator is deleted.
   MessageChannel(std::unique_ptr<norda::Communicator> communicator, ClientConnection& connection,
      norda::GlobalInfrastructure& infrastructure, norda::SessionId& sessionId);
   ~MessageChannel();
   MessageChannel(const MessageChannel&) = delete;
   MessageChannel& operator=(const MessageChannel&) = delete;

   // The header's length bytes as a big-endian number; in protocol version 3 it counts itself
   // but not the type byte. Not judged here: callers check it.
   uint32_t messageLength() const noexcept;

   norda::MovableMemoryRegion region;
   // The type byte followed by the four length bytes, filled in place by network reads; not
   // initialised.
   norda::byte_t header[5];
   ReadBuffer readBuffer;
   WriteBuffer writeBuffer;
   std::unique_ptr<norda::Communicator> communicator;
};

}
