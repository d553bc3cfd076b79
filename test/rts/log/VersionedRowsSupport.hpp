// Test support: a table of integer rows with version chains that implements the version functions undo logs and redo replay call, and the visibility rule readers apply to it.
#pragma once

#include "rts/log/RelationCode.hpp"
#include "rts/log/VersionRecord.hpp"

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace norda::test {

// Rows hold their newest value and point to their newest version record.
struct VersionedRows {
   struct Row {
      int32_t value = 0;
      // False once the row is gone for good (its insert undone, its delete finalized).
      bool present = false;
      // Head of the chain, newest first. Null means that the value holds for every reader.
      VersionRecord* newest = nullptr;
   };
   std::vector<Row> rows;
   std::vector<uint64_t> undoneBlocks;
   std::vector<uint64_t> finalizedBlocks;

   // Partition serves only as an opaque handle here: the reference must come from asPartition of a
   // live VersionedRows.
   static VersionedRows& of(Partition& partition) { return reinterpret_cast<VersionedRows&>(partition); }
   Partition& asPartition() { return reinterpret_cast<Partition&>(*this); }

   // Grows the table on demand, which can move all rows: a Row reference taken earlier must not be
   // used after a call with a higher number.
   Row& row(uint64_t number) {
      if (rows.size() <= number) rows.resize(number + 1);
      return rows[number];
   }

   // What a reader with the commit info sees of the row.
   std::optional<int32_t> read(uint64_t number, CommitInfo reader) const {
      if (number >= rows.size() || !rows[number].present) return std::nullopt;
      int32_t value = rows[number].value;
      // Starts from the newest value and steps back in time until a version is visible. With the
      // updates 10 to 11 to 12 both invisible, the value goes 12, 11, 10.
      for (const VersionRecord* version = rows[number].newest; version; version = version->next) {
         if (version->isVisibleTo(reader.transactionId, reader.visibility)) {
            if (version->kind == UndoEntryKind::Delete) return std::nullopt;
            return value;
         }
         // The row did not exist yet for this reader. An invisible delete, by contrast, changes
         // nothing and the walk goes on.
         if (version->kind == UndoEntryKind::Insert) return std::nullopt;
         if (version->kind == UndoEntryKind::Update)
            std::memcpy(&value, reinterpret_cast<const std::byte*>(version) + 33, sizeof(value));
      }
      // No visible version was found, so the oldest value reached is the committed state from
      // before the chain.
      return value;
   }

   static const RelationCode& code() {
      static const RelationCode functions{
         .finalizeVersion =
            [](Partition& partition, uint64_t number, VersionRecord* record) {
               auto& table = of(partition);
               if (record->kind == UndoEntryKind::Block) {
                  table.finalizedBlocks.push_back(number);
                  return;
               }
               Row& row = table.rows[number];
               // Once the newest record is finalized, no reader needs the older ones either, so
               // the whole chain is dropped.
               if (row.newest == record) {
                  if (record->kind == UndoEntryKind::Delete) {
                     row.present = false;
                     // The record below the delete leaves the chain here; detaching it makes later
                     // walks of the undo log skip it.
                     if (record->next) record->next->detach();
                  }
                  row.newest = nullptr;
                  return;
               }
               // An older record is unlinked from the middle of the chain, and newer ones stay. If
               // it is not in the chain, nothing changes.
               for (VersionRecord* version = row.newest; version; version = version->next)
                  if (version->next == record) {
                     version->next = record->next;
                     return;
                  }
            },
         .removeUnversioned =
            [](Partition& partition, uint64_t number) {
               Row& row = of(partition).rows[number];
               row.present = false;
               row.newest = nullptr;
            },
         .undoRemoveVersioned =
            [](Partition& partition, uint64_t number) {
               Row& row = of(partition).rows[number];
               // Undoes a delete: the value was never touched, so taking the delete record off the
               // chain is enough. The chain must not be empty.
               row.newest = row.newest->next;
            },
         .updateAttributes =
            [](Partition& partition, uint64_t number, const uint32_t*, const void* values, VersionRecord* next) {
               Row& row = of(partition).rows[number];
               // Puts the before-image back and makes the next older record the newest, so updates
               // must be undone newest first.
               std::memcpy(&row.value, values, sizeof(row.value));
               row.newest = next;
            },
         .undoBlock = [](Partition& partition, uint64_t block) { of(partition).undoneBlocks.push_back(block); },
         .prepareInsert = [](Partition& partition, uint64_t number) { of(partition).row(number); },
         .insertUnversioned =
            [](Partition& partition, uint64_t number, const void* tuple, VersionRecord* record) {
               Row& row = of(partition).row(number);
               std::memcpy(&row.value, tuple, sizeof(row.value));
               row.present = true;
               row.newest = record;
            },
         .retrieveCmpSummary =
            [](Partition& partition, uint64_t number, uint64_t* summary, CommitInfo reader) {
               std::optional<int32_t> value = of(partition).read(number, reader);
               // Widened through int64_t to keep the sign: -1 becomes 64 one bits. For a row the
               // reader does not see, summary stays untouched.
               if (value) summary[0] = static_cast<uint64_t>(static_cast<int64_t>(*value));
               return value.has_value();
            },
         .summaryColumns = 1,
      };
      return functions;
   }
};

}
