// Placing the columns of a tuple and emitting their stores and loads.
#include "cts/codegen/layout/KeyValueLayout.hpp"

#include "ir/IRCodegen.hpp"

#include <algorithm>
#include <numeric>

namespace norda::codegen {

namespace {

// Lays out a tuple as an unpacked struct with one member per column and, if there are nullable
// columns, a byte array of null bits as the last member. Columns are added first, then
// computeLayout assigns members and bits, and only then can the emitting methods be used. Writing
// has two ways: clearNullBits followed by storeColumn for each column, or storeColumnWithNullBit,
// which needs no clearing. The null bits are found through the last member, so nothing may be
// placed behind them.
ir::Type memberTypeOf(const Type& type) { return ir::Type(static_cast<ir::Type::Kind>(SqlValue::getIRKind(type))); }

}

// The returned index names the column in the other methods. It has no placement until
// computeLayout runs again.
uint32_t KeyValueLayout::addColumn(const Type& type) {
   columns.push_back(type);
   return static_cast<uint32_t>(columns.size() - 1);
}

void KeyValueLayout::computeLayout() {
   std::vector<uint32_t> order(columns.size());
   std::iota(order.begin(), order.end(), 0u);
   // Wide members go first, which keeps padding between members down, and the stable sort leaves
   // equal widths in the order they were added: columns of 4, 8 and 4 bytes become members 1, 0
   // and 2.
   std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return memberTypeOf(columns[a]).getSizeAndAlignment().size > memberTypeOf(columns[b]).getSizeAndAlignment().size;
   });
   placements.assign(columns.size(), Placement{});
   std::vector<ir::Type> members;
   int32_t nullable = 0;
   // Null bits are numbered in column order, independent of the sorting: if columns 0 and 2 are
   // nullable, they have bits 0 and 1 wherever their members lie.
   for (uint32_t column = 0; column < columns.size(); ++column)
      if (columns[column].isNullable()) placements[column].nullBit = nullable++;
   for (uint32_t column : order) {
      placements[column].member = static_cast<uint32_t>(members.size());
      members.push_back(memberTypeOf(columns[column]));
   }
   nullBytes = static_cast<uint32_t>((nullable + 7) / 8);
   if (nullBytes) members.push_back(ir::Type(ir::Type::Int8).arrayOf(nullBytes));
   tupleType = ir::Type::structOf(members, false);
   // This is the end of the last member, before padding at the end of the struct. An 8-byte
   // column, a nullable 4-byte one and one null byte end at 13, while alignment to 8 makes the
   // struct 16 bytes long.
   storedEnd = members.empty() ? 0 : tupleType.getMemberOffset(static_cast<uint32_t>(members.size() - 1)) + members.back().getSizeAndAlignment().size;
}

// Must run before the first storeColumn on fresh memory, because that method can set bits but not
// clear them.
void KeyValueLayout::clearNullBits(CodeGen& codegen, ir::IRValue tuple) const {
   if (!nullBytes) return;
   const values::RTPtr bits = values::RTPtr{&codegen, tuple, tupleType}.getFieldPtr(static_cast<uint32_t>(tupleType.getMembers().size() - 1), "nullBits");
   codegen.memset(bits.getRawValue(), values::UInt8::constant(codegen, 0), values::UInt64::constant(codegen, nullBytes), 1);
}

// The column must be nullable, as a bit of -1 has no byte. Bit 10 gives byte 1 and mask 4.
std::pair<ir::IRValue, ir::IRValue> KeyValueLayout::nullBitOf(CodeGen& codegen, ir::IRValue tuple, uint32_t column) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   int32_t bit = placements[column].nullBit;
   const ir::IRValue path[] = {builder.constInt32(0), builder.constInt32(static_cast<int32_t>(tupleType.getMembers().size() - 1)),
                               builder.constInt32(bit / 8)};
   return {builder.gep(tupleType, tuple, path, "nullByte"), builder.constInt8(static_cast<int8_t>(1u << (bit % 8)))};
}

