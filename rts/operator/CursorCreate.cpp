// Filling a cursor with the tuples of its query, in memory blocks each worker hands to the cursor with its rows.
#include "rts/operator/CursorCreate.hpp"

#include <algorithm>
#include <new>

namespace norda {

namespace {

constexpr uint64_t firstBlockSize = 128;
constexpr uint64_t largestBlockSize = uint64_t{1} << 20;

}

void CursorCreate::init(CursorCreate& self, Cursor* cursor) {
   new (&self) CursorCreate();
   self.cursor = cursor;
   self.chunkRows = 0;
   self.position = self.blockEnd = nullptr;
   self.nextBlockSize = firstBlockSize;
}

void CursorCreate::destroy(CursorCreate& self) noexcept { self.~CursorCreate(); }

void CursorCreate::startBlock(uint64_t size) {
   uint64_t capacity = std::max(size, nextBlockSize);
   blocks.push_back(std::make_unique<uint8_t[]>(capacity));
   position = blocks.back().get();
   blockEnd = position + capacity;
   nextBlockSize = std::min(nextBlockSize * 2, largestBlockSize);
}

// The newest block goes too and still takes the next tuples: the cursor owns it from now on, and the
// chunk handed after it brings any block started since.
void CursorCreate::handOver(uint32_t rows) {
   cursor->addChunk(std::move(chunk), rows, blocks);
   chunkRows = 0;
}

void* CursorCreate::storeInputTuple(uint32_t size) {
   // Every tuple starts 8-aligned, as the compact layout's entries expect.
   uint64_t bytes = (uint64_t{size} + 7) & ~uint64_t{7};
   if (!position || static_cast<uint64_t>(blockEnd - position) < bytes) startBlock(bytes);
   if (!chunk) chunk = std::make_unique<Cursor::Chunk>();
   uint8_t* tuple = position;
   position += bytes;
   chunk->entries[chunkRows++] = tuple;
   if (chunkRows == Cursor::chunkSize) handOver(Cursor::chunkSize);
   return tuple;
}

void CursorCreate::finalize() {
   if (chunkRows) handOver(static_cast<uint32_t>(chunkRows));
}

}
