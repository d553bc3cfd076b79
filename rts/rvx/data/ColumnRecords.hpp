// The two records through which kernels and type operations see a vector: one that is read and one
// that is written. Both are plain values passed by copy; neither owns what it points at.
#pragma once

#include <cstdint>

namespace norda::rvx {

class ValueHeap;

// Bits of a column's flag byte.
inline constexpr uint8_t notNullFlag = 1;
inline constexpr uint8_t valueModeFlag = 2;

struct input_column {
   const uint8_t* data = nullptr;
   // The column's heap; null for a transient vector such as a list of positions.
   const ValueHeap* heap = nullptr;
   uint64_t width = 0;
   uint32_t count = 0;
   uint8_t flags = 0;
};

struct output_column {
   uint8_t* data = nullptr;
   ValueHeap* heap = nullptr;
   uint64_t width = 0;
   // Capacity in elements.
   uint32_t count = 0;
   // A kernel may set notNullFlag here and never clears a bit.
   uint8_t* flags = nullptr;
};

// Stops a kernel or batch operation whose caller broke the calling contract (a width, count or
// capacity unlike what the operation was registered for) before anything is written.
[[noreturn]] void brokenContract(const char* operation);

// The rows a batch operation processes: selection[0..count) or 0..count.
template <typename F>
inline void forEachRow(uint32_t count, const uint32_t* selection, F&& f) {
   if (selection)
      for (uint32_t j = 0; j < count; ++j) f(selection[j]);
   else
      for (uint32_t j = 0; j < count; ++j) f(j);
}

}
