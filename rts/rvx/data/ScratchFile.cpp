// mkstemp in the temporary directory; the name is unlinked with the last owner, not at once, so that
// the file can be found while it is in use.
#include "rts/rvx/data/ScratchFile.hpp"

#include "infra/osdep/Filesystem.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace norda::rvx {

namespace {

constexpr const char* modulePath = "norda/rts/rvx/data/ScratchFile";

// Wraps an errno value in a std::system_error, from whose code the SQL state is derived. It does
// not return, so callers need no exit path after it.
[[noreturn]] void throwSystemError(int error, LocalizedString&& message) {
   const std::system_error cause(error, std::generic_category());
   RuntimeException::throwFromSystemError(internal::toSqlstate(cause.code(), makeSqlstate("58030")), std::move(message), cause);
}

}

std::shared_ptr<ScratchFile> ScratchFile::create() {
   std::string directory;
   try {
      directory = filesystem::tempDirectory().string();
   } catch (const std::system_error& error) {
      RuntimeException::throwFromSystemError(internal::toSqlstate(error.code(), makeSqlstate("58030")),
         LocalizedString(modulePath, "The temporary directory cannot be used for a temporary file."), error);
   }
   std::string pattern = directory + "/tmpXXXXXX";
   // mkostemp replaces the six X characters in place, so it needs a writable copy that ends in a
   // null character.
   std::vector<char> name(pattern.begin(), pattern.end());
   name.push_back('\0');
   // Close-on-exec is set as the file is opened, which leaves no moment in which another thread's
   // fork and exec could pass the descriptor on.
   const int descriptor = mkostemp(name.data(), O_CLOEXEC);
   if (descriptor < 0)
      throwSystemError(errno, LocalizedString(modulePath, "Could not create a temporary file in \"{0}\" with the prefix \"{1}\".", directory, "tmp"));
   // The constructor is private, so std::make_shared could not call it.
   return std::shared_ptr<ScratchFile>(new ScratchFile(std::string(name.data()), descriptor));
}

ScratchFile::~ScratchFile() {
   ::close(descriptor);
   ::unlink(path.c_str());
}

void ScratchFile::resize(uint64_t length) {
   if (::ftruncate(descriptor, static_cast<off_t>(length)) != 0)
      throwSystemError(errno, LocalizedString(modulePath, "Could not set the length of the temporary file \"{0}\" to {1} bytes.", path, length));
}

// pwrite takes an explicit offset and may accept fewer bytes than asked, so the loop goes on from
// there: if 60 of 100 bytes at offset 0 are taken, the next call writes 40 at offset 60.
void ScratchFile::write(uint64_t offset, const void* data, uint64_t length) {
   const auto* bytes = static_cast<const uint8_t*>(data);
   while (length) {
      const ssize_t written = ::pwrite(descriptor, bytes, length, static_cast<off_t>(offset));
      if (written < 0) {
         // A signal arrived before any byte was written, so the same call is repeated unchanged.
         if (errno == EINTR) continue;
         throwSystemError(errno, LocalizedString(modulePath, "Could not write {0} bytes to the temporary file \"{1}\".", length, path));
      }
      // A write that takes nothing leaves no room: the disk is full.
      if (written == 0)
         throwSystemError(ENOSPC, LocalizedString(modulePath, "Could not write {0} bytes to the temporary file \"{1}\".", length, path));
      bytes += written;
      offset += static_cast<uint64_t>(written);
      length -= static_cast<uint64_t>(written);
   }
}

}