void KeyValueLayout::storeColumn(CodeGen& codegen, ir::IRValue tuple, uint32_t column, const SqlValue& value) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ir::IRValue path[] = {builder.constInt32(0), builder.constInt32(static_cast<int32_t>(placements[column].member))};
   builder.store(tupleType, tuple, value.data.value, path);
   // A value without an indicator leaves the bit as it was, which means not NULL only if the bits
   // were cleared before.
   if (placements[column].nullBit < 0 || value.nullIndicator.value == ir::IRValue::None) return;
   auto [address, mask] = nullBitOf(codegen, tuple, column);
   const ir::Type byte(ir::Type::Int8);
   const ir::IRValue here[] = {builder.constInt64(0)};
   ir::IRValue old = builder.load(byte, address, here, "nullByte");
   // The bit is joined to the old byte, because up to seven other columns keep theirs in it.
   ir::IRValue set = builder.select(value.nullIndicator.value, mask, builder.constInt8(0));
   builder.store(byte, address, builder.bitOr(old, set), here);
}

void KeyValueLayout::storeColumnWithNullBit(CodeGen& codegen, ir::IRValue tuple, uint32_t column, const SqlValue& value) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ir::IRValue path[] = {builder.constInt32(0), builder.constInt32(static_cast<int32_t>(placements[column].member))};
   // A value may come without data, such as a bare NULL; the member then receives an undefined
   // value of the column's type.
   ir::IRValue data = value.data.value != ir::IRValue::None ? value.data.value : SqlValue::makeUndefined(codegen, columns[column]).value;
   builder.store(tupleType, tuple, data, path);
   if (placements[column].nullBit < 0) return;
   auto [address, mask] = nullBitOf(codegen, tuple, column);
   const ir::Type byte(ir::Type::Int8);
   const ir::IRValue here[] = {builder.constInt64(0)};
   ir::IRValue old = builder.load(byte, address, here, "nullByte");
   // The column's own bit is cleared first, so a tuple can be overwritten in place: a column that
   // was NULL and now is not loses its bit, and its neighbours keep theirs.
   ir::IRValue cleared = builder.bitAnd(old, builder.bitNot(mask));
   if (value.nullIndicator.value == ir::IRValue::None) {
      builder.store(byte, address, cleared, here);
      return;
   }
   builder.store(byte, address, builder.bitOr(cleared, builder.select(value.nullIndicator.value, mask, builder.constInt8(0))), here);
}

// Clears the bytes from storedEnd to the end of the tuple, which the column stores do not write.
// With an end of 13 and a size of 16 these are 3 bytes.
void KeyValueLayout::zeroGap(CodeGen& codegen, ir::IRValue tuple) const {
   uint64_t size = getTupleSize();
   if (storedEnd >= size) return;
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ir::IRValue at[] = {builder.constInt64(static_cast<int64_t>(storedEnd))};
   ir::IRValue gap = builder.gep(ir::Type(ir::Type::Int8), tuple, at, "gap");
   codegen.memset({&codegen, gap}, values::UInt8::constant(codegen, 0), values::UInt64::constant(codegen, size - storedEnd), 1);
}

// The member is loaded even when the column is NULL, so its data means something only where the
// null indicator is false.
SqlValue KeyValueLayout::loadColumn(CodeGen& codegen, ir::IRValue tuple, uint32_t column) const {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const ir::IRValue path[] = {builder.constInt32(0), builder.constInt32(static_cast<int32_t>(placements[column].member))};
   SqlValue result{{&codegen, builder.load(tupleType, tuple, path, "column")}, {}, columns[column]};
   if (placements[column].nullBit >= 0) {
      auto [address, mask] = nullBitOf(codegen, tuple, column);
      const ir::IRValue here[] = {builder.constInt64(0)};
      ir::IRValue byte = builder.load(ir::Type(ir::Type::Int8), address, here, "nullByte");
      // The masked byte is compared with zero since the bit can be at any position: for bit 2 a
      // NULL shows as 4, not as 1.
      result.nullIndicator = {&codegen, builder.isNotZero(builder.bitAnd(byte, mask), "isNull")};
   }
   return result;
}

}
