// A transaction's redo entries for one database, collected in memory until its commit writes them to the log in one run.
#pragma once

#include "infra/util/BackgroundPrefault.hpp"
#include "rts/log/RedoLogFormat.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace norda {

class RedoLog;

// Where a run ends in its log (RedoLog::RunEnd).
struct RedoLogRunEnd {
   uint64_t generation = 0;
   uint64_t offset = 0;
};

// A chain of chunks; entries never straddle chunks. The first chunk of 4096 bytes is part of
// the object, so a small transaction allocates nothing. An info entry is written only when
// the relation (for updates also the attribute-list address) differs from the last one.
// Used by one thread at a time; takes no lock.
class RedoLogBuffer {
   public:
   static constexpr uint64_t firstChunkSize = 4096;
   static constexpr uint32_t noRelation = 0xFFFFFFFF;

   struct Chunk {
      std::byte* end;
      // The first free byte.
      std::byte* fill;
      Chunk* next;
      // The bytes of its own mapping, or 0 for a chunk of the heap (or the buffer's first).
      uint64_t mapped;
      std::byte* data() { return reinterpret_cast<std::byte*>(this + 1); }
      const std::byte* data() const { return reinterpret_cast<const std::byte*>(this + 1); }
   };
   // A point in the buffer for savepoints.
   struct Position {
      Chunk* chunk = nullptr;
      std::byte* fill = nullptr;
   };

   static std::unique_ptr<RedoLogBuffer> create();
   RedoLogBuffer(const RedoLogBuffer&) = delete;
   RedoLogBuffer& operator=(const RedoLogBuffer&) = delete;
   ~RedoLogBuffer();

   // Opens an insert entry and returns where the caller writes tupleSize bytes of tuple. The
   // entry, and the InsertInfo entry it may need, join the buffer only with completeInsert, so
   // that a commit in between writes neither. A second call before completeInsert reopens it.
   std::byte* prepareInsert(uint32_t tupleSize, uint32_t relation);
   // Completes the entry that prepareInsert opened.
   void completeInsert(uint64_t tupleId);
   void logDelete(uint64_t tupleId, uint32_t relation);
   // Returns where the caller writes valuesSize bytes of new values. The attribute list is
   // remembered by address, not by contents.
   std::byte* prepareUpdate(uint64_t tupleId, uint32_t valuesSize, const uint32_t* attributes, uint32_t count,
      uint32_t relation);
   // The text must be below 4 GiB; a larger one raises the tuple-too-large error. After it the
   // next data entry of each kind writes its info entry again; an insert still open is dropped.
   void logDDLRecord(const std::string& record);

   // Appends the commit entry and writes the buffer to the log in one run, then empties it;
   // returns where the run ends, for RedoLog::awaitDurable. An empty buffer writes nothing (and
   // its end needs no wait). A failed write keeps the entries but not the commit entry, so that
   // a later commit cannot leave a commit entry inside its run.
   RedoLogRunEnd commit(RedoLog& log);
   // Empties the buffer, freeing every chunk but the first.
   void discard();
   Position getPosition() const { return {current, current->fill}; }
   // Drops the entries after the position; the next data entry of each kind writes its info
   // entry again. A position whose chunk is gone empties the buffer.
   void rollbackTo(Position position);

   bool isEmpty() const { return current == &first.header && first.header.fill == first.header.data(); }
   // The data size of all chunks.
   uint64_t getCapacity() const { return capacity; }
   const Chunk& getFirstChunk() const { return first.header; }

   private:
   struct FirstChunk {
      Chunk header;
      std::byte data[firstChunkSize];
   };

   RedoLogBuffer();
   // Room for size bytes in the current chunk, starting a new chunk when they do not fit;
   // variable-size entries get a chunk of at least twice their size.
   std::byte* reserve(uint64_t size, bool variable);
   void forgetRelations();
   void freeChunksAfter(Chunk& chunk);

   FirstChunk first;
   Chunk* current;
   uint32_t insertRelation = noRelation;
   uint32_t deleteRelation = noRelation;
   uint32_t updateRelation = noRelation;
   const uint32_t* updateAttributes = nullptr;
   uint64_t capacity = firstChunkSize;
   // The insert entry prepareInsert opened, the end of its tuple and its relation; null when none is open.
   std::byte* openInsert = nullptr;
   std::byte* openInsertEnd = nullptr;
   uint32_t openInsertRelation = noRelation;
   // A large chunk's pages fault in on a helper while entries are written to its start.
   BackgroundPrefault prefault;
};

}
