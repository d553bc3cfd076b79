// A memory-mapped view of part of a file.
#pragma once

#include <cstdint>
#include <system_error>

namespace norda {

class File;

class MappedRegion {
   public:
   // Maps length bytes of file from offset (a multiple of the allocation granularity), shared
   // with the file, read-only or read-write. A length of 0 maps up to the end of the file. The
   // view goes to addressHint when that range is free, else wherever the system puts it. A range
   // beyond the end of the file is refused (touching it would kill the process). Failure throws
   // std::system_error "mmap()".
   MappedRegion(File& file, bool writable, uint64_t offset, uint64_t length, void* addressHint = nullptr);
   // Takes the other's view; the other keeps its file and nothing else.
   MappedRegion(MappedRegion&& other) noexcept;
   MappedRegion& operator=(MappedRegion&& other) noexcept;
   MappedRegion(const MappedRegion&) = delete;
   MappedRegion& operator=(const MappedRegion&) = delete;
   // Unmaps, dropping a failure.
   ~MappedRegion();

   // Nothing when unmapped; failure throws std::system_error "munmap()".
   void unmap();
   // Writes the whole view's dirty pages to the file.
   void flush();
   // Views are not grown in place; callers map a further region behind this one.
   std::error_code tryExtendInPlace(uint64_t newLength);
   // An access hint; it has no effect.
   void hint(unsigned value);

   File& getFile() const noexcept { return *file; }
   void* getView() const noexcept { return view; }
   uint64_t getOffset() const noexcept { return offset; }
   uint64_t getLength() const noexcept { return length; }

   private:
   File* file;
   uint64_t offset = 0;
   void* view = nullptr;
   uint64_t length = 0;
};

}
