// What changed in a table whose code is regenerated: the catalog says what it changed, the code
// generator adds what the migration of the stored rows needs and reports the row count back. It lies
// with the catalog, which makes it, while the code generator above the catalog fills in the rest.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace norda::codegen {

class Partition;

struct SchemaChangeInfo {
   enum Kind : uint32_t {
      // Code made anew for an unchanged table: recompilation.
      Recompile = 0,
      ConstraintsAdded = 1,
      IndexAdded = 2,
      IndexDropped = 3,
      ColumnsChanged = 4,
   };

   Kind kind = Recompile;
   // Kind 4: the dropped columns by their positions before the change, ascending. The added columns are
   // the table's last addedColumnCount columns; each starts out as its default value.
   std::vector<uint32_t> droppedColumns;
   uint32_t addedColumnCount = 0;
   // Kind 3: the position of the dropped index among the table's indexes before the change.
   int32_t droppedIndex = -1;

   // Filled by the code generator for the migration: the partition generator of the previous code, the
   // compiled "migrateIndexes_" (previous partition object, new partition object), and "restoreIndexes_",
   // which moves the index structures back when the handover is undone.
   const Partition* previousPartition = nullptr;
   std::function<void(void*, void*)> migrateIndexes;
   std::function<void(void*, void*)> restoreIndexes;
   // Kind 4: a row in the stored tuple form of the new code whose added columns hold their default values.
   std::vector<uint8_t> defaultRow;
   // Set by the catalog, called by the migration at its point of no return: once the new partition
   // objects hold the rows and their indexes are filled (kind 4 copies the rows, the other kinds hand them
   // over), before they are installed. It writes the statement's redo record; when it fails, the previous
   // objects stay, a handover undone.
   std::function<void()> beforeInstall;

   // Reported back by the migration of kind 4: the rows the table holds, and for each added column whether
   // its default value is NULL.
   uint64_t rowCount = 0;
   std::vector<bool> addedDefaultIsNull;
};

}
