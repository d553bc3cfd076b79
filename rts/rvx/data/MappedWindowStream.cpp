/*
 * Moves a single mapped window over a file's bytes. Seek sets the position and remaps when the
 * window does not cover the request; the other methods work from position, viewStart and view. A
 * derived class supplies the mapping and the file name. Pointers from GetInputUnchecked may dangle
 * once Seek, Release or clipWindow drops the window.
 */
#include "rts/rvx/data/MappedWindowStream.hpp"

#include "infra/osdep/SehError.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/rvx/data/InvalidArgument.hpp"

#include <algorithm>
#include <cstring>

uint64_t MappedWindowStream::GetResidentLength() const {
   if (!view || position < viewStart) return 0;
   const uint64_t viewEnd = viewStart + view->length();
   return position < viewEnd ? viewEnd - position : 0;
}

const uint8_t* MappedWindowStream::GetInputUnchecked(uint64_t offset) const {
   static const uint8_t placeholder = 0;
   // An empty mapping has null data, so it gets the placeholder too.
   if (!view || !view->data()) return &placeholder;
   return view->data() + (position - viewStart) + offset;
}

uint64_t MappedWindowStream::Seek(uint64_t offset, uint64_t length, bool releasePrevious) {
   const uint64_t size = GetSize();
   if (offset > size) throw norda::rvx::RVX_InvalidArgument(40178, std::string(GetName()) + "::Seek");
   // Clipped to the end, so offset + wanted cannot overflow below.
   const uint64_t wanted = std::min(length, size - offset);
   position = offset;
   // releasePrevious forces a new mapping even when the window already covers the request.
   if (view && offset >= viewStart && offset + wanted <= viewStart + view->length() && !releasePrevious) return GetResidentLength();
   // With 10000 bytes left and a page limit of 4096, a request for 100 maps 4096 and one for 5000
   // maps 5000; the end of the stream caps both.
   const uint64_t window = std::min(size - offset, std::max(wanted, std::min(GetPageLimit(), maximumWindow)));
   // The old window goes first, so this stream never holds two; if mapWindow throws, the stream is
   // left without a window and its resident length is 0.
   view.reset();
   view = mapWindow(offset, window);
   viewStart = offset;
   return GetResidentLength();
}

bool MappedWindowStream::IsResident() const { return view && viewStart == 0 && view->length() >= GetSize(); }

uint64_t MappedWindowStream::Release() {
   const uint64_t released = view ? view->length() : 0;
   view.reset();
   position = GetSize();
   viewStart = position;
   return released;
}

void MappedWindowStream::CopyUnchecked(const uint8_t* source, uint64_t length, void* destination) const {
   try {
      // A fault on a mapped page arrives as a signal, not as an error return, so the copy runs
      // under the translator.
      norda::runTranslatingSEH([source, length, destination] { std::memcpy(destination, source, length); });
   } catch (const norda::signal_error& error) {
      throw norda::RuntimeException(norda::makeSqlstate("58030"), norda::LocalizedString(faultModule, faultText, fileName(), std::string(error.what())));
   }
}

void MappedWindowStream::clipWindow(uint64_t end) {
   position = std::min(position, end);
   if (view && viewStart + view->length() > end) {
      view.reset();
      viewStart = position;
   }
}
