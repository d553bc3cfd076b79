// Placement of a table's columns in a stored tuple, and the emitted loads and stores of its columns.
#include "cts/codegen/partition/TupleLayout.hpp"

#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/infra/Column.hpp"
#include "ir/IRCodegen.hpp"

#include <vector>

namespace norda::codegen {

namespace {

const ir::Type byteType(ir::Type::Int8);

// Null indices count from 1, as 0 marks a column that is never NULL, so callers test for 0 first.
// Index 1 gives mask 0x01, index 8 gives 0x80, and index 9 starts again at 0x01 in the next byte.
uint8_t nullMask(const norda::TupleLayout::ColumnEntry& column) {
   return static_cast<uint8_t>(1u << ((column.nullIndex - 1) % 8));
}

}

void TupleLayout::build(std::span<const norda::Column> catalogColumns, std::string tableName) {
   std::vector<norda::TupleLayout::Column> input;
   for (const norda::Column& column : catalogColumns) input.push_back({column.name, column.type});
   // The base class does the placement; the slots and sizes read below are valid only after this
   // call.
   norda::TupleLayout::build(input);
   name = std::move(tableName);
   // The padding only rounds the size: it is placed last and is no member.
   std::vector<ir::Type> members(slotCount - (padding.slot >= 0 ? 1 : 0));
   // A column with a negative slot has no member in the struct, so it must not index the member
   // list.
   for (const ColumnEntry& column : columns)
      if (column.slot >= 0) members[column.slot] = ir::Type(static_cast<ir::Type::Kind>(SqlValue::getIRKind(column.type)));
   // The whole bitmap is a single member, a byte array, which is why reaching one of its bytes
   // takes one more index than reaching a column.
   if (nullIndicators.slot >= 0) members[nullIndicators.slot] = byteType.arrayOf(nullIndicators.size);
   tupleType = ir::Type::structOf(members, false);
}

values::RawValue TupleLayout::memberPtr(CodeGen& codegen, values::RawValue tuple, int32_t slot) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   // The leading 0 stays at the tuple the pointer designates; the second index picks the member
   // within it.
   const ir::IRValue path[] = {builder.constInt32(0), builder.constInt32(slot)};
   return {&codegen, builder.gep(tupleType, tuple.value, path)};
}

values::RawValue TupleLayout::nullBytePtr(CodeGen& codegen, values::RawValue tuple, const ColumnEntry& column) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   // Tuple, bitmap member, then byte within the bitmap: null index 10 lies in byte 1, where
   // nullMask gives 0x02.
   const ir::IRValue path[] = {builder.constInt32(0), builder.constInt32(nullIndicators.slot),
                               builder.constInt32(static_cast<int32_t>((column.nullIndex - 1) / 8))};
   return {&codegen, builder.gep(tupleType, tuple.value, path, "nullIndicators")};
}

