// An open extract file, read-only. Opens of one unchanged file share one object while it is in use.
#pragma once

#include "rts/rvx/data/MappedView.hpp"

#include <string>

namespace norda::rvx {

class DataFile {
   public:
   // Opens path for reading. A file replaced or changed since an earlier open that is still in use
   // (another inode, size or modification time) gets a new object.
   static std::shared_ptr<DataFile> open(const std::u16string& path);
   DataFile(const DataFile&) = delete;
   DataFile& operator=(const DataFile&) = delete;
   ~DataFile();

   const std::u16string& getPath() const { return path; }
   // The size in bytes as found at opening.
   uint64_t getSize() const { return size; }
   std::shared_ptr<const MappedView> map(uint64_t offset, uint64_t length) const;

   private:
   struct Identity {
      uint64_t device, inode, size;
      int64_t modifiedSeconds, modifiedNanoseconds;
      bool operator==(const Identity&) const = default;
   };

   DataFile(std::u16string path, std::string name, int descriptor, const Identity& identity);

   std::u16string path;
   // The path in UTF-8, for the log.
   std::string name;
   int descriptor;
   Identity identity;
   uint64_t size;
};

}
