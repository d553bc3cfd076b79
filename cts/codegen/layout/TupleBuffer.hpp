// A growable buffer of tuples in generated code: the description of its run-time record and the code that
// initialises it, appends, removes and releases tuples. It starts in an inline scratch area and moves to
// memory of the query when it grows.
#pragma once

#include "cts/codegen/layout/KeyValueLayout.hpp"

#include <span>
#include <vector>

namespace norda::codegen {

class TupleBuffer {
   public:
   // The fields of the run-time record.
   static constexpr uint32_t sizeField = 0, capacityField = 1, tuplesField = 2, scratchField = 3;

   // Empty.
   TupleBuffer() = default;
   // A buffer of tuples of the column types (the layout's columns) with room for scratchCapacity tuples in its record (0: none).
   TupleBuffer(std::vector<Type> columnTypes, uint64_t scratchCapacity);

   const KeyValueLayout& getLayout() const { return layout; }
   // {"size", "capacity", "tuples", "scratchSpace"}.
   const ir::Type& getRecordType() const { return recordType; }
   uint64_t getScratchCapacity() const { return scratchCapacity; }

   // Emits the initialisation of the record: empty, on the scratch area.
   void initialize(CodeGen& codegen, ir::IRValue record) const;
   ir::IRValue loadSize(CodeGen& codegen, ir::IRValue record) const;
   // The storage as a pointer to tuples.
   ir::IRValue loadTuples(CodeGen& codegen, ir::IRValue record) const;
   // Emits the append of one tuple of the values (one per column, in order), growing the storage in the
   // memory of the query's resources when it is full. A NULL for a non-nullable column raises 23502
   // before that column is stored.
   void append(CodeGen& codegen, ir::IRValue record, ir::IRValue queryResources, std::span<const SqlValue> values) const;
   // Emits the removal of the tuple at the index: the last tuple takes its place.
   void removeAt(CodeGen& codegen, ir::IRValue record, ir::IRValue index) const;
   // Emits the release of storage that is not the scratch area.
   void release(CodeGen& codegen, ir::IRValue record, ir::IRValue queryResources) const;

   private:
   ir::IRValue loadField(CodeGen& codegen, ir::IRValue record, uint32_t field, std::string_view name) const;
   void storeField(CodeGen& codegen, ir::IRValue record, uint32_t field, ir::IRValue value) const;
   ir::IRValue scratchAddress(CodeGen& codegen, ir::IRValue record) const;
   // Emits, when the storage is not the scratch area, its deallocation of capacity tuples.
   void emitFreeUnlessScratch(CodeGen& codegen, ir::IRValue record, ir::IRValue memory, ir::IRValue tuples, ir::IRValue capacity) const;
   void emitGrowth(CodeGen& codegen, ir::IRValue record, ir::IRValue memory, ir::IRValue capacity) const;

   KeyValueLayout layout;
   ir::Type recordType;
   uint64_t scratchCapacity = 0;
};

}
