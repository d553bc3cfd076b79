// The partition code generator of the column layout: tuples live in the chunked column arrays of a
// norda::DataPartition, which generated code addresses directly by row; whole-partition work goes through
// the run-time object's exported functions.
#pragma once

#include "cts/codegen/partition/DirectAccessPartition.hpp"

#include <span>
#include <vector>

namespace norda::codegen {

class PartitionColumnDynamic final : public DirectAccessPartition {
   public:
   PartitionColumnDynamic(Database& database, uint32_t relationId) : DirectAccessPartition(database, relationId) {}

   ir::Type getRuntimeType() const override;
   // Without column pointers yet, the scan access gets those of the row, moved back by the row so that
   // indexing them by a row addresses that row; later tuple accesses of the same scan access change nothing.
   void materializeTupleValues(TupleAccess& access) override;
   values::RawValue loadIsNull(CodeGen& codegen, TupleAccess& access, uint32_t column) override;
   values::RawValue getValuePtr(CodeGen& codegen, TupleAccess& access, uint32_t column) override;
   std::vector<SqlValue> generateRetrieveAttributes(CodeGen& codegen, values::RawValue partition, std::span<const uint32_t> columns,
                                                    values::RawValue row) override;
   uint64_t getRuntimeSize() const override;
   // Kinds other than 4 hand the previous object's storage over whole; kind 4 copies its tuples with the added
   // columns at their defaults (the change's default row) and without the dropped ones, and reports the
   // number of tuples in the change.
   void alterTable(void* previous, void* fresh, SchemaChangeInfo& change) const override;
   void undoHandover(void* previous, void* fresh, SchemaChangeInfo& change) const override;

   std::vector<values::RawValue> getAttributePointers(CodeGen& codegen, std::span<const uint32_t> attributes,
                                                      values::RawValue partition, values::RawValue row,
                                                      values::RawValue* version, values::RawValue* summary) const override;

   // The sequential scan of the rows [first, end) of the partition: the run time evaluates the restrictions
   // and hands the qualifying visible rows over in chunks of at most 1024, one array per accessed column, and
   // the consumer's code runs for each. The scan's column pointers are set per chunk. The consumer may leave
   // through the done block, by default the end of the scan, after which the chunk buffer goes back to the
   // query's memory. A comparison with NULL at run time qualifies no row; restrictions whose values have
   // another type than their column, and lambda restrictions, are refused (0A000).
   void generateTableScan(CodeGen& codegen, ScanAccess& scan, std::span<const ScanRestrictionEntry> restrictions,
                          std::span<const ScanFilterProbe> probes, ScanConsumer& consumer, values::RawValue context,
                          values::RawValue partition, values::RawValue first, values::RawValue end, ir::BlockId doneBlock,
                          values::RawValue commitInfo, values::RawValue queryResources, values::RawValue queryState,
                          values::RawValue threadState) override;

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
   values::RawValue callCheckTupleVisibility(CodeGen& codegen, values::RawValue partition, values::RawValue row,
                                             values::RawValue transactionId, values::RawValue visibleId, values::RawValue stamp,
                                             bool conflict) const override;
   values::RawValue callRetrieveVersion(CodeGen& codegen, values::RawValue partition, values::RawValue row, values::RawValue buffer,
                                        values::RawValue commitInfo) const override;
   void callStoreString(CodeGen& codegen, values::RawValue partition, values::RawValue cell, values::RawValue value) const override;
   // The run time rebuilds rows in the description's materialized form, which places the columns by their
   // materialized offsets and the null bytes behind them.
   ir::Type getMaterializedType() const override;
   SqlValue loadMaterialized(CodeGen& codegen, values::RawValue buffer, uint32_t column) const override;
   void emitMarkChanged(CodeGen& codegen, values::RawValue partition) const override;

   private:
   template <class T>
   T readDescription(size_t offset) const;
};

}
