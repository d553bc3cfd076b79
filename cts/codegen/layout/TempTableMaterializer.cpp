// The code of the operations on a temporary table's record and rows.
#include "cts/codegen/layout/TempTableMaterializer.hpp"

#include "cts/codegen/builder/BasicBlock.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

}

// The row layout is built from this->columnTypes because the parameter of the same name has been
// moved from by then. This relies on columnTypes being declared before row in the class.
TempTableMaterializer::TempTableMaterializer(std::vector<Type> columnTypes, uint32_t inlineRows)
   : columnTypes(std::move(columnTypes)), row(this->columnTypes), inlineRows(inlineRows) {
   size = record.declareMember("size", ir::Type::Int64);
   capacity = record.declareMember("capacity", ir::Type::Int64);
   tuples = record.declareMember("tuples", ir::Type::Ptr);
   // Declared last, so the three header members keep their offsets whatever the row size and the
   // number of inline rows are.
   scratch = record.declareObject("scratchSpace", inlineRows * row.getSize(), row.getAlignment());
}

// The address serves two ends: initialize makes it the first storage, and append and tearDown
// compare tuples with it to learn whether the rows are still inline. No separate flag is kept.
ir::IRValue TempTableMaterializer::scratchSpace(CodeGen& codegen, ir::IRValue table) const {
   return record.emitMemberPointer(raw(codegen, table), scratch).value;
}

// Has to run before the other operations, which read all three header members. The inline rows
// themselves are left unwritten, as size 0 keeps them from being read.
void TempTableMaterializer::initialize(CodeGen& codegen, ir::IRValue table) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   record.emitStore(raw(codegen, table), tuples, raw(codegen, scratchSpace(codegen, table)));
   record.emitStore(raw(codegen, table), size, raw(codegen, ir.constInt64(0)));
   record.emitStore(raw(codegen, table), capacity, raw(codegen, ir.constInt64(inlineRows)));
}

// Emits a test for a full table, a growth path that is entered only then, and a store path that
// both cases reach. Generation ends in the store block, so the caller's next code follows the
// append.
std::vector<SqlValue> TempTableMaterializer::append(CodeGen& codegen, ir::IRValue table, ir::IRValue queryResources,
                                                    const std::vector<SqlValue>& values) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // This local hides the member of the same name, hence this->record for the layout in the rest
   // of the method.
   const values::RawValue record{&codegen, table};
   const ir::IRValue rowSize = ir.constInt64(row.getSize());
   // Both loads sit ahead of the branch, so the grow and the store blocks can use them. The count
   // stays right across growth, which changes only tuples and capacity.
   const ir::IRValue count = this->record.emitLoad(record, size).value;
   const ir::IRValue held = this->record.emitLoad(record, capacity).value;
   const ir::IRFunction function = ir.currentFunction();
   const ir::BlockId grow = values::BasicBlock::inFunction(codegen, "tempTableGrow", function).getId();
   const ir::BlockId store = values::BasicBlock::inFunction(codegen, "tempTableStore", function).getId();
   // Equality is enough to detect a full table: the size rises by one per append and the capacity
   // is raised before the size could pass it. With no inline rows, 0 equals 0 and the first append
   // grows.
   codegen.condBr(values::UInt1(raw(codegen, ir.eq(count, held))), grow, store);

   codegen.setInsertBlock(grow);
   {
      const ir::IRValue stepped = ir.add(held, ir.constInt64(128)), quarter = ir.add(held, ir.udiv(held, ir.constInt64(4)));
      // Takes the larger of the two steps. From 20 rows, 148 beats 25; from 1000 rows, 1250 beats
      // 1128; the two meet at 512 rows, where both give 640.
      const ir::IRValue grown = ir.select(ir.ult(stepped, quarter), quarter, stepped, "grownCapacity");
      const values::RawValue memory{&codegen, proxy::emitQueryMemoryAddress(codegen, queryResources)};
      const values::RawValue storage =
         proxy::ExternalMemoryRegion::CallocateLocked::call(memory, raw(codegen, ir.mul(grown, rowSize)), raw(codegen, ir.constInt1(false)),
                                                            raw(codegen, ir.constInt1(false)));
      const ir::IRValue old = this->record.emitLoad(record, tuples).value;
      // The rows must be copied before the old storage is given back below. The count equals the
      // old capacity on this path, so the whole old storage is copied.
      codegen.memcpy(storage, raw(codegen, old), values::UInt64(raw(codegen, ir.mul(count, rowSize))), row.getAlignment());
      const ir::BlockId release = values::BasicBlock::inFunction(codegen, "tempTableRelease", function).getId();
      const ir::BlockId moved = values::BasicBlock::inFunction(codegen, "tempTableGrown", function).getId();
      // Inline rows are part of the record itself and were never allocated from the query's
      // memory, so they must skip the release. The addresses are compared as integers.
      const ir::IRValue wasInline = ir.eq(ir.ptr2int(old), ir.ptr2int(scratchSpace(codegen, table)));
      codegen.condBr(values::UInt1(raw(codegen, wasInline)), moved, release);
      codegen.setInsertBlock(release);
      // The byte count uses the old capacity, matching what was requested for that storage; the
      // grown capacity would give a wrong size. With 148 rows of 24 bytes it is 3552.
      proxy::ExternalMemoryRegion::CdeallocateLocked::call(memory, raw(codegen, old), raw(codegen, ir.mul(held, rowSize)));
      codegen.br(moved);
      codegen.setInsertBlock(moved);
      // Both paths arrive here, so the record is switched to the new storage whether or not the
      // old one was released.
      this->record.emitStore(record, tuples, storage);
      this->record.emitStore(record, capacity, raw(codegen, grown));
      codegen.br(store);
   }

   codegen.setInsertBlock(store);
   // rowPointer loads tuples anew in this block, so after growth it yields an address in the new
   // storage. The count before the append is the id of the new row.
   const ir::IRValue at = rowPointer(codegen, table, count);
   row.emitStore(codegen, at, values);
   // The size is raised only after the row is written, so the row is not counted before its values
   // are in place.
   this->record.emitStore(record, size, raw(codegen, ir.add(count, ir.constInt64(1))));
   return values;
}

