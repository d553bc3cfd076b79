// Reading and writing compact rows in generated code: fixed entries at known offsets, null flags from the
// bitmap, nullable entries after the non-NULL ones before them, string bytes after the row.
#include "cts/codegen/CompactStorage.hpp"

#include "cts/codegen/StringRuntimeProxy.hpp"
#include "cts/codegen/types/CompactLayout.hpp"
#include "ir/IRCodegen.hpp"

#include <algorithm>

namespace norda::codegen {

namespace {

using ir::IRValue;

// The element type is Int8, so the offset counts bytes from the start of the row.
IRValue addressAt(ir::IRCodegen& ir, IRValue row, IRValue offset) {
   IRValue indices[] = {offset};
   return ir.gep(ir::Type(ir::Type::Int8), row, indices);
}

IRValue loadEntry(ir::IRCodegen& ir, const Type& entry, IRValue address) {
   uint8_t kind = SqlValue::getIRKind(entry);
   // A truth value is stored as one byte.
   if (kind == ir::Type::Int1) return ir.isNotZero(ir.load(ir::Type(ir::Type::Int8), address, {}));
   return ir.load(ir::Type(static_cast<ir::Type::Kind>(kind)), address, {});
}

// Mirrors loadEntry: a truth value is widened to a byte holding 0 or 1, and other kinds are stored
// as they are.
void storeEntry(ir::IRCodegen& ir, const Type& entry, IRValue address, IRValue value) {
   uint8_t kind = SqlValue::getIRKind(entry);
   if (kind == ir::Type::Int1) return ir.store(ir::Type(ir::Type::Int8), address, ir.zext(value, ir::Type::Int8), {});
   ir.store(ir::Type(static_cast<ir::Type::Kind>(kind)), address, value, {});
}

IRValue stringLength(CodeGen& codegen, IRValue string) { return values::RuntimeStringValue(&codegen, string).getLength().value; }

}

CompactStorage::CompactStorage(std::span<const Type> columnTypes) : columns(columnTypes.begin(), columnTypes.end()) {
   // From here on a string is laid out as an integer entry, its length, with the column's
   // nullability. Code that needs to know whether a column is a string must ask columns, not
   // entries.
   for (const Type& column : columns) entries.push_back(column.isDynamicString() ? Type(TypeTag::Integer, column.isNullable()) : column);
   for (uint32_t i = 0; i < entries.size(); ++i) order.push_back(i);
   // order holds column numbers sorted by entry position. load and store both walk it, so they
   // agree on where an entry lies.
   std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return precedesInCompactRow(entries[a], a, entries[b], b); });
   // fixedSize is also the offset of the bitmap, as the nullable entries follow the bitmap and are
   // not counted here.
   for (const Type& entry : entries) {
      if (entry.isNullable())
         ++nullableCount;
      else
         fixedSize += getCompactWidth(entry);
   }
}

// The emitted code runs in three passes: null flags, entries, string bytes. Each needs the one
// before, because flags decide where nullable entries lie, and the lengths among the entries
// decide where strings lie.
std::vector<SqlValue> CompactStorage::load(CodeGen& codegen, IRValue row) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   std::vector<SqlValue> values(columns.size());
   std::vector<IRValue> data(columns.size(), IRValue::None);
   // A NULL entry takes no bytes: it is read from zeroes instead, so nothing beyond the row is read.
   IRValue zeroes = ir::IRValue::None;
   if (nullableCount) {
      // One 16-byte zero value serves all NULL entries, since an entry is loaded from its first
      // bytes whatever its kind.
      zeroes = codegen.createAlloca(ir::Type(ir::Type::Data128), "zeroes").value;
      ir.store(ir::Type(ir::Type::Data128), zeroes, ir.constData128(data128_t{0, 0}), {});
   }
   // The bitmap follows column order.
   uint32_t bit = 0;
   for (uint32_t i = 0; i < columns.size(); ++i) {
      values[i].type = columns[i];
      if (!columns[i].isNullable()) continue;
      // Nullable columns alone are numbered. The tenth has bit 9 and is found in the byte at
      // fixedSize + 1, shifted right by 1.
      IRValue byte = ir.load(ir::Type(ir::Type::Int8), addressAt(ir, row, ir.constInt64(fixedSize + bit / 8)), {});
      IRValue flag = ir.bitAnd(ir.lshr(byte, ir.constInt8(static_cast<int8_t>(bit % 8))), ir.constInt8(1));
      values[i].nullIndicator = {&codegen, ir.isNotZero(flag)};
      ++bit;
   }
   uint32_t offset = 0;
   // Rounds the bitmap up to whole bytes: with a fixedSize of 8 and 3 nullable columns it takes (3
   // + 7) / 8 = 1 byte, and the nullable entries start at 9.
   IRValue position = ir.constInt64(fixedSize + (nullableCount + 7) / 8);
   for (uint32_t column : order) {
      const Type& entry = entries[column];
      unsigned width = getCompactWidth(entry);
      // Offsets of non-nullable entries are known while generating, so they become constants.
      // Nullable ones depend on the NULLs before them, so position is a value computed at run
      // time.
      if (!entry.isNullable()) {
         if (width) data[column] = loadEntry(ir, entry, addressAt(ir, row, ir.constInt64(offset)));
         offset += width;
         continue;
      }
      IRValue null = values[column].nullIndicator.value;
      IRValue address = ir.select(null, zeroes, addressAt(ir, row, position));
      // An entry of width 0 is not loaded, and its value stays None.
      if (width) data[column] = loadEntry(ir, entry, address);
      // The select keeps this free of branches: a NULL moves the position by 0, any other value by
      // the entry's width.
      position = ir.add(position, ir.select(null, ir.constInt64(0), ir.constInt64(width)));
   }
   // The string bytes, in column order; a NULL string has length 0 here.
   for (uint32_t i = 0; i < columns.size(); ++i) {
      if (!columns[i].isDynamicString()) {
         values[i].data = {&codegen, data[i]};
         continue;
      }
      ir::IRFunction view = proxy::RuntimeStringView::Cview::object().declare(codegen);
      values::RawValue arguments[] = {{&codegen, addressAt(ir, row, position)}, {&codegen, data[i]}};
      // The view is made from an address in the row and the length. Here data[i] is the length
      // loaded above, not the string.
      values[i].data = codegen.callRuntime(view, arguments);
      position = ir.add(position, ir.zext(data[i], ir::Type::Int64));
   }
   return values;
}

