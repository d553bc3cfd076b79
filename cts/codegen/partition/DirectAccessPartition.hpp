// The partition code generator of layouts whose tuples generated code reads and writes in place: every
// value, the null bytes, the version slot and the version summary of a row are reached through pointers
// computed in generated code. On them it builds the versioned reads of single rows, the versioned removal
// and its undo, and the update of rows in place with undo data in their version records.
#pragma once

#include "cts/codegen/partition/Partition.hpp"
#include "cts/codegen/partition/TupleAccess.hpp"

#include <map>
#include <span>
#include <vector>

namespace norda::codegen {

class DirectAccessPartition : public Partition {
   public:
   // The addresses of the listed columns of a row, indexed by column number (no value for columns not
   // asked for), then the row's null bytes when an asked column is nullable; and, when asked, the row's
   // version slot and the version-summary word of its group of 1024 rows.
   virtual std::vector<values::RawValue> getAttributePointers(CodeGen& codegen, std::span<const uint32_t> columns,
                                                              values::RawValue partition, values::RawValue row,
                                                              values::RawValue* version, values::RawValue* summary) const = 0;
   // The row's version slot and, when asked, its summary word.
   values::RawValue getVersionSlot(CodeGen& codegen, values::RawValue partition, values::RawValue row, values::RawValue* summary) const;

   // A row without versions is live for everyone without a call; the others ask the run time, which walks
   // their version chains.
   values::RawValue generateCheckTupleVisibility(CodeGen& codegen, values::RawValue partition, values::RawValue row,
                                                 values::RawValue commitInfo, bool conflict, values::RawValue* first,
                                                 values::RawValue* second) const override;
   // Rows without versions, and rows whose newest version the commit info sees, are read where they are
   // stored; the others are rebuilt as the commit info sees them by the run time.
   TupleAccess generateVisibleTupleAccess(CodeGen& codegen, values::RawValue partition, ScanAccess& scan, values::RawValue row,
                                          values::RawValue commitInfo, ir::BlockId skip) override;

   // Emits the update of some columns of the tuple, the new values by column. When a new value is in a
   // key column of an index, the tuple is removed and a tuple with the merged values inserted, so that
   // every index sees the change; otherwise the tuple changes in place under an update version whose undo
   // data are the previous values (and, for a logged table, whose redo entry holds the new ones). The null
   // counters, one per updated nullable column in ascending column order, follow their columns' NULLs. A
   // tuple whose newest version the transaction does not see raises 40001 before anything changes.
   void generateInlineUpdateAttributes(CodeGen& codegen, values::RawValue partition, values::RawValue tupleId,
                                       const std::map<uint32_t, SqlValue>& newValues, values::RawValue transaction,
                                       values::RawValue queryResources, std::span<const values::RawValue> nullCounters);

   protected:
   using Partition::Partition;

   // A loop over the rows in generated code: every row whose version slot does not hold the deleted marker.
   void generateVisitLiveRows(CodeGen& codegen, values::RawValue partition, const GeneratedFunction& visit) const override;
   void generateRemoveVersionedCall(CodeGen& codegen, values::RawValue partition, values::RawValue tupleId, values::RawValue row,
                                    values::RawValue transaction, values::RawValue nullOutput) override;
   void generateUndoRemoveVersioned(CodeGen& codegen) override;

   // The layout's run-time calls: the versioned visibility test (as generateCheckTupleVisibility answers it,
   // stamp receiving the newest version's stamp), the rebuilding of a row as a commit info sees it into a
   // buffer of the layout's materialized form (1-bit: it exists for the commit info), and the store of a
   // string into a cell of a row.
   virtual values::RawValue callCheckTupleVisibility(CodeGen& codegen, values::RawValue partition, values::RawValue row,
                                                     values::RawValue transactionId, values::RawValue visibleId,
                                                     values::RawValue stamp, bool conflict) const = 0;
   virtual values::RawValue callRetrieveVersion(CodeGen& codegen, values::RawValue partition, values::RawValue row,
                                                values::RawValue buffer, values::RawValue commitInfo) const = 0;
   virtual void callStoreString(CodeGen& codegen, values::RawValue partition, values::RawValue cell, values::RawValue value) const = 0;
   // The materialized form the run time rebuilds rows into: its IR type and a column's value in a buffer of it.
   virtual ir::Type getMaterializedType() const = 0;
   virtual SqlValue loadMaterialized(CodeGen& codegen, values::RawValue buffer, uint32_t column) const = 0;
   // Marks the run-time partition object as changed since it was last written.
   virtual void emitMarkChanged(CodeGen& codegen, values::RawValue partition) const = 0;

   private:
   // The update when a new value is in an index key: removal and insertion.
   void emitReplaceRow(CodeGen& codegen, values::RawValue partition, values::RawValue tupleId, values::RawValue partitionNumber,
                       values::RawValue row, const std::map<uint32_t, SqlValue>& newValues, values::RawValue transaction,
                       values::RawValue queryResources, std::span<const values::RawValue> nullCounters);
   // The update in place.
   void emitUpdateInPlace(CodeGen& codegen, values::RawValue partition, values::RawValue tupleId, values::RawValue row,
                          const std::map<uint32_t, SqlValue>& newValues, values::RawValue transaction,
                          std::span<const values::RawValue> nullCounters);
};

}
