// Test support: a table sample of a given row count with one distinct count per column, in the
// layout the table reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace norda::test {

inline std::unique_ptr<std::byte[]> makeSample(uint64_t rowCount, const std::vector<uint64_t>& distinct, uint64_t& size) {
   size = 64 + 8 * distinct.size();
   auto memory = std::make_unique<std::byte[]>(size);
   uint64_t statisticsOffset = 32;
   auto columns = static_cast<uint32_t>(distinct.size());
   std::memcpy(memory.get(), &rowCount, 8);
   std::memcpy(memory.get() + 8, &statisticsOffset, 8);
   std::memcpy(memory.get() + 16, &columns, 4);
   if (!distinct.empty()) std::memcpy(memory.get() + 64, distinct.data(), 8 * distinct.size());
   return memory;
}

}
