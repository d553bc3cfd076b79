/*
 * Presents a byte range of a file as a stream of its own that starts at offset 0. The base class
 * manages position and window and calls mapWindow for the bytes.
 */
#include "rts/rvx/data/FileDataStream.hpp"

#include "rts/rvx/data/InvalidArgument.hpp"
#include "rts/rvx/data/Utf16Text.hpp"

using norda::rvx::RVX_InvalidArgument;

FileDataStream::FileDataStream(std::shared_ptr<norda::rvx::DataFile> file, uint64_t begin, uint64_t end)
   : MappedWindowStream("FileDataStream", "rts/rvx/data/FileDataStream", "could not read the extract file '{0}': {1}"), file(std::move(file)),
     begin(begin), end(end) {
   // Uses the member because the parameter of the same name has been moved from.
   if (begin > end || end > this->file->getSize()) throw RVX_InvalidArgument(40178, "FileDataStream::Seek");
}

std::shared_ptr<const norda::rvx::MappedView> FileDataStream::mapWindow(uint64_t offset, uint64_t length) const {
   // With begin 4096, stream offset 100 is file offset 4196.
   return file->map(begin + offset, length);
}

std::string FileDataStream::fileName() const { return norda::rvx::toUtf8(file->getPath()); }

std::shared_ptr<DataStream> FileDataStream::Fork(bool) {
   // The fork shares the open file but starts at position 0 with no window mapped.
   auto fork = std::make_shared<FileDataStream>(file, begin, end);
   fork->SetId(GetId());
   fork->SetPageLimit(GetPageLimit());
   return fork;
}
