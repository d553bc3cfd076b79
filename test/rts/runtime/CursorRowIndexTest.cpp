// The row index of a declared cursor: chunks handed to it fill its last chunk first and keep every chunk but
// the last full, checked against a naive list of the row pointers in the order they must be found.
#include "rts/runtime/session/PreparedStatement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace norda {
namespace {

constexpr uint32_t chunkSize = Cursor::chunkSize;

// Distinct addresses that are never dereferenced.
uint8_t* rowPointer(uint64_t n) { return reinterpret_cast<uint8_t*>(uintptr_t{8} * (n + 1)); }

TEST(CursorRowIndex, ChunksFillTheLastChunkFirstAndKeepEveryOtherFull) {
   struct Case {
      uint32_t first; // the rows of a first chunk
      uint32_t second; // the rows of the chunk handed after it
      size_t chunks;
   };
   const Case cases[] = {
      {0, chunkSize, 1},
      {chunkSize, chunkSize, 2},
      {3, chunkSize, 2}, // 9997 pointers move into the last chunk, 3 stay in the new one
      {3, 5, 1},
      {chunkSize - 1, 1, 1},
      {chunkSize - 1, 2, 2},
      {7, 0, 1},
   };
   for (const Case& c : cases) {
      Cursor cursor;
      std::vector<uint8_t*> expected;
      uint64_t next = 0;
      for (uint32_t count : {c.first, c.second}) {
         if (count == 0) continue;
         auto chunk = std::make_unique<Cursor::Chunk>();
         for (uint32_t i = 0; i < count; ++i) chunk->entries[i] = rowPointer(next++);
         // The naive order: what fits into the last chunk comes from the tail of the given rows.
         uint32_t filled = static_cast<uint32_t>(expected.size() % chunkSize);
         uint32_t moved = filled ? std::min(count, chunkSize - filled) : 0;
         for (uint32_t i = count - moved; i < count; ++i) expected.push_back(chunk->entries[i]);
         for (uint32_t i = 0; i < count - moved; ++i) expected.push_back(chunk->entries[i]);
         // The memory blocks handed with the rows become the cursor's.
         std::vector<std::unique_ptr<uint8_t[]>> blocks;
         blocks.push_back(std::make_unique<uint8_t[]>(8));
         size_t owned = cursor.tupleMemory.size();
         cursor.addChunk(std::move(chunk), count, blocks);
         EXPECT_TRUE(blocks.empty());
         EXPECT_EQ(cursor.tupleMemory.size(), owned + 1);
      }
      ASSERT_EQ(cursor.tupleCount, static_cast<int64_t>(expected.size())) << c.first << " + " << c.second;
      EXPECT_EQ(cursor.getRowCount(), cursor.tupleCount);
      EXPECT_EQ(cursor.chunks.size(), c.chunks) << c.first << " + " << c.second;
      for (size_t r = 0; r < expected.size(); ++r)
         ASSERT_EQ(cursor.getChunk(r / chunkSize)->entries[r % chunkSize], expected[r]) << c.first << " + " << c.second << ", row " << r;
   }
}

}
}
