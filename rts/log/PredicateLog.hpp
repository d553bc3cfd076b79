// The predicate log of one transaction in one database: the equality restrictions its table scans evaluated, for the serializability check.
#pragma once

#include "rts/log/PredicateSet.hpp"
#include "rts/log/UndoLog.hpp"

#include <cstddef>
#include <cstdint>

namespace norda {

// Entries are packed and read forward: table id (4 bytes), condition count n (4 bytes), then n
// conditions of {column index (4 bytes), comparison summary (8 bytes)}. A count of 0 stands for
// the whole table. Chunks are laid out as the undo log's; the first 2048 bytes are embedded.
class PredicateLog {
   public:
   static constexpr uint64_t firstChunkSize = 2048;
   static constexpr uint64_t headerSize = 8;
   static constexpr uint64_t conditionSize = 12;

   using Chunk = UndoLog::Chunk;
   using Position = UndoLog::Position;

   PredicateLog();
   PredicateLog(const PredicateLog&) = delete;
   PredicateLog& operator=(const PredicateLog&) = delete;
   ~PredicateLog();

   // Writes the entry header and returns the space for the count conditions, which the caller fills.
   std::byte* logPredicate(uint32_t tableId, uint32_t count);
   // Frees every chunk but the first and empties the log.
   void reset();
   bool isEmpty() const { return currentChunk == &first.header && first.header.write == first.header.data(); }
   Position position() const { return {currentChunk, currentChunk->write}; }
   // Drops what was logged after the position.
   void rollback(Position to);
   uint64_t getCapacity() const { return capacity; }

   // Merges the logged predicates into one tree per table.
   PredicateSet buildPredicateSet() const;

   private:
   struct FirstChunk {
      Chunk header;
      std::byte data[firstChunkSize];
   };

   void dropCurrentChunk();

   FirstChunk first;
   Chunk* currentChunk;
   uint64_t capacity = firstChunkSize;
};

}
