// The compiled version functions of one table through which undo logs undo and finalize its row and block changes.
#pragma once

#include <cstdint>

namespace norda {

class Partition;
struct VersionRecord;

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
   // Writes the before-image of the columns back and makes next the row's newest version.
   void (*updateAttributes)(Partition& partition, uint64_t row, const uint32_t* columns, const void* values,
      VersionRecord* next) = nullptr;
   // Undoes a bulk-inserted block.
   void (*undoBlock)(Partition& partition, uint64_t block) = nullptr;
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
