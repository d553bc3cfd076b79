// Sequential, buffered reading of a redo log file: reads through a window, large payloads directly.
#include "rts/log/RedoLogReader.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace norda {

// Serves sequential reads from a window of at most 65536 bytes that follows the offset. Reads,
// skips and peeks first check against the nearer of the data's end and the limit; fill then
// reloads the window if the offset has left it, which is why seek need only set the offset. After
// usePlain the buffer is the whole input and the file is no longer read.
bool RedoLogReader::open(const boost::filesystem::path& path) {
   try {
      file.open(path, false);
   } catch (const std::system_error& e) {
      if (e.code() == std::errc::no_such_file_or_directory) return false;
      throw;
   }
   fileSize = file.getSize();
   offset = bufferStart = bufferLength = 0;
   limitEnd = UINT64_MAX;
   buffer.resize(bufferSize);
   return true;
}

void RedoLogReader::usePlain(std::vector<std::byte> bytes) {
   buffer = std::move(bytes);
   fileSize = bufferLength = buffer.size();
   offset = bufferStart = 0;
   limitEnd = UINT64_MAX;
   inMemory = true;
}

bool RedoLogReader::fill() {
   if (offset >= bufferStart && offset < bufferStart + bufferLength) return true;
   if (inMemory) return false;
   if (offset >= fileSize) return false;
   bufferStart = offset;
   bufferLength = 0;
   // The window may reach past the limit, which the callers enforce. At offset 70000 of a
   // 100000-byte file it takes the last 30000 bytes.
   uint64_t wanted = std::min(bufferSize, fileSize - offset);
   while (bufferLength < wanted) {
      uint64_t n = file.preadSome(buffer.data() + bufferLength, wanted - bufferLength, bufferStart + bufferLength);
      if (n == 0) break;
      bufferLength += n;
   }
   return bufferLength > 0;
}

bool RedoLogReader::read(void* into, uint64_t length) {
   auto* out = static_cast<std::byte*>(into);
   // Comparing with what remains, instead of adding length to the offset, keeps a huge length from
   // overflowing.
   if (length > remaining()) {
      offset = end();
      return false;
   }
   // Payloads larger than the window bypass it.
   if (length > bufferSize && !inMemory) {
      file.pread(out, length, offset);
      offset += length;
      return true;
   }
   while (length) {
      if (!fill()) return false;
      uint64_t available = bufferStart + bufferLength - offset;
      uint64_t n = std::min(available, length);
      std::memcpy(out, buffer.data() + (offset - bufferStart), n);
      out += n;
      offset += n;
      length -= n;
   }
   return true;
}

bool RedoLogReader::skip(uint64_t length) {
   if (length > remaining()) {
      offset = end();
      return false;
   }
   offset += length;
   return true;
}

bool RedoLogReader::peek(uint8_t& byte) {
   if (offset >= end() || !fill()) return false;
   std::memcpy(&byte, buffer.data() + (offset - bufferStart), 1);
   return true;
}

}
