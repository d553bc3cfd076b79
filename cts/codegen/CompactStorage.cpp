// Reading compact rows in generated code: fixed entries at known offsets, null flags from the
// bitmap, nullable entries after the non-NULL ones before them, string bytes after the row.
#include "cts/codegen/CompactStorage.hpp"

#include "cts/codegen/StringRuntimeProxy.hpp"
#include "cts/codegen/types/CompactLayout.hpp"
#include "ir/IRCodegen.hpp"

#include <algorithm>

namespace norda::codegen {

namespace {

using ir::IRValue;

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

}

CompactStorage::CompactStorage(std::span<const Type> columnTypes) : columns(columnTypes.begin(), columnTypes.end()) {
   for (const Type& column : columns) entries.push_back(column.isDynamicString() ? Type(TypeTag::Integer, column.isNullable()) : column);
   for (uint32_t i = 0; i < entries.size(); ++i) order.push_back(i);
   std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return precedesInCompactRow(entries[a], a, entries[b], b); });
   for (const Type& entry : entries) {
      if (entry.isNullable())
         ++nullableCount;
      else
         fixedSize += getCompactWidth(entry);
   }
}

std::vector<SqlValue> CompactStorage::load(CodeGen& codegen, IRValue row) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   std::vector<SqlValue> values(columns.size());
   std::vector<IRValue> data(columns.size(), IRValue::None);
   // A NULL entry takes no bytes: it is read from zeroes instead, so nothing beyond the row is read.
   IRValue zeroes = ir::IRValue::None;
   if (nullableCount) {
      zeroes = ir.createAlloca(ir::Type(ir::Type::Data128), "zeroes");
      ir.store(ir::Type(ir::Type::Data128), zeroes, ir.constData128(data128_t{0, 0}), {});
   }
   // The bitmap follows column order.
   uint32_t bit = 0;
   for (uint32_t i = 0; i < columns.size(); ++i) {
      values[i].type = columns[i];
      if (!columns[i].isNullable()) continue;
      IRValue byte = ir.load(ir::Type(ir::Type::Int8), addressAt(ir, row, ir.constInt64(fixedSize + bit / 8)), {});
      IRValue flag = ir.bitAnd(ir.lshr(byte, ir.constInt8(static_cast<int8_t>(bit % 8))), ir.constInt8(1));
      values[i].nullIndicator = {&codegen, ir.isNotZero(flag)};
      ++bit;
   }
   uint32_t offset = 0;
   IRValue position = ir.constInt64(fixedSize + (nullableCount + 7) / 8);
   for (uint32_t column : order) {
      const Type& entry = entries[column];
      unsigned width = getCompactWidth(entry);
      if (!entry.isNullable()) {
         if (width) data[column] = loadEntry(ir, entry, addressAt(ir, row, ir.constInt64(offset)));
         offset += width;
         continue;
      }
      IRValue null = values[column].nullIndicator.value;
      IRValue address = ir.select(null, zeroes, addressAt(ir, row, position));
      if (width) data[column] = loadEntry(ir, entry, address);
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
      values[i].data = codegen.callRuntime(view, arguments);
      position = ir.add(position, ir.zext(data[i], ir::Type::Int64));
   }
   return values;
}

}
