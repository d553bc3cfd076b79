// Sequential, buffered reading of a redo log file for its replay.
#pragma once

#include "infra/osdep/File.hpp"

#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace norda {

// The file does not change while it is read. Failures of the system calls throw std::system_error.
class RedoLogReader {
   public:
   // False when no file exists at the path.
   bool open(const boost::filesystem::path& path);
   void close() { file.close(); }
   uint64_t size() const { return fileSize; }
   uint64_t position() const { return offset; }
   void seek(uint64_t to) { offset = to; }
   // Reads end at the offset as at the end of the file (none: the file's end), so that the
   // entries of one run never read into the next.
   void limit(uint64_t end) { limitEnd = end; }
   // The bytes before the end or the limit.
   uint64_t remaining() const { return end() - std::min(offset, end()); }

   // From now on reads these bytes instead of the file's, from offset 0: the opened runs of a
   // sealed log.
   void usePlain(std::vector<std::byte> bytes);

   // Exactly length bytes; false when the file ends first, leaving the position at its end.
   bool read(void* into, uint64_t length);
   bool skip(uint64_t length);
   // The next byte without consuming it; false at the end.
   bool peek(uint8_t& byte);

   private:
   // Makes the buffer hold the bytes from the current offset; false at the end.
   bool fill();

   uint64_t end() const { return std::min(fileSize, limitEnd); }

   static constexpr uint64_t bufferSize = 65536;

   File file;
   uint64_t fileSize = 0;
   uint64_t offset = 0;
   uint64_t limitEnd = UINT64_MAX;
   std::vector<std::byte> buffer;
   // The file offset of buffer[0] and the number of valid bytes.
   uint64_t bufferStart = 0;
   uint64_t bufferLength = 0;
   // The buffer holds every byte to read, not a window of the file.
   bool inMemory = false;
};

}
