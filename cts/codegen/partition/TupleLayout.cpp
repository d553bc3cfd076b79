// Placement of a table's columns in a stored tuple, and the emitted loads and stores of its columns.
#include "cts/codegen/partition/TupleLayout.hpp"

#include "cts/codegen/QueryMemoryProxy.hpp"
#include "cts/infra/Column.hpp"
#include "ir/IRCodegen.hpp"

#include <algorithm>
#include <numeric>

namespace norda::codegen {

namespace {

const ir::Type byteType(ir::Type::Int8);

uint8_t nullMask(const ColumnLayout& column) {
   return static_cast<uint8_t>(1u << ((column.nullBit - 1) % 8));
}

}

uint32_t TupleLayout::getValueWidth(BasicType type) {
   switch (type) {
      case BasicType::Void: return 0;
      case BasicType::Bool: return 1;
      case BasicType::Int16: return 2;
      case BasicType::UInt32:
      case BasicType::Int32: return 4;
      case BasicType::UInt64:
      case BasicType::Int64:
      case BasicType::Double: return 8;
      case BasicType::Varlen:
      case BasicType::Fixed128: return 16;
   }
   return 0;
}

void TupleLayout::place(MemberLayout& member, uint32_t size) {
   member.offset = totalSize;
   member.size = size;
   totalSize += size;
   member.memberIndex = size != 0 ? static_cast<int32_t>(memberCount++) : -1;
}

void TupleLayout::build(std::span<const Column> catalogColumns, std::string tableName) {
   totalSize = 0;
   memberCount = 0;
   columns.assign(catalogColumns.size(), ColumnLayout{});
   std::vector<uint32_t> order(catalogColumns.size());
   std::iota(order.begin(), order.end(), 0u);
   auto alignmentOf = [&](uint32_t c) { return std::max(getValueWidth(catalogColumns[c].type.getBasicType()), 1u); };
   std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return alignmentOf(a) > alignmentOf(b); });
   uint32_t largestAlignment = 1;
   for (uint32_t c : order) {
      ColumnLayout& column = columns[c];
      column.name = catalogColumns[c].name;
      column.type = catalogColumns[c].type;
      place(column, getValueWidth(column.type.getBasicType()));
      largestAlignment = std::max(largestAlignment, alignmentOf(c));
   }
   uint32_t nullable = 0;
   for (ColumnLayout& column : columns)
      if (column.type.isNullable()) column.nullBit = ++nullable;
   nullIndicators.name = "nullIndicators";
   place(nullIndicators, (nullable + 7) / 8);
   padding.name = "padding";
   padding.offset = totalSize;
   padding.size = (largestAlignment - totalSize % largestAlignment) % largestAlignment;
   padding.memberIndex = -1;
   totalSize += padding.size;
   name = std::move(tableName);

   std::vector<ir::Type> members(memberCount);
   for (const ColumnLayout& column : columns)
      if (column.memberIndex >= 0) members[column.memberIndex] = ir::Type(static_cast<ir::Type::Kind>(SqlValue::getIRKind(column.type)));
   if (nullIndicators.memberIndex >= 0) members[nullIndicators.memberIndex] = byteType.arrayOf(nullIndicators.size);
   tupleType = ir::Type::structOf(members, false);
}

values::RawValue TupleLayout::memberPtr(CodeGen& codegen, values::RawValue tuple, int32_t memberIndex) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ir::IRValue path[] = {builder.constInt32(0), builder.constInt32(memberIndex)};
   return {&codegen, builder.gep(tupleType, tuple.value, path)};
}

values::RawValue TupleLayout::nullBytePtr(CodeGen& codegen, values::RawValue tuple, const ColumnLayout& column) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ir::IRValue path[] = {builder.constInt32(0), builder.constInt32(nullIndicators.memberIndex),
                               builder.constInt32(static_cast<int32_t>((column.nullBit - 1) / 8))};
   return {&codegen, builder.gep(tupleType, tuple.value, path, "nullIndicators")};
}

void TupleLayout::storeColumn(CodeGen& codegen, values::RawValue tuple, uint32_t index, const SqlValue& value) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ColumnLayout& column = columns[index];
   const ir::Type valueType(static_cast<ir::Type::Kind>(SqlValue::getIRKind(column.type)));
   ir::IRFunction function = builder.currentFunction();
   bool mayBeNull = value.nullIndicator.value != ir::IRValue::None;
   if (column.nullBit != 0) {
      values::RawValue byte = nullBytePtr(codegen, tuple, column);
      ir::IRValue bits = builder.load(byteType, byte.value, {});
      ir::IRValue mask = builder.constInt8(static_cast<int8_t>(nullMask(column)));
      ir::IRValue cleared = builder.bitAnd(bits, builder.constInt8(static_cast<int8_t>(~nullMask(column))));
      if (!mayBeNull) {
         builder.store(byteType, byte.value, cleared, {});
         if (column.memberIndex >= 0) builder.store(valueType, memberPtr(codegen, tuple, column.memberIndex).value, value.data.value, {});
         return;
      }
      ir::BlockId isNull = builder.createBlock("null", function), notNull = builder.createBlock("notNull", function);
      ir::BlockId stored = builder.createBlock("stored", function);
      builder.condBr(value.nullIndicator.value, isNull, notNull);
      codegen.setInsertBlock(isNull);
      builder.store(byteType, byte.value, builder.bitOr(bits, mask), {});
      builder.br(stored);
      codegen.setInsertBlock(notNull);
      builder.store(byteType, byte.value, cleared, {});
      if (column.memberIndex >= 0) builder.store(valueType, memberPtr(codegen, tuple, column.memberIndex).value, value.data.value, {});
      builder.br(stored);
      codegen.setInsertBlock(stored);
      return;
   }
   if (mayBeNull) {
      ir::BlockId violation = builder.createBlock("nullViolation", function), fine = builder.createBlock("notNull", function);
      builder.condBr(value.nullIndicator.value, violation, fine);
      codegen.setInsertBlock(violation);
      proxy::RuntimeException::CthrowNullException::call(codegen);
      builder.unreachable();
      codegen.setInsertBlock(fine);
   }
   if (column.memberIndex >= 0) builder.store(valueType, memberPtr(codegen, tuple, column.memberIndex).value, value.data.value, {});
}

values::RawValue TupleLayout::loadColumnIsNull(CodeGen& codegen, values::RawValue tuple, uint32_t index) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ColumnLayout& column = columns[index];
   if (column.nullBit == 0) return {&codegen, builder.constInt1(false)};
   ir::IRValue bits = builder.load(byteType, nullBytePtr(codegen, tuple, column).value, {});
   ir::IRValue bit = builder.bitAnd(bits, builder.constInt8(static_cast<int8_t>(nullMask(column))));
   return {&codegen, builder.isNotZero(bit, column.name + "_isNull")};
}

SqlValue TupleLayout::loadColumn(CodeGen& codegen, values::RawValue tuple, uint32_t index) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ColumnLayout& column = columns[index];
   SqlValue result;
   result.type = column.type;
   if (column.memberIndex >= 0) {
      const ir::Type valueType(static_cast<ir::Type::Kind>(SqlValue::getIRKind(column.type)));
      result.data = {&codegen, builder.load(valueType, memberPtr(codegen, tuple, column.memberIndex).value, {}, column.name)};
   }
   if (column.nullBit != 0) result.nullIndicator = loadColumnIsNull(codegen, tuple, index);
   return result;
}

}
