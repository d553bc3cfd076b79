// Appending redo entries to a transaction's chunked buffer, savepoint rollback, and handing the buffer to the log at commit.
#include "rts/log/RedoLogBuffer.hpp"

#include "infra/osdep/Memory.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/ReleasedMappings.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "rts/log/RedoLog.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace norda {

namespace {

// Lays redo entries out in chunk memory in the layout of RedoLogFormat; callers get a pointer and
// write tuple data in place. Appending goes through reserve, which finds room but leaves fill
// alone, and an entry counts only once fill has moved past it. The remembered relations decide
// whether an info entry must come first, so whatever drops entries must also forget them. An
// insert takes prepareInsert and then completeInsert, with no delete or update in between, since
// those would start at the same fill.
template <class T>
void store(std::byte* at, T value) {
   // Fields follow the one-byte tag unpadded and may be misaligned; memcpy allows that where a
   // cast pointer would not. The bytes keep the host's order.
   std::memcpy(at, &value, sizeof(value));
}

void storeTag(std::byte* at, RedoLogTag tag) { *at = static_cast<std::byte>(tag); }

// A "redolog-entry" record while log_redo is on; fill adds the members after "tag".
template <class Fill>
void logEntry(RedoLogTag tag, Fill&& fill) {
   if (!logRedo.get()) return;
   logging::Log log(logging::Level::trace, "redolog-entry");
   if (!log.active) return;
   log.writer().objectEntry("tag");
   log.writer().stringValue(redoLogTagName(tag));
   fill(log.writer());
}

void logEntry(RedoLogTag tag) {
   logEntry(tag, [](JSONWriter&) {});
}

void logRelationEntry(RedoLogTag tag, uint32_t relation) {
   logEntry(tag, [&](JSONWriter& writer) {
      writer.objectEntry("relation");
      writer.uintValue(relation);
   });
}

}

std::unique_ptr<RedoLogBuffer> RedoLogBuffer::create() { return std::unique_ptr<RedoLogBuffer>(new RedoLogBuffer()); }

RedoLogBuffer::RedoLogBuffer() : current(&first.header) {
   first.header.end = first.header.data() + firstChunkSize;
   first.header.fill = first.header.data();
   first.header.next = nullptr;
   first.header.mapped = 0;
}

RedoLogBuffer::~RedoLogBuffer() { discard(); }

// Returns the current fill when the rest of the chunk suffices; otherwise that rest stays unused
// and a new chunk is linked. Sizing by an eighth of the capacity keeps the chain short as the
// buffer grows. At a capacity of 4096, a variable entry of 10000 bytes asks for max(4096, 512),
// raised to 20000. The caller must advance fill itself.
std::byte* RedoLogBuffer::reserve(uint64_t size, bool variable) {
   if (static_cast<uint64_t>(current->end - current->fill) >= size) return current->fill;
   uint64_t dataSize = std::max(firstChunkSize, capacity / 8);
   if (variable) dataSize = std::max(dataSize, 2 * size);
   Chunk* chunk;
   uint64_t mapped = 0;
   if (sizeof(Chunk) + dataSize >= ReleasedMappings::largeUnmap) {
      // A large chunk is a mapping of its own, which the kept mappings' helper unmaps once the buffer lets it
      // go, rather than the committing thread. It is never kept for reuse: its size is the buffer's alone.
      constexpr uint64_t page = 4096;
      // Rounds up to whole pages, 10000 to 12288 for instance; the bytes gained become usable data
      // space.
      mapped = (sizeof(Chunk) + dataSize + page - 1) & ~(page - 1);
      chunk = static_cast<Chunk*>(mapMemory(mapped));
      dataSize = mapped - sizeof(Chunk);
   } else {
      chunk = static_cast<Chunk*>(allocateMemory(sizeof(Chunk) + dataSize));
   }
   chunk->end = chunk->data() + dataSize;
   chunk->fill = chunk->data();
   chunk->next = nullptr;
   chunk->mapped = mapped;
   current->next = chunk;
   current = chunk;
   capacity += dataSize;
   prefault.start(chunk->data(), dataSize);
   return chunk->fill;
}

