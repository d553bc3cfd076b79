// The compiled version functions of one table through which undo logs undo and finalize its row and block changes, and redo-log replay writes its rows.
#pragma once

#include "rts/log/VersionRecord.hpp"

#include <cstdint>

namespace norda {

class Partition;

// Each function takes the table's partition object first. The partitions report no errors to
// the undo log: rollback and finalisation are never abandoned half-way.
struct RelationCode {
   // Unlinks the record from its row's chain (for a block record: clears the block's version).
   // Null when the table has none; finalisation then skips its records.
   void (*finalizeVersion)(Partition& partition, uint64_t rowOrBlock, VersionRecord* record) = nullptr;
   // Removes a row whose insert is undone.
   void (*removeUnversioned)(Partition& partition, uint64_t row) = nullptr;
   // Makes a deleted row live again.
   void (*undoRemoveVersioned)(Partition& partition, uint64_t row) = nullptr;
   // Writes the values of the columns into the row (a before-image on undo, the new values on
   // replay) and makes next, null for none, the row's newest version.
   void (*updateAttributes)(Partition& partition, uint64_t row, const uint32_t* columns, const void* values,
      VersionRecord* next) = nullptr;
   // Undoes a bulk-inserted block.
   void (*undoBlock)(Partition& partition, uint64_t block) = nullptr;
   // Makes the partition ready to hold the row, growing it when the row lies beyond its end.
   void (*prepareInsert)(Partition& partition, uint64_t row) = nullptr;
   // Stores the tuple, in the form the table's insert code writes, into the row; with a null
   // record the row is live at once and carries no version.
   void (*insertUnversioned)(Partition& partition, uint64_t row, const void* tuple, VersionRecord* record) = nullptr;
   // Packs the partition's full blocks whose rows carry no version, as the blocks a load fills are packed:
   // rows a replay wrote never retire a version, which is when other full blocks are packed. Null for a
   // layout without compressed blocks.
   void (*compressSettledBlocks)(Partition& partition) = nullptr;
   // Whether the row exists for the reader; when it does, writes one comparison summary per
   // column (summaryColumns of them) into summary. Serializability checks read changed rows so.
   bool (*retrieveCmpSummary)(Partition& partition, uint64_t row, uint64_t* summary, CommitInfo reader) = nullptr;
   uint32_t summaryColumns = 0;
};

// Where the walks of an undo log find a table's code and its partition objects.
class VersionTarget {
   public:
   virtual ~VersionTarget() = default;
   // The code of the table; null when the table has none.
   virtual const RelationCode* findRelationCode(uint32_t tableId) = 0;
   virtual Partition& getPartition(uint64_t partition, uint32_t tableId) = 0;
};

}