// Compares tuples with the inline room and branches around the release when they are equal; both
// paths then reset the record.
void TempTableMaterializer::tearDown(CodeGen& codegen, ir::IRValue table, ir::IRValue queryResources) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const values::RawValue record{&codegen, table};
   const ir::IRValue held = this->record.emitLoad(record, tuples).value;
   const ir::IRFunction function = ir.currentFunction();
   const ir::BlockId release = values::BasicBlock::inFunction(codegen, "tempTableRelease", function).getId();
   const ir::BlockId done = values::BasicBlock::inFunction(codegen, "tempTableReleased", function).getId();
   codegen.condBr(values::UInt1(raw(codegen, ir.eq(ir.ptr2int(held), ir.ptr2int(scratchSpace(codegen, table))))), done, release);
   codegen.setInsertBlock(release);
   // The capacity has to be read before initialize sets it back to the inline count, or the
   // released size would not match the storage.
   const ir::IRValue bytes = ir.mul(this->record.emitLoad(record, capacity).value, ir.constInt64(row.getSize()));
   proxy::ExternalMemoryRegion::CdeallocateLocked::call(raw(codegen, proxy::emitQueryMemoryAddress(codegen, queryResources)), raw(codegen, held),
                                                        raw(codegen, bytes));
   codegen.br(done);
   codegen.setInsertBlock(done);
   // A table torn down and used again (a script's loop, a query run again) starts from its inline rows.
   initialize(codegen, table);
}

// Keeps tuples and capacity as they are, so storage that has grown still needs tearDown.
void TempTableMaterializer::clear(CodeGen& codegen, ir::IRValue table) const {
   record.emitStore(raw(codegen, table), size, raw(codegen, codegen.getIRBuilder().constInt64(0)));
}