// Info entry and insert share one reservation, so they lie together and one move of fill takes in
// both. For 100 tuple bytes of a new relation that is 5 + 13 + 100 = 118 bytes, or 113 when the
// relation repeats. insertRelation changes only in completeInsert, so an abandoned insert cannot
// make the next one skip its info entry.
std::byte* RedoLogBuffer::prepareInsert(uint32_t tupleSize, uint32_t relation) {
   bool withInfo = relation != insertRelation;
   uint64_t size = (withInfo ? RedoLogFormat::infoSize : 0) + RedoLogFormat::dataHeaderSize + tupleSize;
   std::byte* at = reserve(size, true);
   if (withInfo) {
      storeTag(at, RedoLogTag::InsertInfo);
      store(at + 1, relation);
      logRelationEntry(RedoLogTag::InsertInfo, relation);
      at += RedoLogFormat::infoSize;
   }
   storeTag(at, RedoLogTag::Insert);
   store(at + 9, tupleSize);
   openInsert = at;
   openInsertEnd = at + RedoLogFormat::dataHeaderSize + tupleSize;
   openInsertRelation = relation;
   logEntry(RedoLogTag::Insert, [&](JSONWriter& writer) {
      writer.objectEntry("length");
      writer.uintValue(tupleSize);
   });
   return at + RedoLogFormat::dataHeaderSize;
}

void RedoLogBuffer::completeInsert(uint64_t tupleId) {
   // A savepoint rollback or a discard may have dropped the open entry.
   if (!openInsert) return;
   store(openInsert + 1, tupleId);
   current->fill = openInsertEnd;
   insertRelation = openInsertRelation;
   openInsert = openInsertEnd = nullptr;
}

void RedoLogBuffer::logDelete(uint64_t tupleId, uint32_t relation) {
   // The relation is remembered only once its info entry is in the buffer. The two entries are
   // reserved separately, so the info entry may end one chunk and the delete begin the next.
   if (relation != deleteRelation) {
      std::byte* at = reserve(RedoLogFormat::infoSize, false);
      storeTag(at, RedoLogTag::DeleteInfo);
      store(at + 1, relation);
      current->fill += RedoLogFormat::infoSize;
      deleteRelation = relation;
      logRelationEntry(RedoLogTag::DeleteInfo, relation);
   }
   std::byte* at = reserve(RedoLogFormat::deleteSize, false);
   storeTag(at, RedoLogTag::Delete);
   store(at + 1, tupleId);
   current->fill += RedoLogFormat::deleteSize;
   logEntry(RedoLogTag::Delete, [&](JSONWriter& writer) {
      writer.objectEntry("tid");
      writer.uintValue(tupleId);
   });
}

// Unlike an insert, the entry counts at once: fill passes the values before the caller has written
// them, so all valuesSize bytes must be in place before commit.
std::byte* RedoLogBuffer::prepareUpdate(uint64_t tupleId, uint32_t valuesSize, const uint32_t* attributes,
   uint32_t count, uint32_t relation) {
   if (relation != updateRelation || attributes != updateAttributes) {
      // Multiplying in 64 bits keeps a huge count from wrapping: 0x40000000 attributes give
      // 4294967296, which the check rejects, while 3 give 12 bytes and an info entry of 21.
      uint64_t listSize = uint64_t{4} * count;
      if (listSize > 0xFFFFFFFF) RuntimeException::throwTupleTooLargeException();
      std::byte* at = reserve(RedoLogFormat::updateInfoHeaderSize + listSize, true);
      storeTag(at, RedoLogTag::UpdateInfo);
      store(at + 1, relation);
      store(at + 5, static_cast<uint32_t>(listSize));
      if (count) std::memcpy(at + RedoLogFormat::updateInfoHeaderSize, attributes, listSize);
      current->fill += RedoLogFormat::updateInfoHeaderSize + listSize;
      updateRelation = relation;
      updateAttributes = attributes;
      logEntry(RedoLogTag::UpdateInfo, [&](JSONWriter& writer) {
         writer.objectEntry("relation");
         writer.uintValue(relation);
         writer.objectEntry("attributes");
         writer.uintValue(listSize);
      });
   }
   uint64_t size = RedoLogFormat::dataHeaderSize + valuesSize;
   std::byte* at = reserve(size, true);
   storeTag(at, RedoLogTag::Update);
   store(at + 1, tupleId);
   store(at + 9, valuesSize);
   current->fill += size;
   logEntry(RedoLogTag::Update, [&](JSONWriter& writer) {
      writer.objectEntry("tid");
      writer.uintValue(tupleId);
      writer.objectEntry("length");
      writer.uintValue(valuesSize);
   });
   return at + RedoLogFormat::dataHeaderSize;
}

