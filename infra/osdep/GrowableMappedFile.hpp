// A growable file mapped as a list of regions that grows at its end without moving what is mapped.
#pragma once

#include "infra/osdep/File.hpp"
#include "infra/osdep/MappedRegion.hpp"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace norda {

class GrowableFile;

// Pointers into the mapping stay valid until close. Has no lock: access, I/O and growth are
// serialised by the owner. Failures throw std::system_error naming the operation or the call.
class GrowableMappedFile {
   public:
   GrowableMappedFile() = default;
   GrowableMappedFile(const GrowableMappedFile&) = delete;
   GrowableMappedFile& operator=(const GrowableMappedFile&) = delete;
   // Closes, dropping a failure.
   ~GrowableMappedFile();

   // Unmaps what was mapped, then maps the whole open file in one region (read-write unless
   // mode is read-only); an empty file maps nothing and gives null. A closed file is EINVAL.
   void* open(GrowableFile& file, AccessMode mode);
   // Extends the file by bytes (a non-zero multiple of the granularity) and maps them; returns
   // their address. A failed extension leaves the file at its old length.
   void* grow(uint64_t bytes);
   // Maps the next bytes of the file behind the mapped part; EINVAL for 0, a count that is not
   // a multiple of the granularity, or one that passes the end of the file.
   void* growMapping(uint64_t bytes);
   // Extends the file only; returns the new file size.
   uint64_t allocate(uint64_t bytes);
   // The address of the byte at offset and the contiguous bytes from there to the end of its
   // region; EINVAL at or beyond the mapped size.
   std::pair<void*, uint64_t> access(uint64_t offset) const;
   // Writes every region's dirty pages back; EBADF when nothing is mapped.
   void flush();
   // flush, then the file's data to stable storage.
   void sync();
   // An access pattern for every region, as a POSIX madvise number (2 sequential, 4 don't need).
   void advise(int advice);
   // Through the file, not the mapping; pwrite checks the size limit first.
   void pread(void* destination, uint64_t length, uint64_t offset);
   void pwrite(const void* source, uint64_t length, uint64_t offset);
   // Unmaps the regions from the last to the first; nothing when nothing is mapped.
   void close();

   bool isMapped() const noexcept { return state != nullptr; }
   uint64_t fileSize() const noexcept { return state ? state->fileSize : 0; }
   uint64_t mappedSize() const noexcept { return state ? state->mappedSize : 0; }
   uint64_t regionCount() const noexcept { return state ? state->regions.size() : 0; }
   static uint64_t granularity();

   private:
   struct State {
      GrowableFile* file;
      bool writable;
      std::vector<MappedRegion> regions;
      uint64_t fileSize = 0;
      // Always at most fileSize.
      uint64_t mappedSize = 0;
   };

   State& mapped(const char* operation) const;

   std::unique_ptr<State> state;
};

}
