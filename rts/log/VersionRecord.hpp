// The version record of a changed row or bulk-inserted block, as undo logs keep it and generated code addresses it.
#pragma once

#include <cstdint>

namespace norda {

// The kind byte that ends every undo-log entry.
enum class UndoEntryKind : uint8_t {
   InsertTable = 1,
   UpdateColumns = 2,
   DeleteTable = 3,
   Insert = 4,
   Update = 5,
   Delete = 6,
   Block = 7,
};

// 25 packed bytes; partitions and generated code use the field offsets 0, 8, 16 and 24.
#pragma pack(push, 1)
struct VersionRecord {
   // 0: detached, skipped by every walk; else the writer's transaction id until the commit
   // stamps its commit time.
   uint64_t stamp;
   // A row's tuple id; for a block the table id in the high and the block number in the low 32 bits.
   uint64_t tupleId;
   // The next older version of the same row, or null.
   VersionRecord* next;
   UndoEntryKind kind;

   // Called by a partition that unlinked the record from every chain on its own.
   void detach() { stamp = 0; }
   // The visibility rule: a reader sees its own versions and those committed at or before its snapshot.
   bool isVisibleTo(uint64_t transactionId, uint64_t visibility) const {
      return stamp == transactionId || stamp <= visibility;
   }
};
#pragma pack(pop)

static_assert(sizeof(VersionRecord) == 25);

// What a transaction sees in one database; generated code reads it as two 64-bit integers.
struct CommitInfo {
   // 0 before the first write, then the transaction id; the commit time once committed.
   uint64_t transactionId = 0;
   // The commit count the transaction reads at; the commit time once committed.
   uint64_t visibility = 0;
};

}
