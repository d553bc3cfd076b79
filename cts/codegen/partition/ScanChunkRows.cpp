// The row loop over a scan's chunk of column arrays.
#include "cts/codegen/partition/ScanChunkRows.hpp"

#include "cts/codegen/partition/Partition.hpp"
#include "cts/codegen/partition/TupleAccess.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/partition/PartitionScanBatch.hpp"
#include "rts/runtime/query/TupleLayout.hpp"

namespace norda::codegen {

void emitChunkRows(CodeGen& codegen, ScanAccess& scan, const ScanChunk& chunk, ir::BlockId nextChunk,
                   const std::function<void(TupleAccess& tuple, values::RawValue tupleId, ir::BlockId step)>& perRow) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ir::Type i8(ir::Type::Int8), ptr = i8.pointerTo();
   const TupleLayout& layout = scan.partition.getTupleLayout();
   // The array at index k of the column list: attribute k, the null bitmaps after the attributes, the tuple ids
   // after those.
   auto listed = [&](uint64_t k) {
      const ir::IRValue index[] = {builder.constInt64(static_cast<int64_t>(k))};
      return values::RawValue{&codegen, builder.load(ptr, chunk.columns, index)};
   };
   // Addresses that differ from the buffer by constants leave the row loop one register for all its columns,
   // where addresses loaded from the column list took one each, and the rows' values were spilled.
   auto inBuffer = [&](uint64_t bytes) {
      const ir::IRValue offset[] = {builder.constInt64(static_cast<int64_t>(bytes))};
      return values::RawValue{&codegen, builder.gep(i8, chunk.buffer, offset)};
   };
   const bool laidOut = chunk.buffer != ir::IRValue::None;
   uint64_t start = laidOut ? partitionscan::firstBatchColumn(chunk.retrieveTids, chunk.capacity) : 0;
   scan.columnPointers.assign(layout.columns.size(), {});
   for (size_t k = 0; k < chunk.accessed.size(); ++k) {
      const Type& type = layout.columns[chunk.accessed[k]].type;
      values::RawValue array = laidOut ? inBuffer(start) : listed(k);
      if (laidOut) start = partitionscan::nextBatchColumn(start, chunk.capacity, norda::TupleLayout::columnSize(type).first);
      scan.columnPointers[chunk.accessed[k]] = ElementPointer{array, ir::Type(static_cast<ir::Type::Kind>(SqlValue::getIRKind(type)))};
   }
   if (chunk.needsNull)
      scan.columnPointers.push_back(ElementPointer{laidOut ? inBuffer(start) : listed(chunk.accessed.size()), i8.arrayOf(chunk.nullBytes)});
   values::RawValue tupleIds;
   if (chunk.retrieveTids) tupleIds = laidOut ? inBuffer(0) : listed(chunk.accessed.size() + 1);
   const bool range = chunk.from != ir::IRValue::None;
   ir::IRValue rowCount = range ? chunk.to : builder.zext(chunk.count.value, ir::Type::Int64);

   ir::IRFunction function = builder.currentFunction();
   ir::BlockId entry = codegen.getCurrentBlock();
   ir::BlockId row = values::BasicBlock::inFunction(codegen, "block", function).getId();
   codegen.br(row);
   codegen.setInsertBlock(row);
   ir::IRValue offset = codegen.createPhi(ir::Type(ir::Type::Int64), 2, "offset").value;
   ir::BlockId step = values::BasicBlock::inFunction(codegen, "scanStep", function).getId();
   TupleAccess tuple(scan, {&codegen, offset}, {});
   values::RawValue tupleId;
   if (chunk.retrieveTids) {
      const ir::IRValue at[] = {offset};
      tupleId = {&codegen, builder.load(ir::Type::Int64, tupleIds.value, at, "tid")};
   }
   perRow(tuple, tupleId, step);
   codegen.brIfOpen(step);
   codegen.setInsertBlock(step);
   ir::IRValue next = builder.add(offset, builder.constInt64(1));
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.neq(next, rowCount)}), row, nextChunk);
   codegen.setPhiIncoming({&codegen, offset}, 0, {&codegen, range ? chunk.from : builder.constInt64(0)}, entry);
   codegen.setPhiIncoming({&codegen, offset}, 1, {&codegen, next}, step);
}

}
