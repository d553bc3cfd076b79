// The execution-input tags of cursors, taken in this order at start-up, the movement of a cursor over its rows,
// the index of the rows a cursor keeps, filled by the workers of its query, and the look-up of the session's
// cursor that generated code reads.
#include "rts/runtime/session/PreparedStatement.hpp"

#include "rts/runtime/session/ExecutionInputTag.hpp"
#include "rts/runtime/session/Session.hpp"

#include <algorithm>
#include <limits>

namespace norda {

const uint32_t Cursor::CursorIdTag = createExecutionInputTag();
const uint32_t Cursor::CursorCookieTag = createExecutionInputTag();
const uint32_t Cursor::FetchLimitTag = createExecutionInputTag();
const uint32_t Cursor::FetchDirectionTag = createExecutionInputTag();

namespace {

// p + n and p - n saturated to the 64-bit range: the counts of a fetch reach 2^63 - 1 (an Execute
// without a row limit), and every result is clamped to the rows afterwards.
int64_t plus(int64_t p, int64_t n) {
   int64_t sum;
   if (!__builtin_add_overflow(p, n, &sum)) return sum;
   return n > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}
int64_t minus(int64_t p, int64_t n) {
   int64_t difference;
   if (!__builtin_sub_overflow(p, n, &difference)) return difference;
   return n < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}

int64_t Cursor::moveCursor(int32_t direction, int64_t count, int64_t& first, int64_t& last) {
   int64_t p = position;
   int64_t rows = getRowCount();
   int64_t f = p, l = p, q = p;
   auto all3 = [&](int64_t value) { f = l = q = value; };
   switch (direction) {
      case Next:
      case Forward: all3(p + 1); break;
      case Prior:
      case Backward: all3(p - 1); break;
      case First: all3(0); break;
      case Last: all3(rows - 1); break;
      case Absolute: all3(count >= 0 ? std::min(count - 1, rows) : std::max(plus(rows, count), int64_t{-1})); break;
      case Relative: all3(plus(p, count)); break;
      case Count:
      case ForwardCount:
         if (count > 0) {
            f = p + 1;
            l = q = plus(p, count);
         } else if (count < 0) {
            f = p - 1;
            l = q = plus(p, count);
         }
         break;
      case All:
      case ForwardAll:
         f = std::min(p + 1, rows);
         l = rows - 1;
         q = rows;
         break;
      case BackwardCount:
         if (count > 0) {
            f = p - 1;
            l = q = minus(p, count);
         } else if (count < 0) {
            f = p + 1;
            l = q = minus(p, count);
         }
         break;
      case BackwardAll:
         f = std::max(p, int64_t{0}) - 1;
         l = 0;
         q = -1;
         break;
      default: break;
   }
   position = std::clamp(q, int64_t{-1}, rows);
   first = (f >= -1 && f < rows) ? f : -1;
   last = std::min(std::max(l, int64_t{0}), rows - 1);
   if (first == -1) return 0;
   return (last > first ? last - first : first - last) + 1;
}

Cursor* Cursor::getCursor(uint32_t id, uint32_t cookie) { return &Session::getCurrent().getCursor(id, cookie); }

void Cursor::addChunk(std::unique_ptr<Chunk> chunk, uint32_t count, std::vector<std::unique_ptr<uint8_t[]>>& blocks) {
   std::lock_guard guard(mutex);
   for (auto& block : blocks) tupleMemory.push_back(std::move(block));
   blocks.clear();
   uint32_t filled = static_cast<uint32_t>(tupleCount % chunkSize);
   if (filled) {
      uint32_t moved = std::min(count, chunkSize - filled);
      count -= moved;
      std::copy(chunk->entries + count, chunk->entries + count + moved, chunks.back()->entries + filled);
      tupleCount += moved;
   }
   if (count == 0) return;
   chunks.push_back(std::move(chunk));
   tupleCount += count;
}

int64_t Cursor::getIncrement(int32_t direction, int64_t count) {
   if (direction == BackwardAll) return -1;
   if (direction == BackwardCount && count >= 2) return -1;
   if ((direction == Count || direction == ForwardCount) && count <= -2) return -1;
   return 1;
}

}
