// Emitting the management of a growable tuple buffer: initialisation, growth, append, removal and release.
#include "cts/codegen/layout/TupleBuffer.hpp"

#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

// Growth step: at least this many tuples, else a quarter of the capacity.
constexpr int64_t minimumGrowth = 128;

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

}

// The layout must be computed before the record type is built, because the tuple type is used both
// for the pointer and for the inline array.
TupleBuffer::TupleBuffer(std::vector<Type> columnTypes, uint64_t scratchCapacity) : scratchCapacity(scratchCapacity) {
   for (const Type& type : columnTypes) layout.addColumn(type);
   layout.computeLayout();
   // The order has to agree with sizeField, capacityField, tuplesField and scratchField, which
   // index this struct.
   const ir::Type members[] = {ir::Type(ir::Type::Int64), ir::Type(ir::Type::Int64), layout.getTupleType().pointerTo(),
                               layout.getTupleType().arrayOf(static_cast<uint32_t>(scratchCapacity))};
   recordType = ir::Type::structOf(members, false);
}

// The first index of the path stays on the record that the pointer names, and the second picks the
// field within it.
ir::IRValue TupleBuffer::loadField(CodeGen& codegen, ir::IRValue record, uint32_t field, std::string_view name) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ir::IRValue path[] = {builder.constInt32(0), builder.constInt32(static_cast<int32_t>(field))};
   return builder.load(recordType, record, path, name);
}

void TupleBuffer::storeField(CodeGen& codegen, ir::IRValue record, uint32_t field, ir::IRValue value) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ir::IRValue path[] = {builder.constInt32(0), builder.constInt32(static_cast<int32_t>(field))};
   builder.store(recordType, record, value, path);
}

// The last index goes on to the first element of the inline array, giving the address of a tuple.
// It is also what marks the storage as inline when compared with tuples.
ir::IRValue TupleBuffer::scratchAddress(CodeGen& codegen, ir::IRValue record) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ir::IRValue path[] = {builder.constInt32(0), builder.constInt32(static_cast<int32_t>(scratchField)), builder.constInt64(0)};
   return builder.gep(recordType, record, path, "scratchSpace");
}

// Even with a scratch capacity of 0, tuples points at the scratch address, so the first growth
// copies nothing and frees nothing.
void TupleBuffer::initialize(CodeGen& codegen, ir::IRValue record) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   storeField(codegen, record, tuplesField, scratchAddress(codegen, record));
   storeField(codegen, record, sizeField, builder.constInt64(0));
   storeField(codegen, record, capacityField, builder.constInt64(static_cast<int64_t>(scratchCapacity)));
}

ir::IRValue TupleBuffer::loadSize(CodeGen& codegen, ir::IRValue record) const { return loadField(codegen, record, sizeField, "size"); }

ir::IRValue TupleBuffer::loadTuples(CodeGen& codegen, ir::IRValue record) const {
   return loadField(codegen, record, tuplesField, "tuples");
}

// Tuples and capacity are passed in and not loaded here, so that emitGrowth can hand over the old
// pair. The capacity must be the one the storage was allocated with, as it gives the byte count of
// the release.
void TupleBuffer::emitFreeUnlessScratch(CodeGen& codegen, ir::IRValue record, ir::IRValue memory, ir::IRValue tuples,
                                        ir::IRValue capacity) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   IfBuilder allocated(raw(codegen, builder.neq(builder.ptr2int(tuples), builder.ptr2int(scratchAddress(codegen, record)))), "FreeTuples");
   ir::IRValue bytes = builder.mul(capacity, builder.constInt64(static_cast<int64_t>(layout.getTupleSize())), "bytes");
   proxy::MemoryRegion::CdeallocateAligned::call(raw(codegen, memory), raw(codegen, tuples), raw(codegen, bytes));
}

