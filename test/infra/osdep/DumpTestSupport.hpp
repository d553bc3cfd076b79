// Helpers for tests of what the process's own dumps hold: a dump read back, and texts found nowhere else in memory.
#pragma once

#include "infra/osdep/CrashDump.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace norda::test {

// A dump of this process without crash, written to a memory file and read back.
inline std::string dumpOfThisProcess(DumpKind kind) {
   int fd = ::memfd_create("dump", MFD_CLOEXEC);
   if (fd < 0) throw std::system_error(errno, std::system_category(), "memfd_create()");
   std::string bytes;
   try {
      writeCrashDump(fd, kind, nullptr);
      bytes.resize(static_cast<size_t>(::lseek(fd, 0, SEEK_END)));
      for (size_t done = 0; done < bytes.size();) {
         ssize_t got = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
         if (got <= 0) throw std::system_error(errno, std::system_category(), "pread()");
         done += static_cast<size_t>(got);
      }
   } catch (...) {
      ::close(fd);
      throw;
   }
   ::close(fd);
   return bytes;
}

// Fills the bytes with letters of a generator seeded at run time: the text is made in place and
// so exists nowhere else in the process's memory.
inline void fillWithUniqueLetters(char* target, size_t size) {
   uint64_t state = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      reinterpret_cast<uintptr_t>(target) ^ (uint64_t(::getpid()) << 32);
   for (size_t i = 0; i < size; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      target[i] = static_cast<char>('a' + (state >> 33) % 26);
   }
}

}
