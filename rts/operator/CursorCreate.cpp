// Filling a declared cursor with tuples in memory blocks of its own, and the range of rows a FETCH scans.
#include "rts/operator/CursorCreate.hpp"

#include "infra/parallel/Transaction.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/PreparedStatement.hpp"
#include "rts/runtime/QueryResources.hpp"
#include "rts/runtime/Session.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>

namespace norda {

namespace {

constexpr uint64_t firstBlockSize = 128;
constexpr uint64_t largestBlockSize = uint64_t{1} << 20;

uint64_t tagValue(const ExecutionInputInfo& input, uint32_t tag) {
   std::optional<uint64_t> value = input.findUInt64(tag);
   if (!value) RuntimeException::throwAssertionFailed("a cursor operator runs without its cursor tags");
   return *value;
}

Cursor& cursorOf(QueryResources* resources, ExecutionInputInfo* input) {
   return resources->transaction->getSession().getCursor(static_cast<uint32_t>(tagValue(*input, Cursor::CursorIdTag)),
      static_cast<uint32_t>(tagValue(*input, Cursor::CursorCookieTag)));
}

Cursor::Chunk& chunkOf(void* chunk) { return *static_cast<Cursor::Chunk*>(chunk); }

}

void CursorCreate::init(CursorCreate& self, QueryResources* resources, ExecutionInputInfo* input) {
   new (&self.lock) Spinlock();
   self.cursor = nullptr;
   self.chunk = nullptr;
   self.chunkRows = 0;
   self.position = self.blockEnd = nullptr;
   self.nextBlockSize = firstBlockSize;
   // An execution that names no cursor (a prepared query run by EXECUTE, or a portal's Execute that
   // sends every row at once) passes its rows on as a plain query does.
   if (!input->findUInt64(Cursor::CursorIdTag)) return;
   self.cursor = &cursorOf(resources, input);
   self.chunk = new Cursor::Chunk;
}

void CursorCreate::destroy(CursorCreate& self) noexcept {
   delete static_cast<Cursor::Chunk*>(self.chunk);
   self.chunk = nullptr;
}

void CursorCreate::startBlock(uint64_t size) {
   uint64_t capacity = std::max(size, nextBlockSize);
   // The block belongs to the cursor at once: a failure later frees it with the cursor.
   cursor->tupleMemory.push_back(std::make_unique<uint8_t[]>(capacity));
   position = cursor->tupleMemory.back().get();
   blockEnd = position + capacity;
   nextBlockSize = std::min(nextBlockSize * 2, largestBlockSize);
}

void* CursorCreate::storeInputTuple(uint32_t size) {
   std::lock_guard guard(lock);
   // Every tuple starts 8-aligned, as the compact layout's entries expect.
   uint64_t bytes = (uint64_t{size} + 7) & ~uint64_t{7};
   if (static_cast<uint64_t>(blockEnd - position) < bytes || !position) startBlock(bytes);
   uint8_t* tuple = position;
   position += bytes;
   chunkOf(chunk).rows[chunkRows++] = tuple;
   if (chunkRows == Cursor::chunkSize) {
      std::unique_ptr<Cursor::Chunk> full(static_cast<Cursor::Chunk*>(chunk));
      chunk = nullptr;
      chunkRows = 0;
      cursor->addChunk(std::move(full), Cursor::chunkSize);
      chunk = new Cursor::Chunk;
   }
   return tuple;
}

void CursorCreate::finalize() {
   if (!cursor) return;
   if (chunkRows) {
      std::unique_ptr<Cursor::Chunk> last(static_cast<Cursor::Chunk*>(chunk));
      chunk = nullptr;
      cursor->addChunk(std::move(last), static_cast<uint32_t>(chunkRows));
      chunkRows = 0;
   }
   cursor->materialized = true;
}

void CursorScan::init(CursorScan& self, QueryResources* resources, ExecutionInputInfo* input) {
   Cursor& cursor = cursorOf(resources, input);
   auto direction = static_cast<int32_t>(static_cast<int64_t>(tagValue(*input, Cursor::FetchDirectionTag)));
   auto limit = static_cast<int64_t>(tagValue(*input, Cursor::FetchLimitTag));
   int64_t last = -1;
   self.cursor = &cursor;
   self.first = -1;
   self.count = cursor.moveCursor(direction, limit, self.first, last);
   self.step = Cursor::getIncrement(direction, limit);
}

const uint8_t* CursorScan::getTuple(int64_t i) const { return cursor->getTuple(first + i * step); }

}
