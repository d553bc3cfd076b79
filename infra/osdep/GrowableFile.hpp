// A file that knows a size limit and tells an allocation hook before every growth.
#pragma once

#include "infra/osdep/File.hpp"

#include <cstdint>
#include <string>

namespace norda {

template <class T>
class Setting;

extern Setting<unsigned long long> tempFileSizeLimit; // temp_file_size_limit

// The owner calls checkSizeLimit before every positioned write and every explicit extension;
// extend does both for growth at the end.
class GrowableFile : public File {
   public:
   // Told of every growth before it happens; may throw to refuse it.
   class OnAllocate {
      public:
      virtual ~OnAllocate() = default;
      // growth is the new end minus the current size: zero or negative when a write stays
      // inside the file. operation names the call, such as "File::pwrite()".
      virtual void onAllocate(const GrowableFile& file, int64_t growth, const char* operation) = 0;
   };
   class NoopOnAllocate final : public OnAllocate {
      public:
      void onAllocate(const GrowableFile&, int64_t, const char*) override {}
   };
   // A hook for files whose growth nobody watches.
   static OnAllocate& noopOnAllocate();

   // The offset of checkSizeLimit that means "at the current end".
   static constexpr int64_t atEnd = -1;

   // No file open, no limit. The hook must outlive the file.
   explicit GrowableFile(OnAllocate& hook) : hook(&hook) {}
   GrowableFile(GrowableFile&&) noexcept = default;
   // Closes this file, then takes over the other's file, hook and limit.
   GrowableFile& operator=(GrowableFile&&) = default;

   // A new temporary file prefix.<pid>.<n>.tmp in the temporary directory; see openInDirectory.
   static GrowableFile open(const std::string& prefix, OnAllocate& hook, uint64_t requestedLimit);
   // A new temporary file prefix.<pid>.<n>.tmp in directory, exclusive and already unlinked, so
   // that it vanishes when closed. Its limit is the smaller of requestedLimit and
   // temp_file_size_limit, where 0 stands for no limit.
   static GrowableFile openInDirectory(const std::string& prefix, const boost::filesystem::path& directory,
      OnAllocate& hook, uint64_t requestedLimit);
   static uint64_t effectiveTempFileLimit(uint64_t requestedLimit);

   // Before writing length bytes at offset, or extending the file by length bytes at its end
   // (offset atEnd): past the size limit it throws 53400 "{0}: The file exceeded its size
   // limit" ({0} the operation) and nothing is reported; otherwise the hook is told the growth.
   void checkSizeLimit(uint64_t length, const char* operation, int64_t offset);
   // Grows the file by length bytes at its end, checked as "File::allocate()", with the blocks
   // reserved so that a mapping of the new part never faults; a full disk or quota throws 53400.
   void extend(uint64_t length);

   // 0 means no limit. Database files set it before they are created or opened.
   void setSizeLimit(uint64_t limit) noexcept { sizeLimit = limit; }
   uint64_t getSizeLimit() const noexcept { return sizeLimit; }

   private:
   OnAllocate* hook;
   uint64_t sizeLimit = 0;
};

}
