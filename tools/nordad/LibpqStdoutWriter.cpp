// COPY TO STDOUT over the wire: the response, the data in CopyData messages of at most 16 MiB, and CopyDone.
#include "tools/nordad/LibpqStdoutWriter.hpp"

#include "tools/nordad/Messages.hpp"
#include "tools/nordad/QueryRecord.hpp"

#include <algorithm>

namespace server {

namespace {
constexpr uint64_t chunkLimit = 16777216;
}

LibpqStdoutWriter::LibpqStdoutWriter(ClientConnection& connection, uint16_t columnCount, bool binary, QueryBase& record)
   : LibpqCopyProtocolBase(connection, record) {
   open("copy-out-start", writeCopyOutResponse, columnCount, binary, "Norda was unable to send a `CopyOutResponse` message: {0}");
}

LibpqStdoutWriter::~LibpqStdoutWriter() = default;

void LibpqStdoutWriter::write(const void* data, uint64_t size) {
   const auto* bytes = static_cast<const norda::byte_t*>(data);
   for (uint64_t at = 0; at < size;) {
      uint64_t length = std::min(size - at, chunkLimit);
      MessageBlock message(*region, 5 + length);
      writeCopyData(message.data(), bytes + at, static_cast<uint32_t>(length));
      send(message, "Norda was unable to send a `CopyData` message: {0}");
      at += length;
   }
   bytesTransferred += size;
}

void LibpqStdoutWriter::finish() {
   MessageBlock done(*region, 5);
   norda::byte_t* out = done.data();
   out[0] = 'c';
   out[1] = out[2] = out[3] = 0;
   out[4] = 4;
   send(done, "Norda was unable to send a `CopyDone` message: {0}");
   release();
   record.copyDataOutSize = bytesTransferred;
}

}
