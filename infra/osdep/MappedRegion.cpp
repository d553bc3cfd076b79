// Shared file mappings with mmap.
#include "infra/osdep/MappedRegion.hpp"

#include "infra/osdep/File.hpp"

#include <sys/mman.h>

#include <cerrno>
#include <utility>

namespace norda {

namespace {

[[noreturn]] void failMapping(int error) { throw std::system_error(error, std::system_category(), "mmap()"); }

}

MappedRegion::MappedRegion(File& file, bool writable, uint64_t offset, uint64_t length, void* addressHint)
   : file(&file), offset(offset) {
   uint64_t size = file.getSize();
   if (offset > size) failMapping(EINVAL);
   if (!length) length = size - offset;
   if (!length || length > size - offset) failMapping(EINVAL);
   int protection = PROT_READ | (writable ? PROT_WRITE : 0);
   void* result = MAP_FAILED;
   if (addressHint) {
      // Never replaces an existing mapping; kernels that predate the flag treat it as a plain
      // hint. When the range is taken the view goes elsewhere, and a mapping that fails for
      // another reason fails again below with its own error.
      result = ::mmap(addressHint, length, protection, MAP_SHARED | MAP_FIXED_NOREPLACE, file.getHandle(), static_cast<off_t>(offset));
   }
   if (result == MAP_FAILED) result = ::mmap(nullptr, length, protection, MAP_SHARED, file.getHandle(), static_cast<off_t>(offset));
   if (result == MAP_FAILED) failMapping(errno);
   view = result;
   this->length = length;
}

MappedRegion::MappedRegion(MappedRegion&& other) noexcept
   : file(other.file), offset(std::exchange(other.offset, 0)), view(std::exchange(other.view, nullptr)),
     length(std::exchange(other.length, 0)) {}

MappedRegion& MappedRegion::operator=(MappedRegion&& other) noexcept {
   if (this != &other) {
      if (view) ::munmap(view, length);
      file = other.file;
      offset = std::exchange(other.offset, 0);
      view = std::exchange(other.view, nullptr);
      length = std::exchange(other.length, 0);
   }
   return *this;
}

MappedRegion::~MappedRegion() {
   if (view) ::munmap(view, length);
}

void MappedRegion::unmap() {
   if (!view) return;
   if (::munmap(view, length) != 0) throw std::system_error(errno, std::system_category(), "munmap()");
   view = nullptr;
   length = 0;
}

void MappedRegion::flush() {
   if (view) osdep::flushRange(view, static_cast<char*>(view) + length);
}

std::error_code MappedRegion::tryExtendInPlace(uint64_t) { return std::make_error_code(std::errc::not_supported); }

void MappedRegion::hint(unsigned) {}

}
