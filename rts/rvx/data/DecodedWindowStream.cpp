/*
 * Serves a stream's bytes from one decoded window. A derived Seek first asks seekWithinWindow; on
 * false it decodes into the room given by prepareWindow and then calls finishWindow, which
 * publishes the window and moves the position.
 */
#include "rts/rvx/data/DecodedWindowStream.hpp"

#include "rts/rvx/data/InvalidArgument.hpp"

#include <algorithm>

const uint8_t* DecodedWindowStream::GetInputUnchecked(uint64_t offset) const {
   static const uint8_t placeholder = 0;
   uint64_t index = position - windowStart + offset;
   return index < window.size() ? window.data() + index : &placeholder;
}

uint64_t DecodedWindowStream::Release() {
   uint64_t released = window.capacity();
   std::vector<uint8_t>().swap(window);
   windowStart = size;
   windowLength = 0;
   position = size;
   return released;
}

uint64_t DecodedWindowStream::wantedEnd(uint64_t offset, uint64_t length) const {
   // Clamping the length rather than the sum keeps a huge length from overflowing; offset must not
   // exceed size, or the subtraction wraps.
   return offset + std::min(length, size - offset);
}

bool DecodedWindowStream::seekWithinWindow(uint64_t offset, uint64_t length, int code, const char* message) {
   if (offset > size) throw norda::rvx::RVX_InvalidArgument(code, message);
   if (windowStart <= offset && wantedEnd(offset, length) <= windowStart + windowLength) {
      position = offset;
      return true;
   }
   return false;
}

uint8_t* DecodedWindowStream::prepareWindow(uint64_t start, uint64_t length) {
   window.resize(length);
   windowStart = start;
   // Stays zero until finishWindow, so a decode that throws leaves no bytes for seekWithinWindow
   // to take as decoded.
   windowLength = 0;
   return window.data();
}

void DecodedWindowStream::finishWindow(uint64_t offset, uint64_t validLength) {
   windowLength = validLength;
   position = offset;
}