// Emits one of three shapes, chosen at generation time: a nullable column given a value with an
// indicator branches on it, a nullable column given a value without one just clears its bit, and a
// column that is never NULL stores the member, after a run-time check if the value has an
// indicator.
void TupleLayout::storeColumn(CodeGen& codegen, values::RawValue tuple, uint32_t index, const SqlValue& value) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ColumnEntry& column = columns[index];
   const ir::Type valueType(static_cast<ir::Type::Kind>(SqlValue::getIRKind(column.type)));
   ir::IRFunction function = builder.currentFunction();
   bool mayBeNull = value.nullIndicator.value != ir::IRValue::None;
   if (column.nullIndex != 0) {
      values::RawValue byte = nullBytePtr(codegen, tuple, column);
      // Up to eight columns share this byte, so it is read and written back with only this
      // column's bit changed. The load is emitted before any branch, which lets both arms use it.
      ir::IRValue bits = builder.load(byteType, byte.value, {});
      ir::IRValue mask = builder.constInt8(static_cast<int8_t>(nullMask(column)));
      ir::IRValue cleared = builder.bitAnd(bits, builder.constInt8(static_cast<int8_t>(~nullMask(column))));
      // Even a value that cannot be NULL has to clear the bit, since the tuple may still carry a
      // set one from an earlier value.
      if (!mayBeNull) {
         builder.store(byteType, byte.value, cleared, {});
         if (column.slot >= 0) builder.store(valueType, memberPtr(codegen, tuple, column.slot).value, value.data.value, {});
         return;
      }
      ir::BlockId isNull = values::BasicBlock::inFunction(codegen, "null", function).getId(), notNull = values::BasicBlock::inFunction(codegen, "notNull", function).getId();
      ir::BlockId stored = values::BasicBlock::inFunction(codegen, "stored", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, value.nullIndicator.value}), isNull, notNull);
      codegen.setInsertBlock(isNull);
      // The member keeps its old content here; readers must go by the bit and not by the member.
      builder.store(byteType, byte.value, builder.bitOr(bits, mask), {});
      codegen.br(stored);
      codegen.setInsertBlock(notNull);
      builder.store(byteType, byte.value, cleared, {});
      if (column.slot >= 0) builder.store(valueType, memberPtr(codegen, tuple, column.slot).value, value.data.value, {});
      codegen.br(stored);
      // Both arms meet here, so code the caller emits next runs whether or not the value was NULL.
      codegen.setInsertBlock(stored);
      return;
   }
   // The column has no bit to record a NULL, so a value with an indicator is checked at run time
   // before the member is written.
   if (mayBeNull) {
      ir::BlockId violation = values::BasicBlock::inFunction(codegen, "nullViolation", function).getId(), fine = values::BasicBlock::inFunction(codegen, "notNull", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, value.nullIndicator.value}), violation, fine);
      codegen.setInsertBlock(violation);
      proxy::RuntimeException::CthrowNullException::call(codegen);
      // The call raises an error and does not return, but the block still needs a terminator.
      codegen.unreachable();
      codegen.setInsertBlock(fine);
   }
   if (column.slot >= 0) builder.store(valueType, memberPtr(codegen, tuple, column.slot).value, value.data.value, {});
}

values::RawValue TupleLayout::loadColumnIsNull(CodeGen& codegen, values::RawValue tuple, uint32_t index) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ColumnEntry& column = columns[index];
   // Besides saving the load, this keeps index 0 away from the byte and mask computations, which
   // subtract 1.
   if (column.nullIndex == 0) return {&codegen, builder.constInt1(false)};
   ir::IRValue bits = builder.load(byteType, nullBytePtr(codegen, tuple, column).value, {});
   ir::IRValue bit = builder.bitAnd(bits, builder.constInt8(static_cast<int8_t>(nullMask(column))));
   // The masked bit may sit at any position, for example 0x04, so it is compared with zero to get
   // a 1-bit result.
   return {&codegen, builder.isNotZero(bit, column.name + "_isNull")};
}

SqlValue TupleLayout::loadColumn(CodeGen& codegen, values::RawValue tuple, uint32_t index) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ColumnEntry& column = columns[index];
   SqlValue result;
   result.type = column.type;
   // For a column without a member the data stays empty and only the type and, if nullable, the
   // indicator are set.
   if (column.slot >= 0) {
      const ir::Type valueType(static_cast<ir::Type::Kind>(SqlValue::getIRKind(column.type)));
      // The member is loaded without testing the null bit, so for a NULL the data is whatever the
      // member holds and counts only together with the indicator.
      result.data = {&codegen, builder.load(valueType, memberPtr(codegen, tuple, column.slot).value, {}, column.name)};
   }
   // A column that is never NULL gets no indicator, which storeColumn takes as a value that needs
   // no branch.
   if (column.nullIndex != 0) result.nullIndicator = loadColumnIsNull(codegen, tuple, index);
   return result;
}

}
