// The input stream of a COPY FROM STDIN on a client connection: CopyInResponse, then the client's CopyData messages up to CopyDone or CopyFail.
#pragma once

#include "infra/util/DefaultInitAllocator.hpp"
#include "infra/util/RegionAllocator.hpp"
#include "rts/statement/ExternalSourceReader.hpp"
#include "tools/nordad/LibpqCopyProtocol.hpp"

#include <cstdint>
#include <list>
#include <vector>

namespace server {

class LibpqStdinReader final : public norda::ExternalSourceReader, public LibpqCopyProtocolBase {
   public:
   // Sends CopyInResponse for columnCount columns, in binary or text format. Text data that ends
   // in psql's end line (a line that is exactly "\."), perhaps followed by empty lines, is handed
   // out without those lines.
   LibpqStdinReader(ClientConnection& connection, uint16_t columnCount, bool binary, QueryBase& record);
   ~LibpqStdinReader() override;

   // Reads messages until length bytes are buffered or CopyDone has come. Fails with 57014 on
   // CopyFail or Terminate, 08P01 on any message COPY does not expect or a malformed header,
   // and with the transport's error when the client is gone.
   uint64_t read(void* destination, uint64_t length) override;
   uint64_t skip(uint64_t length) override;
   // The payload bytes received so far.
   uint64_t getSize() const override { return bytesTransferred; }

   private:
   // Filled by the read of its message at once, so never zeroed before.
   using Packet = std::vector<norda::byte_t, norda::DefaultInitAllocator<norda::RegionAllocator<norda::byte_t>>>;

   // Delivers up to length buffered bytes, oldest first, into destination (dropped when null).
   uint64_t take(norda::byte_t* destination, uint64_t length);
   // Reads messages until one of CopyData, CopyDone or CopyFail has been handled.
   void receive();
   // The bytes kept back from delivery until the end is known: text data may end in psql's end
   // line, which the stream's last bytes show only once CopyDone has come.
   uint64_t heldBack() const { return text && finished != 1 ? endLineWindow : 0; }
   // At CopyDone: drops a last line "\." (ended by LF, CR LF or the stream's end) and the empty
   // lines after it from the buffer.
   void dropEndLine();

   // The end line with the line end before it and a few empty lines after it.
   static constexpr uint64_t endLineWindow = 64;

   std::list<Packet, norda::RegionAllocator<Packet>> packets;
   // Into the oldest packet.
   uint64_t readOffset = 0;
   // Received and not yet delivered.
   uint64_t buffered = 0;
   bool text;
};

}
