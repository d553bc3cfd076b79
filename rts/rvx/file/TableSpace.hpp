// The storage of an extract as its database sees it: a read-only tree of directories and files
// addressed by backslash paths, whose files are read as data streams.
#pragma once

#include "rts/rvx/data/DataStream.hpp"

#include <string>
#include <vector>

namespace norda::rvx {

class TableSpace {
   public:
   virtual ~TableSpace() = default;

   virtual const std::u16string& GetPath() const = 0;
   // The entry names of a directory in UTF-16 code unit order; anything else fails with 40308.
   virtual std::vector<std::u16string> ListDirectory(std::u16string_view path) = 0;
   virtual bool Exists(std::u16string_view path) = 0;
   virtual bool IsFile(std::u16string_view path) = 0;
   virtual bool IsDirectory(std::u16string_view path) = 0;
   // A new stream over a file's content; anything but a file fails with 40309.
   virtual std::shared_ptr<DataStream> OpenFile(std::u16string_view path) = 0;
   // Called with the path of a file the caller has finished reading.
   virtual void CloseFile(std::u16string_view path) = 0;
   // Drops the references to the storage; the next operation that needs it opens it again.
   virtual void Close() = 0;
};

}
