// The byte buffer of generated code that spills to a file descriptor once it holds more than a flush's worth.
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"

#include <cerrno>
#include <cstdint>
#include <limits>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace norda {

namespace {

constexpr const char* modulePath = "norda/rts/runtime/RuntimeFunctions";

// Writes the buffer's bytes, continuing after short writes and interrupted calls; a failure keeps the bytes not
// yet written in the buffer, for its owner.
void writeAll(int descriptor, std::vector<uint8_t>& bytes) {
   constexpr uint64_t largestWrite = std::numeric_limits<int32_t>::max();
   uint64_t done = 0;
   while (done < bytes.size()) {
      const uint64_t left = bytes.size() - done;
      const ssize_t written = ::write(descriptor, bytes.data() + done, left < largestWrite ? left : largestWrite);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
         const int error = written < 0 ? errno : EIO;
         bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(done));
         RuntimeException::throwFromSystemError(makeSqlstate("58030"), LocalizedString(modulePath, "could not write the output buffer"),
            std::system_error(error, std::generic_category()));
      }
      done += static_cast<uint64_t>(written);
   }
   bytes.clear();
}

}

void* RuntimeFunctions::writeToBuffer(void* buffer, uint64_t descriptor, uint64_t length) {
   if (length >> 32) RuntimeException::throwTupleTooLargeException();
   auto& bytes = *static_cast<std::vector<uint8_t>*>(buffer);
   if (bytes.size() > flushedBufferSize) writeAll(static_cast<int>(descriptor), bytes);
   const size_t start = bytes.size();
   bytes.resize(start + length);
   return bytes.data() + start;
}

}