// Expects to run only when the buffer is full. The new capacity is the larger of the fixed step
// and a quarter more: 0 gives 128, 100 gives 228, and 1000 gives 1250.
void TupleBuffer::emitGrowth(CodeGen& codegen, ir::IRValue record, ir::IRValue memory, ir::IRValue capacity) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRValue tupleSize = builder.constInt64(static_cast<int64_t>(layout.getTupleSize()));
   ir::IRValue byStep = builder.add(capacity, builder.constInt64(minimumGrowth));
   ir::IRValue byQuarter = builder.add(capacity, builder.udiv(capacity, builder.constInt64(4)));
   ir::IRValue grown = builder.select(builder.uge(byStep, byQuarter), byStep, byQuarter, "newCapacity");
   values::RawValue storage = proxy::MemoryRegion::CallocateAligned::call(
      raw(codegen, memory), raw(codegen, builder.mul(grown, tupleSize)), raw(codegen, builder.constInt32(16)),
      raw(codegen, builder.constInt1(false)), raw(codegen, builder.constInt1(false)));
   ir::IRValue old = loadTuples(codegen, record);
   // Copying the whole capacity copies exactly the live tuples, since size equals capacity here.
   // It has to come before the old storage is freed.
   codegen.memcpy(storage, {&codegen, old}, {&codegen, builder.mul(capacity, tupleSize)}, 8);
   emitFreeUnlessScratch(codegen, record, memory, old, capacity);
   storeField(codegen, record, tuplesField, storage.value);
   storeField(codegen, record, capacityField, grown);
}

// Grows the buffer if it is full, then writes the tuple in the slot after the last one and counts
// it. The values must match the layout's columns in number and order, as the loop runs over the
// values and indexes the columns with the same number.
void TupleBuffer::append(CodeGen& codegen, ir::IRValue record, ir::IRValue queryResources, std::span<const SqlValue> values) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   // Growth leaves the size alone, so this value remains valid as the index of the new tuple.
   ir::IRValue size = loadSize(codegen, record);
   ir::IRValue capacity = loadField(codegen, record, capacityField, "capacity");
   {
      // The braces end the IfBuilder's lifetime before the tuple is written, keeping the growth
      // apart from the code for every append.
      IfBuilder full(raw(codegen, builder.eq(size, capacity)), "GrowTuples");
      emitGrowth(codegen, record, proxy::emitQueryMemoryAddress(codegen, queryResources), capacity);
   }

   const ir::IRValue at[] = {size};
   // The storage address is loaded after the growth code, since an address taken earlier could
   // point into freed storage.
   ir::IRValue tuple = builder.gep(layout.getTupleType(), loadTuples(codegen, record), at, "tuple");
   // The slot may still hold the bits of a removed tuple, and storeColumn would leave them set for
   // values that are not NULL.
   layout.clearNullBits(codegen, tuple);
   for (uint32_t column = 0; column < values.size(); ++column) {
      const SqlValue& value = values[column];
      // A check is emitted only where the column forbids NULL and the value carries a NULL
      // indicator; otherwise there is nothing to test at run time.
      if (!layout.getColumnTypes()[column].isNullable() && value.nullIndicator.value != ir::IRValue::None) {
         emitRefuseNull(codegen, value.nullIndicator.value);
      }
      layout.storeColumn(codegen, tuple, column, value);
   }
   // Without this the padding would keep whatever bytes the slot held before.
   layout.zeroGap(codegen, tuple);
   // Stored last, so a tuple whose append stops at a refused NULL is not counted.
   storeField(codegen, record, sizeField, builder.add(size, builder.constInt64(1)));
}

// The last tuple takes the freed index, so the order is not kept. The buffer must hold at least
// one tuple and the index must be below the size. The storage never shrinks.
void TupleBuffer::removeAt(CodeGen& codegen, ir::IRValue record, ir::IRValue index) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRValue tuples = loadTuples(codegen, record);
   ir::IRValue last = builder.sub(loadSize(codegen, record), builder.constInt64(1), "last");
   {
      // When the removed tuple is the last one, source and target would be the same memory, so
      // only the size is lowered. Removing index 1 of 4 copies tuple 3 to index 1 and leaves a
      // size of 3.
      IfBuilder notLast(raw(codegen, builder.neq(index, last)), "MoveLastTuple");
      const ir::IRValue target[] = {index};
      const ir::IRValue source[] = {last};
      const values::RawValue to{&codegen, builder.gep(layout.getTupleType(), tuples, target)};
      const values::RawValue from{&codegen, builder.gep(layout.getTupleType(), tuples, source)};
      codegen.memcpy(to, from, values::UInt64::constant(codegen, layout.getTupleSize()), 8);
   }
   storeField(codegen, record, sizeField, last);
}

// The record's fields are left unchanged and still name the released storage, so initialize has to
// run before the buffer is used again.
void TupleBuffer::release(CodeGen& codegen, ir::IRValue record, ir::IRValue queryResources) const {
   emitFreeUnlessScratch(codegen, record, proxy::emitQueryMemoryAddress(codegen, queryResources), loadTuples(codegen, record),
                         loadField(codegen, record, capacityField, "capacity"));
}

}
