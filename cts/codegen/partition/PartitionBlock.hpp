// The partition code generator of the block layout: tuples live in the blocks of a norda::BlockPartition,
// which generated code never addresses directly; every access to rows goes through the run-time object's
// exported functions, tuples travel in the partition's tuple struct and sets of columns as attribute lists.
#pragma once

#include "cts/codegen/partition/Partition.hpp"
#include "cts/codegen/partition/TupleAccess.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

namespace norda::codegen {

class PartitionBlock final : public Partition {
   public:
   PartitionBlock(Database& database, uint32_t relationId) : Partition(database, relationId) {}

   ir::Type getRuntimeType() const override;
   uint64_t getRuntimeSize() const override;

   // A tuple access without column pointers (one not from a block scan) gets the requested columns of its
   // row from the run time; one from a block scan needs nothing.
   void materializeTupleValues(TupleAccess& access) override;
   values::RawValue loadIsNull(CodeGen& codegen, TupleAccess& access, uint32_t column) override;
   values::RawValue getValuePtr(CodeGen& codegen, TupleAccess& access, uint32_t column) override;
   SqlValue loadValue(CodeGen& codegen, TupleAccess& access, uint32_t column) override;
   // The listed columns of the row, fetched into a tuple struct without visibility test; for rows known to exist.
   std::vector<SqlValue> generateRetrieveAttributes(CodeGen& codegen, values::RawValue partition, std::span<const uint32_t> columns,
                                                    values::RawValue row) override;

   // 1-bit: the row's version is visible under the commit info (a pointer to norda::CommitInfo). When given,
   // version receives the stamp of the version the run time found and visibleId the snapshot's visible id.
   values::RawValue generateCheckTupleVisibility(CodeGen& codegen, values::RawValue partition, values::RawValue row,
                                                 values::RawValue commitInfo, bool rule, values::RawValue* version,
                                                 values::RawValue* visibleId) const override;
   void generateVisitLiveRows(CodeGen& codegen, values::RawValue partition, const GeneratedFunction& visit) const override;

   // The fetch of one row an index delivered: the scan's requested columns of the row, when its version is
   // visible under the commit info, into the caller's tuple struct, read through the returned access; a row
   // not found branches to the skip block. Residual restrictions are not evaluated on fetched rows yet: a
   // fetch with any is refused (0A000) rather than delivering rows they would reject.
   TupleAccess generateFetchByTid(CodeGen& codegen, values::RawValue partition, ScanAccess& scan, ElementPointer tuple,
                                  values::RawValue row, std::span<const ScanRestrictionEntry> residuals, ir::BlockId skipBlock,
                                  values::RawValue commitInfo);

   // Emits the update of some columns of the tuple as the removal of its version and the insertion of the new
   // row; a tuple whose version the transaction does not see is left alone. The new values are by column;
   // the null counters, one per updated nullable column in ascending column order, follow the change of their
   // column's NULLs. A NULL for a column that is never NULL raises 23502 before anything changes.
   // The new version goes into the row's partition, or for a table with a partition key into the partition that
   // placeRow gives (the object and its 32-bit number) for the row's new values, emitted after the old version's
   // removal.
   struct PlacedRow {
      values::RawValue partition;
      values::RawValue partitionNumber;
   };
   using RowPlacement = std::function<PlacedRow(const std::map<uint32_t, SqlValue>& newValues)>;
   void generateInlineUpdateAttributes(CodeGen& codegen, values::RawValue partition, values::RawValue tupleId,
                                       const std::map<uint32_t, SqlValue>& newValues, values::RawValue transaction,
                                       values::RawValue queryResources, std::span<const values::RawValue> nullCounters,
                                       const RowPlacement& placeRow = {});

   // The run time evaluates the restrictions and the filter probes and hands the qualifying visible rows over in
   // batches; the columns that only they read are not delivered.
   void generateTableScan(CodeGen& codegen, ScanAccess& scan, std::span<const ScanRestrictionEntry> restrictions,
                          std::span<const ScanFilterProbe> probes, ScanConsumer& consumer, values::RawValue context, values::RawValue partition, values::RawValue first,
                          values::RawValue end, ir::BlockId doneBlock, values::RawValue commitInfo,
                          values::RawValue queryResources, values::RawValue queryState, values::RawValue threadState) override;

   // Kinds that keep the columns hand the blocks over whole; a change of columns rewrites the live rows.
   void alterTable(void* previous, void* fresh, SchemaChangeInfo& change) const override;
   void undoHandover(void* previous, void* fresh, SchemaChangeInfo& change) const override;

   // The entry points of the run-time read, write and drop that the relation calls on its partitions.
   static const void* getReadAddress();
   static const void* getWriteAddress();
   static const void* getDropAddress();

   protected:
   bool keepsIndexStructures() const override { return true; }
   void buildLayoutDescription(const norda::Relation& relation) override;
   values::RawValue loadSize(CodeGen& codegen, values::RawValue partition) const override;
   values::RawValue getDeletedPtr(CodeGen& codegen, values::RawValue partition) const override;
   values::RawValue getDescriptionPtr(CodeGen& codegen) const override;
   ir::IRFunction getInitFunction(CodeGen& codegen) const override;
   ir::IRFunction getDestroyFunction(CodeGen& codegen) const override;
   ir::IRFunction getPrepareInsertFunction(CodeGen& codegen) const override;
   ir::IRFunction getInsertUnversionedFunction(CodeGen& codegen) const override;
   void generateUndoBlock(CodeGen& codegen) override;
   // The run time's bulk insert, called straight through the members.
   void generateBulkInsertBegin(CodeGen& codegen) override;
   values::RawValue generateBulkInsertCall(CodeGen& codegen, values::RawValue partition, values::RawValue tuple,
                                           values::RawValue queryResources) override;
   void generateBulkInsertFinish(CodeGen& codegen) override;
   void generateBulkInsertTeardown(CodeGen& codegen) override;
   void generateRemoveVersionedCall(CodeGen& codegen, values::RawValue partition, values::RawValue tupleId, values::RawValue row,
                                    values::RawValue transaction, values::RawValue nullOutput) override;
   void generateUndoRemoveVersioned(CodeGen& codegen) override;

   private:
   // The description's column count: also the attribute number of the null indicator.
   uint32_t getColumnCount() const;
   // The global constant "attributes": the listed attribute numbers, then the null indicator.
   values::RawValue emitAttributeList(CodeGen& codegen, std::span<const uint32_t> attributes) const;
};

}
