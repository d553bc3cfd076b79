// COPY TO STDOUT over the wire: the response, one CopyData message per row (of at most 16 MiB each), and CopyDone.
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
   row.insert(row.end(), bytes, bytes + size);
   bytesTransferred += size;
   // A very long row, or output without row ends (the engine's binary format), goes in pieces.
   if (row.size() >= chunkLimit) sendRow();
}

void LibpqStdoutWriter::endRow() { sendRow(); }

void LibpqStdoutWriter::sendRow() {
   for (uint64_t at = 0; at < row.size();) {
      uint64_t length = std::min<uint64_t>(row.size() - at, chunkLimit);
      MessageBlock message(*region, 5 + length);
      writeCopyData(message.data(), row.data() + at, static_cast<uint32_t>(length));
      send(message, "Norda was unable to send a `CopyData` message: {0}");
      at += length;
   }
   row.clear();
}

void LibpqStdoutWriter::finish() {
   sendRow();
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
