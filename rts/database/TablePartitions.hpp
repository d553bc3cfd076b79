// The partition objects of one table as the database's whole-database passes reach them: the table's
// generated code creates, reads, writes, drops and destroys them in the database's partition slots.
#pragma once

namespace norda {

class TablePartitions {
   public:
   TablePartitions() = default;
   TablePartitions(const TablePartitions&) = delete;
   TablePartitions& operator=(const TablePartitions&) = delete;
   virtual ~TablePartitions() = default;

   // Allocates and initialises the table's partition objects and stores them in their slots.
   virtual void initPartitionData() = 0;
   // Each partition object loads its stored contents from the object store.
   virtual void readPartitionData() = 0;
   // Each partition object stores its contents when they changed.
   virtual void writePartitionData() = 0;
   // Each partition object erases its stored objects.
   virtual void dropPartitionData() = 0;
   // Destroys and frees the partition objects and empties their slots.
   virtual void destroyPartitionData() = 0;
};

}
