// The collected rows of a table-generating function's call.
#include "rts/runtime/UDFResultRows.hpp"

#include "rts/runtime/Lambda.hpp"
#include "rts/runtime/QueryResources.hpp"

#include <cstring>

namespace norda {

namespace {

bool appendRow(void* /*queryState*/, void* threadState, const void* row, const LambdaHolder* /*holder*/) {
   auto* rows = static_cast<UDFResultRows*>(threadState);
   if (rows->count == rows->capacity) {
      const uint64_t capacity = rows->capacity ? rows->capacity * 2 : 16;
      auto* grown = static_cast<uint8_t*>(rows->resources->memory.allocateLocked(capacity * rows->rowSize, false, false));
      if (rows->count) std::memcpy(grown, rows->rows, rows->count * rows->rowSize);
      rows->resources->memory.deallocateLocked(rows->rows, rows->capacity * rows->rowSize);
      rows->rows = grown;
      rows->capacity = capacity;
   }
   if (rows->rowSize) std::memcpy(rows->rows + rows->count * rows->rowSize, row, rows->rowSize);
   ++rows->count;
   return true;
}

const LambdaHolder consumer{reinterpret_cast<const void*>(&appendRow), nullptr, nullptr};

}

void UDFResultRows::initialize(UDFResultRows* rows, QueryResources* resources, uint64_t rowSize) {
   *rows = UDFResultRows{resources, rowSize, 0, 0, nullptr};
}

const LambdaHolder* UDFResultRows::getConsumer() { return &consumer; }

// A caller that passes three arguments leaves the fourth undefined: it is never read.
const void* UDFResultRows::getConsumerFunction() { return reinterpret_cast<const void*>(&appendRow); }

void UDFResultRows::append(UDFResultRows* rows, const void* row) { appendRow(nullptr, rows, row, nullptr); }

void UDFResultRows::removeRow(UDFResultRows* rows, uint64_t index) {
   --rows->count;
   if (index != rows->count && rows->rowSize) std::memcpy(rows->rows + index * rows->rowSize, rows->rows + rows->count * rows->rowSize, rows->rowSize);
}

void UDFResultRows::clear(UDFResultRows* rows) { rows->count = 0; }

uint64_t UDFResultRows::getCount(const UDFResultRows* rows) { return rows->count; }

const void* UDFResultRows::getRow(const UDFResultRows* rows, uint64_t index) { return rows->rows + index * rows->rowSize; }

void UDFResultRows::release(UDFResultRows* rows) {
   if (rows->rows) rows->resources->memory.deallocateLocked(rows->rows, rows->capacity * rows->rowSize);
   rows->rows = nullptr;
   rows->count = rows->capacity = 0;
}

}