void RedoLogBuffer::logDDLRecord(const std::string& record) {
   // The length field holds 32 bits; a truncated one would misframe the rest of the log.
   if (record.size() > 0xFFFFFFFF) RuntimeException::throwTupleTooLargeException();
   uint64_t size = RedoLogFormat::ddlHeaderSize + record.size();
   std::byte* at = reserve(size, true);
   storeTag(at, RedoLogTag::DDL);
   store(at + 1, static_cast<uint32_t>(record.size()));
   std::memcpy(at + RedoLogFormat::ddlHeaderSize, record.data(), record.size());
   current->fill += size;
   // The statement may change the layout its table's data entries are replayed with: the next one
   // of each kind names its table again, so that the replay looks its code up as the record left it.
   forgetRelations();
   logEntry(RedoLogTag::DDL, [&](JSONWriter& writer) {
      writer.objectEntry("record");
      writer.stringValue(ddlRecordForLog(record));
   });
}

RedoLogRunEnd RedoLogBuffer::commit(RedoLog& log) {
   if (isEmpty()) return {};
   std::byte* at = reserve(RedoLogFormat::commitSize, false);
   storeTag(at, RedoLogTag::Commit);
   current->fill += RedoLogFormat::commitSize;
   logEntry(RedoLogTag::Commit);
   RedoLogRunEnd end;
   try {
      end = log.writeRun(*this);
   } catch (...) {
      // writeRun takes the buffer as const, so current is still the chunk that received the tag,
      // and stepping back one byte removes just that.
      current->fill -= RedoLogFormat::commitSize;
      throw;
   }
   discard();
   return end;
}

void RedoLogBuffer::freeChunksAfter(Chunk& chunk) {
   // The helper may still be touching pages of a chunk about to be freed, so it has to finish
   // first.
   prefault.finish();
   for (Chunk* next = chunk.next; next;) {
      Chunk* following = next->next;
      capacity -= static_cast<uint64_t>(next->end - next->data());
      if (next->mapped)
         ReleasedMappings::process().unmapBehind(next, next->mapped);
      else
         freeMemory(next);
      next = following;
   }
   chunk.next = nullptr;
   current = &chunk;
}

// An info entry may have gone with the dropped entries; without this reset, the next data entry
// would follow another relation's info entry or none.
void RedoLogBuffer::forgetRelations() {
   insertRelation = deleteRelation = updateRelation = noRelation;
   updateAttributes = nullptr;
   openInsert = openInsertEnd = nullptr;
}

void RedoLogBuffer::discard() {
   if (logRedo.get()) logging::Log(logging::Level::trace, "redolog-discard");
   freeChunksAfter(first.header);
   first.header.fill = first.header.data();
   capacity = firstChunkSize;
   forgetRelations();
}

void RedoLogBuffer::rollbackTo(Position position) {
   Chunk* chunk = &first.header;
   while (chunk && chunk != position.chunk) chunk = chunk->next;
   if (!chunk) {
      freeChunksAfter(first.header);
      first.header.fill = first.header.data();
   } else {
      freeChunksAfter(*chunk);
      // Fill only moves back. If the chunk was emptied after the position was taken, say to offset
      // 0 with the position at 300, raising it would bring dropped bytes back as entries.
      if (position.fill < chunk->fill) chunk->fill = position.fill;
   }
   forgetRelations();
}

}
