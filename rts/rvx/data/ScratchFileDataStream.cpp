// Bytes are only ever added past the end, so a window mapped earlier stays valid; a seek past it maps
// a new one.
#include "rts/rvx/data/ScratchFileDataStream.hpp"

#include "infra/osdep/SehError.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/rvx/data/InvalidArgument.hpp"

#include <algorithm>
#include <cstring>

using norda::rvx::RVX_InvalidArgument;

ScratchFileDataStream::ScratchFileDataStream(std::shared_ptr<norda::rvx::ScratchFile> file, uint64_t size, bool writable)
   : DataStream("ScratchFileDataStream"), file(std::move(file)), size(size), writable(writable) {}

uint64_t ScratchFileDataStream::GetResidentLength() const {
   if (!view || position < viewStart) return 0;
   const uint64_t viewEnd = viewStart + view->length();
   return position < viewEnd ? viewEnd - position : 0;
}

const uint8_t* ScratchFileDataStream::GetInputUnchecked(uint64_t offset) const {
   static const uint8_t placeholder = 0;
   if (!view || !view->data()) return &placeholder;
   return view->data() + (position - viewStart) + offset;
}

uint64_t ScratchFileDataStream::Seek(uint64_t offset, uint64_t length, bool releasePrevious) {
   if (offset > size) throw RVX_InvalidArgument(40178, "ScratchFileDataStream::Seek");
   const uint64_t wanted = std::min(length, size - offset);
   position = offset;
   if (view && offset >= viewStart && offset + wanted <= viewStart + view->length() && !releasePrevious) return GetResidentLength();
   const uint64_t window = std::min(size - offset, std::max(wanted, GetPageLimit()));
   view.reset();
   try {
      view = norda::rvx::MappedView::map(file->getDescriptor(), offset, window);
   } catch (const std::system_error& error) {
      norda::RuntimeException::throwFromSystemError(norda::internal::toSqlstate(error.code(), norda::makeSqlstate("58030")),
         norda::LocalizedString("norda/rts/rvx/data/ScratchFileDataStream", "Could not map the temporary file \"{0}\".", file->getPath()), error);
   }
   viewStart = offset;
   return GetResidentLength();
}

bool ScratchFileDataStream::IsResident() const { return view && viewStart == 0 && view->length() >= size; }

uint64_t ScratchFileDataStream::Release() {
   const uint64_t released = view ? view->length() : 0;
   view.reset();
   position = size;
   viewStart = position;
   return released;
}

std::shared_ptr<DataStream> ScratchFileDataStream::Fork(bool) {
   auto fork = std::make_shared<ScratchFileDataStream>(file, size, false);
   fork->SetId(GetId());
   fork->SetPageLimit(GetPageLimit());
   return fork;
}

void ScratchFileDataStream::CopyUnchecked(const uint8_t* source, uint64_t length, void* destination) const {
   try {
      norda::runTranslatingSEH([source, length, destination] { std::memcpy(destination, source, length); });
   } catch (const norda::signal_error& error) {
      throw norda::RuntimeException(norda::makeSqlstate("58030"),
         norda::LocalizedString("norda/rts/rvx/data/ScratchFileDataStream", "could not read the temporary file '{0}': {1}", file->getPath(),
            std::string(error.what())));
   }
}

void ScratchFileDataStream::Resize(uint64_t newSize) {
   if (newSize == size) return;
   if (!writable) throw RVX_InvalidArgument(40263, "ScratchFileDataStream::Resize");
   file->resize(newSize);
   // A window reaching past a smaller end would show bytes the file no longer has.
   if (newSize < size && view && viewStart + view->length() > newSize) {
      view.reset();
      viewStart = position = std::min(position, newSize);
   }
   size = newSize;
}

void ScratchFileDataStream::Append(const void* data, uint64_t length) {
   if (!writable) throw RVX_InvalidArgument(40257, "ScratchFileDataStream::Append");
   if (!length) return;
   file->write(size, data, length);
   size += length;
}
