// COPY FROM STDIN over the wire: the response, then the client's messages read with blocking reads into a queue of packets that reads hand out in order.
#include "tools/nordad/LibpqStdinReader.hpp"

#include "tools/nordad/Messages.hpp"
#include "tools/nordad/QueryRecord.hpp"

#include "infra/net/Communicator.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

namespace server {

namespace {

// Pulls the client's copy messages off the connection when a caller wants more bytes than are
// queued. read and skip run receive until enough is buffered or the copy has finished, then take
// hands out the oldest bytes. In the packet list the oldest packet alone can be partly delivered,
// up to readOffset, and buffered is the sum of what remains. For text data the newest 64 bytes
// stay back until CopyDone, so that dropEndLine can still remove an end line.
constexpr const char* modulePath = "tools/nordad/Query";

using norda::logging::Level;
using norda::logging::Log;

norda::RuntimeException protocolError(norda::Sqlstate state, const char* message) {
   return norda::RuntimeException(state, norda::LocalizedString(modulePath, message));
}

void logHeader(const norda::logging::LogContext& context, uint8_t type, uint32_t length) {
   Log log(Level::info, "request-header-received", std::nullopt, &context);
   if (!log.active) return;
   log.writer().objectEntry("type");
   // The type byte comes from the client, so a value outside the printable ASCII range is logged
   // as a number: 'd' appears as "d", a zero byte as 0.
   if (type >= '!' && type <= '~')
      log.writer().stringValue(std::string(1, static_cast<char>(type)));
   else
      log.writer().uintValue(type);
   log.writer().objectEntry("len");
   log.writer().uintValue(length);
}

}

LibpqStdinReader::LibpqStdinReader(ClientConnection& connection, uint16_t columnCount, bool binary, QueryBase& record)
   : LibpqCopyProtocolBase(connection, record), packets(norda::RegionAllocator<Packet>(region)), text(!binary) {
   open("copy-in-start", writeCopyInResponse, columnCount, binary, "Norda was unable to send a `CopyInResponse` message: {0}");
}

LibpqStdinReader::~LibpqStdinReader() = default;

// A text read of 100 bytes waits for 164 buffered ones, or for the end of the copy, where nothing
// is held back any more. When the loop ends, buffered is at least heldBack(), so the subtraction
// cannot wrap. A result below length means that the stream has ended.
uint64_t LibpqStdinReader::read(void* destination, uint64_t length) {
   while (buffered < length + heldBack() && finished != 1) receive();
   return take(static_cast<norda::byte_t*>(destination), std::min(length, buffered - heldBack()));
}

uint64_t LibpqStdinReader::skip(uint64_t length) {
   while (buffered < length + heldBack() && finished != 1) receive();
   return take(nullptr, std::min(length, buffered - heldBack()));
}

// With the tail "7\n\.\n" of 5 bytes, end moves back to 4 and lineStart is 2; the byte before it
// is a line feed, so the last 3 bytes are dropped and "7\n" remains.
void LibpqStdinReader::dropEndLine() {
   // The last bytes of the stream, oldest first; what was delivered lies before the window.
   std::string tail;
   // Walks from the newest packet to the oldest, since small packets may split the end line. In
   // the oldest one the bytes before readOffset are already delivered and stay out of the tail.
   for (auto packet = packets.rbegin(); packet != packets.rend() && tail.size() < endLineWindow; ++packet) {
      uint64_t start = packet == std::prev(packets.rend()) ? readOffset : 0;
      uint64_t n = std::min<uint64_t>(endLineWindow - tail.size(), packet->size() - start);
      tail.insert(0, reinterpret_cast<const char*>(packet->data() + packet->size() - n), n);
   }
   // pg_dump ends its data with "\.\n\n\n": the end line may be followed by empty lines, which
   // PostgreSQL ignores with it.
   uint64_t end = tail.size();
   while (end != 0 && (tail[end - 1] == '\n' || tail[end - 1] == '\r')) --end;
   if (end < 2 || tail.compare(end - 2, 2, "\\.") != 0) return;
   uint64_t lineStart = end - 2;
   // A marker at the very start of the tail has no byte before it to check. It begins a line only
   // if the tail is the whole stream, which the byte count shows.
   bool atLineStart = lineStart != 0 ? tail[lineStart - 1] == '\n' : bytesTransferred == tail.size();
   if (!atLineStart) return;
   // Removes bytes from the newest packet backwards. At most 64 go, all of them still held back,
   // so nothing delivered is touched. bytesTransferred stays as it is and still counts the dropped
   // lines.
   for (uint64_t drop = tail.size() - lineStart; drop != 0;) {
      Packet& newest = packets.back();
      uint64_t start = packets.size() == 1 ? readOffset : 0;
      uint64_t n = std::min<uint64_t>(drop, newest.size() - start);
      newest.resize(newest.size() - n);
      drop -= n;
      buffered -= n;
      if (newest.size() == start) {
         packets.pop_back();
         if (packets.empty()) readOffset = 0;
      }
   }
}

// A null destination moves the position without copying, which is how skip works. A packet is
// removed as soon as it is used up, so readOffset stays below the size of the oldest packet.
uint64_t LibpqStdinReader::take(norda::byte_t* destination, uint64_t length) {
   uint64_t delivered = 0;
   while (delivered < length && !packets.empty()) {
      Packet& oldest = packets.front();
      uint64_t n = std::min(length - delivered, oldest.size() - readOffset);
      if (destination) std::memcpy(destination + delivered, oldest.data() + readOffset, n);
      delivered += n;
      readOffset += n;
      if (readOffset == oldest.size()) {
         packets.pop_front();
         readOffset = 0;
      }
   }
   buffered -= delivered;
   return delivered;
}

void LibpqStdinReader::receive() {
   for (;;) {
      norda::byte_t header[5];
      if (std::error_code error = communicator().read(header, sizeof(header)))
         throwTransferError("Norda was unable to read the header of a `stdin` message: {0}", error);
      uint8_t type = header[0];
      // The length is big-endian and counts its own four bytes but not the type: 00 00 00 09
      // announces a body of 5 bytes. A value below 4 would wrap in the subtraction for the body
      // size.
      uint32_t length = (uint32_t{header[1]} << 24) | (uint32_t{header[2]} << 16) | (uint32_t{header[3]} << 8) |
         uint32_t{header[4]};
      logHeader(logContext(), type, length);
      if (length < 4) throw protocolError(norda::makeSqlstate("08P01"), "malformed protocol package");
      Packet body(length - 4, Packet::allocator_type(norda::RegionAllocator<norda::byte_t>(region)));
      if (std::error_code error = communicator().read(body.data(), body.size()))
         throwTransferError("Norda was unable to read the `stdin` packet data: {0}", error);
      switch (type) {
         case 'd': {
            Log log(Level::trace, "copy-data", std::nullopt, &logContext());
            norda::logging::LogTimer timer(log);
            if (log.active) {
               log.writer().objectEntry("data-size");
               log.writer().uintValue(body.size());
            }
            // Taken before the move below, after which body no longer tells its size.
            uint64_t size = body.size();
            // An empty packet holds nothing to hand out.
            if (size != 0) packets.push_back(std::move(body));
            buffered += size;
            bytesTransferred += size;
            return;
         }
         case 'c': {
            { Log log(Level::trace, "copy-done", std::nullopt, &logContext()); }
            // Must happen before the hold-back ends, or the next take would deliver the end line
            // as data.
            if (text) dropEndLine();
            release();
            record.copyDataInSize = bytesTransferred;
            return;
         }
         case 'f': {
            // The reason ends at its zero byte, or at the end of the body if the client sent none.
            auto end = std::find(body.begin(), body.end(), norda::byte_t{0});
            std::string reason(body.begin(), end);
            Log log(Level::trace, "copy-fail", std::nullopt, &logContext());
            if (log.active) {
               log.writer().objectEntry("reason");
               log.writer().stringValue(reason);
            }
            throw norda::RuntimeException(norda::makeSqlstate("57014"),
               norda::LocalizedString(modulePath, "copy failed: {0}", reason));
         }
         // Flush and Sync are ignored during a copy. Their bodies have been read above, so the
         // next header starts at the right byte.
         case 'H':
         case 'S': continue;
         case 'X': throw protocolError(norda::makeSqlstate("57014"), "The client sent a `Terminate` message.");
         default: throw protocolError(norda::makeSqlstate("08P01"), "unexpected protocol package");
      }
   }
}

}
