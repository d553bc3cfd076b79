// Windows of the file are mapped on demand; a window is kept while seeks stay inside it.
#include "rts/rvx/data/FileDataStream.hpp"

#include "infra/osdep/SehError.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/rvx/data/InvalidArgument.hpp"
#include "rts/rvx/data/Utf16Text.hpp"

#include <algorithm>
#include <cstring>

using norda::rvx::RVX_InvalidArgument;

FileDataStream::FileDataStream(std::shared_ptr<norda::rvx::DataFile> file, uint64_t begin, uint64_t end)
   : DataStream("FileDataStream"), file(std::move(file)), begin(begin), end(end) {
   if (begin > end || end > this->file->getSize()) throw RVX_InvalidArgument(40178, "FileDataStream::Seek");
}

uint64_t FileDataStream::GetResidentLength() const {
   if (!view || position < viewStart) return 0;
   uint64_t viewEnd = viewStart + view->length();
   return position < viewEnd ? viewEnd - position : 0;
}

const uint8_t* FileDataStream::GetInputUnchecked(uint64_t offset) const {
   static const uint8_t placeholder = 0;
   if (!view || !view->data()) return &placeholder;
   return view->data() + (position - viewStart) + offset;
}

uint64_t FileDataStream::Seek(uint64_t offset, uint64_t length, bool releasePrevious) {
   uint64_t size = GetSize();
   if (offset > size) throw RVX_InvalidArgument(40178, "FileDataStream::Seek");
   uint64_t wanted = std::min(length, size - offset);
   position = offset;
   if (view && offset >= viewStart && offset + wanted <= viewStart + view->length() && !releasePrevious)
      return GetResidentLength();
   uint64_t window = std::min(size - offset, std::max(wanted, std::min(GetPageLimit(), maximumWindow)));
   view.reset();
   view = file->map(begin + offset, window);
   viewStart = offset;
   return GetResidentLength();
}

bool FileDataStream::IsResident() const { return view && viewStart == 0 && view->length() >= GetSize(); }

uint64_t FileDataStream::Release() {
   uint64_t released = view ? view->length() : 0;
   view.reset();
   position = GetSize();
   viewStart = position;
   return released;
}

std::shared_ptr<DataStream> FileDataStream::Fork(bool) {
   auto fork = std::make_shared<FileDataStream>(file, begin, end);
   fork->SetId(GetId());
   fork->SetPageLimit(GetPageLimit());
   return fork;
}

void FileDataStream::CopyUnchecked(const uint8_t* source, uint64_t length, void* destination) const {
   try {
      norda::runTranslatingSEH([source, length, destination] { std::memcpy(destination, source, length); });
   } catch (const norda::signal_error& error) {
      throw norda::RuntimeException(norda::makeSqlstate("58030"),
         norda::LocalizedString("rts/rvx/data/FileDataStream", "could not read the extract file '{0}': {1}",
            norda::rvx::toUtf8(file->getPath()), std::string(error.what())));
   }
}