// Fills the hole with the last row, so the order of rows is not kept and the last row's id changes
// to rowId. The table must not be empty: the size less one would then be -1.
void TempTableMaterializer::removeRow(CodeGen& codegen, ir::IRValue table, ir::IRValue rowId) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const values::RawValue record{&codegen, table};
   const ir::IRValue last = ir.sub(this->record.emitLoad(record, size).value, ir.constInt64(1));
   // Lowering the size first does not disturb the last row's bytes, which stay in the storage for
   // the copy below.
   this->record.emitStore(record, size, raw(codegen, last));
   // Copying the last row onto itself is harmless: the rows do not overlap otherwise.
   const ir::IRValue from = rowPointer(codegen, table, last), to = rowPointer(codegen, table, rowId);
   const ir::IRFunction function = ir.currentFunction();
   const ir::BlockId move = values::BasicBlock::inFunction(codegen, "tempTableMoveLast", function).getId();
   const ir::BlockId done = values::BasicBlock::inFunction(codegen, "tempTableRemoved", function).getId();
   codegen.condBr(values::UInt1(raw(codegen, ir.eq(rowId, last))), done, move);
   codegen.setInsertBlock(move);
   codegen.memcpy(raw(codegen, to), raw(codegen, from), values::UInt64(raw(codegen, ir.constInt64(row.getSize()))), row.getAlignment());
   codegen.br(done);
   codegen.setInsertBlock(done);
}

// Steps over the storage in bytes, so the stride is exactly the row size: row 3 of 24-byte rows
// lies at byte 72. The id is not checked against the size.
ir::IRValue TempTableMaterializer::rowPointer(CodeGen& codegen, ir::IRValue table, ir::IRValue rowId) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const ir::IRValue first = record.emitLoad(raw(codegen, table), tuples).value;
   const ir::IRValue offset[] = {ir.mul(rowId, ir.constInt64(row.getSize()))};
   return ir.gep(ir::Type(ir::Type::Int8), first, offset, "tempTableRow");
}

// Emits a head block that tests the index, a body block, a next block that advances it, and a
// finished block where generation goes on.
void TempTableMaterializer::emitEachRow(CodeGen& codegen, ir::IRValue table, const std::vector<Type>& types,
                                        const std::function<void(std::vector<SqlValue>& values, ir::IRValue rowId, ir::BlockId next)>& body) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // Read once ahead of the loop, so rows that the body appends are not visited, and an empty
   // table goes straight from the head to the finished block.
   const ir::IRValue count = record.emitLoad(raw(codegen, table), size).value;
   const ir::IRFunction function = ir.currentFunction();
   // Taken before the branch to the head, since the phi must name the block from which the loop is
   // entered.
   const ir::BlockId before = codegen.getCurrentBlock();
   const ir::BlockId head = values::BasicBlock::inFunction(codegen, "rowsHead", function).getId();
   const ir::BlockId rowBlock = values::BasicBlock::inFunction(codegen, "rowsBody", function).getId();
   const ir::BlockId next = values::BasicBlock::inFunction(codegen, "rowsNext", function).getId();
   const ir::BlockId finished = values::BasicBlock::inFunction(codegen, "rowsFinished", function).getId();
   codegen.br(head);
   codegen.setInsertBlock(head);
   // Two incoming edges: 0 from the block before the loop, and the index plus one from the next
   // block.
   const ir::IRValue index = codegen.createPhi(ir::Type(ir::Type::Int64), 2, "rowIndex").value;
   codegen.setPhiIncoming({&codegen, index}, 0, {&codegen, ir.constInt64(0)}, before);
   codegen.condBr(values::UInt1(raw(codegen, ir.ult(index, count))), rowBlock, finished);
   codegen.setInsertBlock(rowBlock);
   // The row's address is taken for each row: the body may append to the table and move its rows.
   std::vector<SqlValue> values = row.emitLoad(codegen, rowPointer(codegen, table, index), types);
   body(values, index, next);
   // The body may have ended its block itself, by a jump to next or out of the loop; a second
   // terminator must not follow. The open block may be a different one from the block the body
   // started in.
   if (!codegen.isBlockTerminated()) codegen.br(next);
   codegen.setInsertBlock(next);
   // The increment is emitted in the next block, which is the only way back to the head. A body
   // that wants to skip a row must therefore jump to next and not to the head, for which the phi
   // has no such edge.
   codegen.setPhiIncoming({&codegen, index}, 1, {&codegen, ir.add(index, ir.constInt64(1))}, next);
   codegen.br(head);
   codegen.setInsertBlock(finished);
}

}
