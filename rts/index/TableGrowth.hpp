// The growth rule the two hash indexes share: a table starts at 16 slots with shift 60 and doubles,
// lowering the shift by one, until it holds at least the asked number of slots.
#pragma once

#include <cstdint>
#include <new>

namespace norda {

struct TableGrowth {
   uint64_t size;
   uint64_t shift;
};

// The size and shift for at least n slots, grown from the current ones (size 0 for no table yet).
inline TableGrowth growTable(uint64_t size, uint64_t shift, uint64_t n) {
   TableGrowth grown = size ? TableGrowth{size, shift} : TableGrowth{16, 60};
   while (grown.size < n) {
      // 2^60 slots of any kind already exceed the address space.
      if (grown.size >= uint64_t{1} << 59) throw std::bad_alloc();
      grown.size *= 2;
      --grown.shift;
   }
   return grown;
}

}