IRValue CompactStorage::isNull(CodeGen& codegen, const SqlValue& value) {
   if (value.nullIndicator.value != IRValue::None) return value.nullIndicator.value;
   return codegen.getIRBuilder().constInt1(false);
}

// Must add up exactly what store writes. For a fixedSize of 4, one nullable string "abc" and a
// length entry of 4 bytes, that is 4 + 1 + 4 + 3 = 12, or 5 if the string is NULL.
IRValue CompactStorage::emitSize(CodeGen& codegen, std::span<const SqlValue> values) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   IRValue size = ir.constInt64(fixedSize + (nullableCount + 7) / 8);
   for (uint32_t i = 0; i < columns.size(); ++i) {
      IRValue null = isNull(codegen, values[i]);
      if (entries[i].isNullable()) size = ir.add(size, ir.select(null, ir.constInt64(0), ir.constInt64(getCompactWidth(entries[i]))));
      if (columns[i].isDynamicString())
         size = ir.add(size, ir.select(null, ir.constInt64(0), ir.zext(stringLength(codegen, values[i].data.value), ir::Type::Int64)));
   }
   return size;
}

// Walks the row as load does: the bitmap, then the entries in order, then the string bytes. Any
// change to the layout has to be made in load, emitSize and store together.
void CompactStorage::store(CodeGen& codegen, IRValue row, std::span<const SqlValue> values) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   std::vector<IRValue> nulls;
   std::vector<IRValue> data;
   for (uint32_t i = 0; i < columns.size(); ++i) {
      nulls.push_back(isNull(codegen, values[i]));
      IRValue value = values[i].data.value;
      // A NULL string takes no bytes: its length is written and counted as 0.
      if (columns[i].isDynamicString()) value = ir.select(nulls[i], ir.constData128(data128_t{0, 0}), value);
      data.push_back(value);
   }
   // The bitmap follows column order.
   uint32_t bit = 0;
   IRValue byte = ir.constInt8(0);
   for (uint32_t i = 0; i < columns.size(); ++i) {
      if (!entries[i].isNullable()) continue;
      IRValue flag = ir.zext(nulls[i], ir::Type::Int8);
      if (bit % 8) flag = ir.shl(flag, ir.constInt8(static_cast<int8_t>(bit % 8)));
      byte = ir.bitOr(byte, flag);
      ++bit;
      // A byte is written when it is full or after the last nullable column. With 10 such columns
      // that happens at bit 8, to offset fixedSize + 0, and at bit 10, to fixedSize + 1.
      if (bit % 8 == 0 || bit == nullableCount) {
         ir.store(ir::Type(ir::Type::Int8), addressAt(ir, row, ir.constInt64(fixedSize + (bit - 1) / 8)), byte, {});
         byte = ir.constInt8(0);
      }
   }
   // A NULL entry is written to scratch instead, so nothing beyond the row is written.
   IRValue scratch = IRValue::None;
   if (nullableCount) scratch = codegen.createAlloca(ir::Type(ir::Type::Data128), "scratch").value;
   uint32_t offset = 0;
   IRValue position = ir.constInt64(fixedSize + (nullableCount + 7) / 8);
   for (uint32_t column : order) {
      const Type& entry = entries[column];
      unsigned width = getCompactWidth(entry);
      IRValue value = columns[column].isDynamicString() ? stringLength(codegen, data[column]) : data[column];
      if (!entry.isNullable()) {
         if (width) storeEntry(ir, entry, addressAt(ir, row, ir.constInt64(offset)), value);
         offset += width;
         continue;
      }
      // The store is emitted unconditionally and only its target is chosen, so no branch is
      // needed. What lands in scratch is not read again.
      IRValue address = ir.select(nulls[column], scratch, addressAt(ir, row, position));
      if (width) storeEntry(ir, entry, address, value);
      position = ir.add(position, ir.select(nulls[column], ir.constInt64(0), ir.constInt64(width)));
   }
   // The string bytes, in column order.
   for (uint32_t i = 0; i < columns.size(); ++i) {
      if (!columns[i].isDynamicString()) continue;
      values::RawValue arguments[] = {{&codegen, addressAt(ir, row, position)}, {&codegen, data[i]}};
      codegen.callRuntime(proxy::StringRuntime::CcopyBytes::object().declare(codegen), arguments);
      // Advances by the same length that was stored in the entry, which is what load later uses to
      // find the next string.
      position = ir.add(position, ir.zext(stringLength(codegen, data[i]), ir::Type::Int64));
   }
}

}
