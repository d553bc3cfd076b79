// Test support: a writer of the value tables' output functions that records the reserved lengths and appends
// the written bytes.
#pragma once

#include "rts/runtime/common/ValueOutput.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace norda::test {

struct OutputWriterRecording {
   static char* write(StringAllocator*, void* context, char* destination, const char* bytes, uint64_t count) {
      auto& recording = *static_cast<OutputWriterRecording*>(context);
      if (!destination && !bytes) {
         recording.reserved.push_back(count);
         return recording.position;
      }
      recording.text.append(bytes, count);
      return destination + count;
   }

   std::vector<uint64_t> reserved;
   std::string text;
   // What the reservation hands out: a position the writes never go through.
   char position[1] = {};
};

}
