// Rows of a table variable or of a table argument.
#include "rts/runtime/UDFResultRows.hpp"

#include "rts/runtime/QueryResources.hpp"

#include <cstring>

namespace norda {

// Keeps fixed-size rows back to back in one block of the query's memory. append copies a row
// behind the last one and moves everything to a larger block when count reaches capacity. The
// struct has no destructor, so initialize comes first and release gives the block back.
void UDFResultRows::append(UDFResultRows* rows, const void* row) {
   if (rows->count == rows->capacity) {
      // Capacity runs 16, 32, 64 and so on.
      const uint64_t capacity = rows->capacity ? rows->capacity * 2 : 16;
      auto* grown = static_cast<uint8_t*>(rows->resources->memory.allocateLocked(capacity * rows->rowSize, false, false));
      if (rows->count) std::memcpy(grown, rows->rows, rows->count * rows->rowSize);
      rows->resources->memory.deallocateLocked(rows->rows, rows->capacity * rows->rowSize);
      rows->rows = grown;
      rows->capacity = capacity;
   }
   if (rows->rowSize) std::memcpy(rows->rows + rows->count * rows->rowSize, row, rows->rowSize);
   ++rows->count;
}

void UDFResultRows::initialize(UDFResultRows* rows, QueryResources* resources, uint64_t rowSize) {
   *rows = UDFResultRows{resources, rowSize, 0, 0, nullptr};
}

void UDFResultRows::removeRow(UDFResultRows* rows, uint64_t index) {
   --rows->count;
   // With five rows, removing index 1 copies row 4 over it, so row order is not kept; removing the
   // last row copies nothing.
   if (index != rows->count && rows->rowSize) std::memcpy(rows->rows + index * rows->rowSize, rows->rows + rows->count * rows->rowSize, rows->rowSize);
}

void UDFResultRows::clear(UDFResultRows* rows) { rows->count = 0; }

uint64_t UDFResultRows::getCount(const UDFResultRows* rows) { return rows->count; }

// The pointer goes stale once append grows the block.
const void* UDFResultRows::getRow(const UDFResultRows* rows, uint64_t index) { return rows->rows + index * rows->rowSize; }

void UDFResultRows::release(UDFResultRows* rows) {
   if (rows->rows) rows->resources->memory.deallocateLocked(rows->rows, rows->capacity * rows->rowSize);
   rows->rows = nullptr;
   rows->count = rows->capacity = 0;
}

}
