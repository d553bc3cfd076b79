// Mapping a growable file region by region, growing it at the end and locating offsets in the regions.
#include "infra/osdep/GrowableMappedFile.hpp"

#include "infra/osdep/GrowableFile.hpp"
#include "infra/osdep/Memory.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace norda {

namespace {

// Makes a GrowableFile accessible in memory through a list of mapped regions, ordered by file
// offset and covering the bytes from 0 to mappedSize. Opening maps the existing content as one
// region; later growth first extends the file and then maps the added bytes, so mappedSize trails
// or equals fileSize. All of this sits in a state object that is null while nothing is open. The
// file is only borrowed: it must stay alive and in place while mapped, and closing the mapping
// does not close it.
[[noreturn]] void fail(std::errc code, const char* operation) {
   throw std::system_error(std::make_error_code(code), operation);
}

}

GrowableMappedFile::~GrowableMappedFile() {
   try {
      // An exception leaving a destructor would end the program, so callers who need to know about
      // a failed unmap must call close themselves.
      close();
   } catch (const std::system_error&) {
      // The views go with the state below in any case.
   }
}

uint64_t GrowableMappedFile::granularity() {
   static const uint64_t value = osdep::getAllocationGranularity();
   return value;
}

GrowableMappedFile::State& GrowableMappedFile::mapped(const char* operation) const {
   if (!state) fail(std::errc::invalid_argument, operation);
   return *state;
}

// A file that is not open is refused before close, so the previous mapping survives that error.
// Once past close, a failure to map leaves the object closed, because the new state is installed
// only when complete.
void* GrowableMappedFile::open(GrowableFile& file, AccessMode mode) {
   if (!file.isOpen()) fail(std::errc::invalid_argument, "GrowableMappedFile::open()");
   close();
   auto fresh = std::make_unique<State>();
   fresh->file = &file;
   fresh->writable = mode != AccessMode::ReadOnly;
   fresh->fileSize = file.getSize();
   // An empty file gets no region, since mmap rejects a length of zero; the caller then receives
   // null.
   if (fresh->fileSize != 0) {
      fresh->regions.emplace_back(file, fresh->writable, 0, fresh->fileSize);
      fresh->mappedSize = fresh->fileSize;
   }
   state = std::move(fresh);
   return state->regions.empty() ? nullptr : state->regions.front().getView();
}

// Maps bytes the file already has but no region covers, and returns the address of the first. With
// a fileSize of 192 KiB and a mappedSize of 64 KiB, at most 128 KiB can be added.
void* GrowableMappedFile::growMapping(uint64_t bytes) {
   State& s = mapped("GrowableMappedFile::growMapping()");
   if (bytes == 0 || bytes % granularity() != 0 || bytes > s.fileSize - s.mappedSize)
      fail(std::errc::invalid_argument, "GrowableMappedFile::growMapping()");
   void* hint = nullptr;
   if (!s.regions.empty()) {
      MappedRegion& last = s.regions.back();
      // A false result from tryExtendInPlace counts as success.
      if (last.getOffset() + last.getLength() == s.mappedSize && !last.tryExtendInPlace(last.getLength() + bytes)) {
         s.mappedSize += bytes;
         // The region's length already includes the new bytes here, so subtracting them gives
         // where they start.
         return static_cast<char*>(last.getView()) + last.getLength() - bytes;
      }
      // Keeps the regions adjacent in memory when the address space allows it.
      hint = static_cast<char*>(last.getView()) + last.getLength();
   }
   s.regions.emplace_back(*s.file, s.writable, s.mappedSize, bytes, hint);
   // Raised only after the region exists, so a failed mapping leaves the bookkeeping unchanged.
   s.mappedSize += bytes;
   return s.regions.back().getView();
}

// Grows the file without mapping anything and returns the new file size. On failure the file is
// cut back to the size recorded before, as part of the growth may already have happened.
uint64_t GrowableMappedFile::allocate(uint64_t bytes) {
   State& s = mapped("GrowableMappedFile::allocate()");
   uint64_t old = s.fileSize;
   try {
      s.file->extend(bytes);
   } catch (...) {
      try {
         s.file->truncate(old);
      } catch (const std::system_error&) {
         // The first error is the one to report.
      }
      // Rethrows the error of extend; one from truncate has already been handled by the inner
      // block.
      throw;
   }
   s.fileSize = old + bytes;
   return s.fileSize;
}

void* GrowableMappedFile::grow(uint64_t bytes) {
   mapped("GrowableMappedFile::grow()");
   // Checked before allocate, so a bad size does not grow the file. If the mapping fails
   // afterwards, the file stays grown and growMapping can be tried again.
   if (bytes == 0 || bytes % granularity() != 0) fail(std::errc::invalid_argument, "GrowableMappedFile::grow()");
   allocate(bytes);
   return growMapping(bytes);
}

// Returns the address of offset and the number of bytes that follow it in the same region; a
// longer range needs further calls, as regions need not be adjacent in memory.
std::pair<void*, uint64_t> GrowableMappedFile::access(uint64_t offset) const {
   State& s = mapped("GrowableMappedFile::access()");
   if (offset >= s.mappedSize) fail(std::errc::invalid_argument, "GrowableMappedFile::access()");
   // Finds the first region whose last byte is not before offset. With two regions of 65536 bytes,
   // offset 70000 skips the first (last byte 65535) and lies 4464 bytes into the second, leaving
   // 61072. The mappedSize check above guarantees a hit.
   auto region = std::lower_bound(s.regions.begin(), s.regions.end(), offset,
      [](const MappedRegion& r, uint64_t o) { return r.getOffset() + r.getLength() - 1 < o; });
   uint64_t inside = offset - region->getOffset();
   return {static_cast<char*>(region->getView()) + inside, region->getLength() - inside};
}

void GrowableMappedFile::flush() {
   if (!state || !state->file->isOpen()) throw std::system_error(std::make_error_code(std::errc::bad_file_descriptor));
   for (MappedRegion& region : state->regions) region.flush();
}

// The order matters: changes made through the views are flushed first, then the file itself. flush
// also throws when nothing is open, so state is not null afterwards.
void GrowableMappedFile::sync() {
   flush();
   state->file->flush();
}

void GrowableMappedFile::advise(int advice) {
   if (!state) return;
   // Reaches only the regions present now. posix_madvise returns its error number instead of
   // setting errno.
   for (MappedRegion& region : state->regions)
      if (int error = ::posix_madvise(region.getView(), region.getLength(), advice))
         throw std::system_error(error, std::system_category(), "posix_madvise()");
}

// Goes through the file rather than the views, so it can also read bytes that are not mapped yet.
void GrowableMappedFile::pread(void* destination, uint64_t length, uint64_t offset) {
   mapped("GrowableMappedFile::pread()").file->pread(destination, length, offset);
}

void GrowableMappedFile::pwrite(const void* source, uint64_t length, uint64_t offset) {
   State& s = mapped("GrowableMappedFile::pwrite()");
   // Must precede the write, so that the size limit or the hook can still refuse it.
   s.file->checkSizeLimit(length, "File::pwrite()", static_cast<int64_t>(offset));
   s.file->pwrite(source, length, offset);
}

void GrowableMappedFile::close() {
   if (!state) return;
   while (!state->regions.empty()) {
      // Each region leaves the list only after its unmap succeeded, so if one throws, the state
      // still lists what remains and close can be called again.
      state->regions.back().unmap();
      state->regions.pop_back();
   }
   state.reset();
}

}
