// The stored tuple of materializing operators: its columns, the store of a tuple with its long strings' bytes, and
// the load of a column.
#include "cts/codegen/querycompilation/StoredTuple.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/StringRuntimeProxy.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/types/RuntimeString.hpp"

namespace norda::codegen {

// Turns row values into self-contained byte blocks: columns are numbered first, computeLayout then
// fixes their places, and store and load emit code against that layout. A long string is kept as
// an offset from the tuple's start, which load turns back into an address. A Void column still
// takes a number, with -1 as its layout column, so the column numbers keep matching the positions
// in the values passed to store.
uint32_t StoredTuple::addColumn(const Type& type) {
   columnTypes.push_back(type);
   detached.push_back(false);
   layoutColumns.push_back(type.getBasicType() == BasicType::Void ? -1 : static_cast<int32_t>(layout.addColumn(type)));
   return static_cast<uint32_t>(columnTypes.size() - 1);
}

uint32_t StoredTuple::addDetachedColumn(const Type& type) {
   uint32_t column = addColumn(type);
   detached[column] = true;
   return column;
}

// Only a detached column may be written here: load adds the tuple's address to the second half of
// a long string in other columns, which would corrupt the plain address stored by this method.
void StoredTuple::storeColumn(CodeGen& codegen, ir::IRValue tuple, uint32_t column, const SqlValue& value) const {
   if (!detached[column]) RuntimeException::throwAssertionFailed("a stored column set after its tuple");
   if (layoutColumns[column] >= 0) layout.storeColumnWithNullBit(codegen, tuple, static_cast<uint32_t>(layoutColumns[column]), value);
}

SqlValue StoredTuple::load(CodeGen& codegen, ir::IRValue tuple, uint32_t column) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   if (layoutColumns[column] < 0) return SqlValue{{}, {&codegen, ir.constInt1(true)}, columnTypes[column].withNullable(true)};
   SqlValue value = layout.loadColumn(codegen, tuple, static_cast<uint32_t>(layoutColumns[column]));
   if (!value.type.isDynamicString() || detached[column]) return value;
   // The low 32 bits of the head are the length. Both candidate values are computed without a
   // branch, and the select takes the rebased one only if the length exceeds the inline form; a
   // short string is returned as stored.
   ir::IRValue head = ir.extractD128(value.data.value, 0), offset = ir.extractD128(value.data.value, 1);
   ir::IRValue outOfLine = ir.ugt(ir.trunc(head, ir::Type::Int32), ir.constInt32(RuntimeString::maxInlineLength));
   ir::IRValue pointed = ir.constructD128(head, ir.add(ir.ptr2int(tuple), offset));
   value.data.value = ir.select(outOfLine, pointed, value.data.value, "string");
   return value;
}

void StoredTuple::store(CodeGen& codegen, const std::vector<SqlValue>& values, const Allocate& allocate) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // The bytes of each string go behind the columns, in steps of 8 so that every tuple stays aligned as the columns are.
   const ir::IRValue fixedSize = ir.constInt64(static_cast<int64_t>(layout.getTupleSize()));
   // None marks a column that is no string while generating code; a string that needs no space has
   // a room that is 0 at run time.
   std::vector<ir::IRValue> room(values.size(), ir::IRValue::None);
   ir::IRValue size = fixedSize;
   for (uint32_t column = 0; column < values.size(); ++column) {
      const SqlValue& value = values[column];
      if (!columnTypes[column].isDynamicString()) continue;
      ir::IRValue length = ir.zext(ir.trunc(ir.extractD128(value.data.value, 0), ir::Type::Int32), ir::Type::Int64);
      ir::IRValue outOfLine = ir.ugt(length, ir.constInt64(RuntimeString::maxInlineLength));
      // A NULL string gets no room, so its length and bytes are never used for a copy.
      if (value.nullIndicator.value != ir::IRValue::None) outOfLine = ir.bitAnd(outOfLine, ir.bitNot(value.nullIndicator.value));
      // Rounds up to a multiple of 8: 21 bytes take (21 + 7) & ~7 = 24.
      ir::IRValue padded = ir.bitAnd(ir.add(length, ir.constInt64(7)), ir.constInt64(~int64_t{7}));
      room[column] = ir.select(outOfLine, padded, ir.constInt64(0), "stringRoom");
      size = ir.add(size, room[column]);
   }
   ir::IRValue tuple = allocate(values::RawValue{&codegen, ir.trunc(size, ir::Type::Int32, "tupleSize")});
   // The cursor repeats the sums of the sizing loop. With 32 bytes of columns and rooms of 24, 0
   // and 32, the strings start at 32, 56 and 56, and the tuple was allocated with 88 bytes.
   ir::IRValue cursor = fixedSize;
   for (uint32_t column = 0; column < values.size(); ++column) {
      SqlValue value = values[column];
      if (room[column] != ir::IRValue::None) {
         ir::BlockId before = codegen.getCurrentBlock();
         ir::BlockId copy = values::BasicBlock(codegen, "copyString").getId();
         ir::BlockId copied = values::BasicBlock(codegen, "stringCopied").getId();
         codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.isNotZero(room[column])}), copy, copied);
         codegen.setInsertBlock(copy);
         proxy::StringRuntime::CcopyBytes::call(values::RawValue{&codegen, ir.gep(ir::Type(ir::Type::Int8), tuple, {&cursor, 1})}, value.data);
         ir::IRValue relative = ir.constructD128(ir.extractD128(value.data.value, 0), cursor);
         codegen.br(copied);
         codegen.setInsertBlock(copied);
         // The original value arrives when nothing was copied, the one holding the offset after a
         // copy.
         ir::IRValue stored = codegen.createPhi(ir::Type(ir::Type::Data128), 2, "storedString").value;
         codegen.setPhiIncoming({&codegen, stored}, 0, {&codegen, value.data.value}, before);
         codegen.setPhiIncoming({&codegen, stored}, 1, {&codegen, relative}, copy);
         value.data.value = stored;
         // Needs no phi, since the room was computed before the branch and is 0 on the path that
         // skips the copy.
         cursor = ir.add(cursor, room[column]);
      }
      if (layoutColumns[column] >= 0) layout.storeColumnWithNullBit(codegen, tuple, static_cast<uint32_t>(layoutColumns[column]), value);
   }
}

}
