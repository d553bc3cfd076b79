// Reading and writing compact tuples in generated code: fixed entries in a packed struct, null flags from the
// bitmap, nullable entries after the non-NULL ones before them, the bytes of long strings (of a layout: of every
// string) behind the entries.
#include "cts/codegen/layout/CompactStorage.hpp"

#include "cts/codegen/builder/StringRuntimeProxy.hpp"
#include "rts/types/CompactLayout.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/types/RuntimeString.hpp"

#include <algorithm>
#include <array>

namespace norda::codegen {

namespace {

using ir::IRValue;

// Emits the instructions that place, read and write one tuple, working from facts the constructor
// settles once: the order of the entries, the bitmap bit of each nullable one and the packed
// struct of the others. Offsets of nullable entries are running sums emitted as code; placesOf,
// for writing, and StoredTuple::offsetOf, for reading, must form the same sum, or values are read
// from the wrong bytes. A caller emits the size first, provides that many bytes and then stores
// the same values. CompactStorageLayout puts a CompactStorage holding string lengths in front and
// appends the string bytes at the offset where that one ends.
IRValue addressAt(ir::IRCodegen& ir, IRValue row, IRValue offset) {
   IRValue indices[] = {offset};
   return ir.gep(ir::Type(ir::Type::Int8), row, indices);
}

// A string entry is its 16-byte value.
unsigned widthOf(const Type& entry) { return entry.isDynamicString() ? sizeof(RuntimeString) : getCompactWidth(entry); }

// A truth value is stored as one byte.
ir::Type storedTypeOf(const Type& entry) {
   uint8_t kind = SqlValue::getIRKind(entry);
   return ir::Type(kind == ir::Type::Int1 ? ir::Type::Int8 : static_cast<ir::Type::Kind>(kind));
}

// Reads the entry addressed by the type and index path from the base.
IRValue loadEntry(ir::IRCodegen& ir, const Type& entry, const ir::Type& type, IRValue base, std::span<const IRValue> path) {
   IRValue value = ir.load(type, base, path);
   // A truth value was loaded as its byte, so it is turned back into an Int1 here.
   return SqlValue::getIRKind(entry) == ir::Type::Int1 ? ir.isNotZero(value) : value;
}

void storeEntry(ir::IRCodegen& ir, const Type& entry, const ir::Type& type, IRValue base, std::span<const IRValue> path, IRValue value) {
   // The stored type of a truth value is Int8, so the Int1 is widened to match the store.
   if (SqlValue::getIRKind(entry) == ir::Type::Int1) value = ir.zext(value, ir::Type::Int8);
   ir.store(type, base, value, path);
}

// The path of a member of the fixed part.
std::array<IRValue, 2> memberPath(ir::IRCodegen& ir, int32_t member) { return {ir.constInt32(0), ir.constInt32(member)}; }

// The value's null indicator, constant false without one.
IRValue isNull(CodeGen& codegen, const SqlValue& value) {
   if (value.nullIndicator.value != IRValue::None) return value.nullIndicator.value;
   return codegen.getIRBuilder().constInt1(false);
}

// The string as it is stored: the empty string for a NULL one.
IRValue storedString(ir::IRCodegen& ir, IRValue null, IRValue string) { return ir.select(null, ir.constData128(data128_t{0, 0}), string); }

// Whether the string of the header word keeps its bytes out of line, behind the tuple.
IRValue isLongHeader(ir::IRCodegen& ir, IRValue header) {
   // The low 32 bits of the header word are the length, compared unsigned: 12 bytes stay inline,
   // 13 go behind the tuple.
   return ir.ugt(ir.trunc(header, ir::Type::Int32), ir.constInt32(RuntimeString::maxInlineLength));
}
IRValue isLong(ir::IRCodegen& ir, IRValue string) { return isLongHeader(ir, ir.extractD128(string, 0)); }

// The bytes (int64) a stored string takes behind the tuple.
IRValue bytesBehind(CodeGen& codegen, IRValue string) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   IRValue length = ir.zext(values::RuntimeStringValue(&codegen, string).getLength().value, ir::Type::Int64);
   // A 5-byte string adds 0 and a 20-byte string adds 20. The select avoids a branch, so callers
   // can go on emitting in the same block.
   return ir.select(isLong(ir, string), length, ir.constInt64(0));
}

IRValue stringLength(CodeGen& codegen, IRValue string) { return values::RuntimeStringValue(&codegen, string).getLength().value; }

}

CompactStorage::CompactStorage(std::span<const Type> entryTypes) : entries(entryTypes.begin(), entryTypes.end()) {
   for (uint32_t i = 0; i < entries.size(); ++i) order.push_back(i);
   // The entry numbers take part in the comparison, since std::sort by itself does not keep equal
   // elements in their order.
   std::sort(order.begin(), order.end(),
             [&](uint32_t a, uint32_t b) { return precedesInCompactRow(entries[a], widthOf(entries[a]), a, entries[b], widthOf(entries[b]), b); });
   for (const Type& entry : entries) {
      // The count is taken before it grows: with the first and third of three entries nullable,
      // the bits are 0, 1 and 1. The one of the middle entry is not used, since readers of bitOf
      // test isNullable first.
      bitOf.push_back(nullableCount);
      if (entry.isNullable())
         ++nullableCount;
      else
         fixedSize += widthOf(entry);
   }
   std::vector<ir::Type> members;
   memberOf.assign(entries.size(), -1);
   for (uint32_t entry : order)
      if (!entries[entry].isNullable() && widthOf(entries[entry])) {
         // An entry without bytes gets no member and keeps -1, which read and store take as
         // nothing to access.
         memberOf[entry] = static_cast<int32_t>(members.size());
         members.push_back(storedTypeOf(entries[entry]));
      }
   if (!members.empty()) fixedType = ir::Type::structOf(members, true);
   // The start of the bitmap is summed from widthOf, while read and store go through the struct's
   // members. If the two disagreed, the bitmap would overlap the fixed part or leave a hole behind
   // it.
   if (fixedType.getSizeAndAlignment().size != fixedSize) RuntimeException::throwAssertionFailed("a compact tuple's fixed part is not its members");
}

// Walks the order and adds up the widths of the non-nullable entries until it meets the one asked
// for. No code is emitted: the answer holds for each tuple of this storage.
std::optional<CompactStorage::FixedPlace> CompactStorage::fixedPlaceOf(uint32_t entry) const {
   if (entries[entry].isDynamicString() || !widthOf(entries[entry])) return std::nullopt;
   uint32_t offset = 0;
   bool nullableBefore = false;
   for (uint32_t other : order) {
      if (entries[other].isNullable()) {
         if (other == entry && !nullableBefore) {
            const uint32_t bit = bitOf[entry];
            // With a fixed part of 12 bytes and 9 nullable entries the bitmap takes bytes 12 and
            // 13, so this entry lies at 14. If its bit is 8, its flag is in byte 13 under mask 1:
            // bits follow entry order, so the first nullable entry in place need not have bit 0.
            return FixedPlace{fixedSize + (nullableCount + 7) / 8, fixedSize + bit / 8, static_cast<uint8_t>(1u << (bit % 8))};
         }
         nullableBefore = true;
         continue;
      }
      if (other == entry) return FixedPlace{offset};
      offset += widthOf(entries[other]);
   }
   return std::nullopt;
}

// Offsets of non-nullable entries become constants, those of nullable ones a chain of selects and
// adds. The null flags are indexed by entry, not by place.
CompactStorage::Places CompactStorage::placesOf(CodeGen& codegen, std::span<const IRValue> nulls) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   Places places;
   places.offsets.assign(entries.size(), IRValue::None);
   uint32_t offset = 0;
   IRValue position = ir.constInt64(fixedSize + (nullableCount + 7) / 8);
   for (uint32_t entry : order) {
      unsigned width = widthOf(entries[entry]);
      if (!entries[entry].isNullable()) {
         places.offsets[entry] = ir.constInt64(offset);
         offset += width;
         continue;
      }
      places.offsets[entry] = position;
      // A NULL entry gets the offset of the one that follows it. With 13 bytes of fixed part and
      // bitmap and nullable entries of 8 and 4 bytes, a NULL in the first puts both at 13 and the
      // end at 17; without NULLs they lie at 13 and 21 and end at 25.
      position = ir.add(position, ir.select(nulls[entry], ir.constInt64(0), ir.constInt64(width)));
   }
   places.end = position;
   return places;
}

std::vector<SqlValue> CompactStorage::load(CodeGen& codegen, IRValue row) const {
   std::vector<SqlValue> values = loadStored(codegen, row);
   for (SqlValue& value : values)
      if (value.type.isDynamicString()) value.data = {&codegen, resolveString(codegen, row, value.data.value)};
   return values;
}

// Turns the offset of a long string into an address by adding the tuple's own: a tuple at 1000
// with offset 41 gives 1041. The result points into the tuple, so it holds only while the tuple
// stays where it is.
IRValue CompactStorage::resolveString(CodeGen& codegen, IRValue row, IRValue stored) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // A long string's second word is the offset of its bytes in the tuple.
   IRValue header = ir.extractD128(stored, 0), body = ir.extractD128(stored, 1);
   // The second word of a short string is part of its text, so it must pass through unchanged.
   return ir.constructD128(header, ir.select(isLongHeader(ir, header), ir.add(ir.ptr2int(row), body), body));
}

std::vector<SqlValue> CompactStorage::loadStored(CodeGen& codegen, IRValue row) const {
   StoredTuple tuple(*this, codegen, row);
   std::vector<SqlValue> values;
   for (uint32_t i = 0; i < entries.size(); ++i) values.push_back(tuple.read(i));
   return values;
}

CompactStorage::StoredTuple::StoredTuple(const CompactStorage& storage, CodeGen& codegen, IRValue row)
   : storage(storage), codegen(codegen), row(row), nulls(storage.entries.size(), IRValue::None), offsets(storage.entries.size(), IRValue::None),
     bitmap((storage.nullableCount + 7) / 8, IRValue::None) {}

// Loads each bitmap byte once and keeps the tested flag, so entries that share a byte share its
// load. Bit 10 is found in byte 1 after a shift by 2.
IRValue CompactStorage::StoredTuple::isNull(uint32_t entry) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   if (!storage.entries[entry].isNullable()) return ir.constInt1(false);
   if (nulls[entry] != IRValue::None) return nulls[entry];
   uint32_t bit = storage.bitOf[entry];
   if (bitmap[bit / 8] == IRValue::None) bitmap[bit / 8] = ir.load(ir::Type(ir::Type::Int8), addressAt(ir, row, ir.constInt64(storage.fixedSize + bit / 8)), {});
   IRValue flag = ir.bitAnd(ir.lshr(bitmap[bit / 8], ir.constInt8(static_cast<int8_t>(bit % 8))), ir.constInt8(1));
   return nulls[entry] = ir.isNotZero(flag);
}

// The entry must be nullable: the loop fills in only places of nullable entries, so for another
// one it would run past the end of the order. It stops at the entry asked for and resumes there
// next time, and it emits the null tests of the nullable entries it passes.
IRValue CompactStorage::StoredTuple::offsetOf(uint32_t entry) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // The nullable entries follow the fixed part and the bitmap in order, each taking no bytes when NULL.
   if (position == IRValue::None) position = ir.constInt64(storage.fixedSize + (storage.nullableCount + 7) / 8);
   while (offsets[entry] == IRValue::None) {
      uint32_t next = storage.order[placed++];
      // The bytes of non-nullable entries are already in fixedSize, the start of the sum.
      if (!storage.entries[next].isNullable()) continue;
      offsets[next] = position;
      position = ir.add(position, ir.select(isNull(next), ir.constInt64(0), ir.constInt64(widthOf(storage.entries[next]))));
   }
   return offsets[entry];
}

// Non-nullable entries are read through the packed struct and need neither the bitmap nor a
// running offset. An entry without bytes yields a value without data, though a nullable one still
// gets its null indicator.
SqlValue CompactStorage::StoredTuple::read(uint32_t entry) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const Type& type = storage.entries[entry];
   SqlValue value;
   value.type = type;
   if (!type.isNullable()) {
      if (storage.memberOf[entry] >= 0) value.data = {&codegen, loadEntry(ir, type, storage.fixedType, row, memberPath(ir, storage.memberOf[entry]))};
      return value;
   }
   IRValue null = isNull(entry);
   value.nullIndicator = {&codegen, null};
   if (!widthOf(type)) return value;
   // A NULL entry takes no bytes: it is read from zeroes instead, so nothing beyond the tuple is read.
   if (zeroes == IRValue::None) {
      zeroes = codegen.createAlloca(ir::Type(ir::Type::Data128), "zeroes").value;
      ir.store(ir::Type(ir::Type::Data128), zeroes, ir.constData128(data128_t{0, 0}), {});
   }
   // The load runs whether or not the entry is NULL, and only its address is chosen. A NULL string
   // therefore reads as the empty string and a NULL length as 0, which CompactStorageLayout::load
   // builds on.
   IRValue address = ir.select(null, zeroes, addressAt(ir, row, offsetOf(entry)));
   value.data = {&codegen, loadEntry(ir, type, storedTypeOf(type), address, {})};
   return value;
}

// With a 4-byte non-nullable entry and one nullable string, a string of 20 bytes gives 4 + 1 + 16
// + 20 = 41, one of 5 bytes gives 21 and a NULL gives 5.
IRValue CompactStorage::emitSize(CodeGen& codegen, std::span<const SqlValue> values) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   std::vector<IRValue> nulls;
   for (const SqlValue& value : values) nulls.push_back(isNull(codegen, value));
   IRValue size = placesOf(codegen, nulls).end;
   for (uint32_t i = 0; i < entries.size(); ++i)
      if (entries[i].isDynamicString()) size = ir.add(size, bytesBehind(codegen, storedString(ir, nulls[i], values[i].data.value)));
   return size;
}

// Writes the bitmap, then the bytes of long strings, then the entries. The strings come before the
// entries because copying them settles the offsets that their entries hold.
void CompactStorage::store(CodeGen& codegen, IRValue row, std::span<const SqlValue> values) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   std::vector<IRValue> nulls, data;
   for (uint32_t i = 0; i < entries.size(); ++i) {
      nulls.push_back(isNull(codegen, values[i]));
      data.push_back(entries[i].isDynamicString() ? storedString(ir, nulls[i], values[i].data.value) : values[i].data.value);
   }
   // The bitmap follows entry order.
   uint32_t bit = 0;
   IRValue byte = ir.constInt8(0);
   for (uint32_t i = 0; i < entries.size(); ++i) {
      if (!entries[i].isNullable()) continue;
      IRValue flag = ir.zext(nulls[i], ir::Type::Int8);
      if (bit % 8) flag = ir.shl(flag, ir.constInt8(static_cast<int8_t>(bit % 8)));
      byte = ir.bitOr(byte, flag);
      ++bit;
      // A byte is written when it is full or the last flag is in. As the bit was already counted
      // up, its byte is (bit - 1) / 8: ten flags are written at 8 into byte 0 and at 10 into byte
      // 1.
      if (bit % 8 == 0 || bit == nullableCount) {
         ir.store(ir::Type(ir::Type::Int8), addressAt(ir, row, ir.constInt64(fixedSize + (bit - 1) / 8)), byte, {});
         byte = ir.constInt8(0);
      }
   }
   Places places = placesOf(codegen, nulls);
   // The bytes of long strings, in entry order; the entry keeps their offset in the tuple.
   IRValue position = places.end;
   for (uint32_t i = 0; i < entries.size(); ++i) {
      if (!entries[i].isDynamicString()) continue;
      IRValue header = ir.extractD128(data[i], 0), body = ir.extractD128(data[i], 1);
      IRValue outOfLine = isLongHeader(ir, header), target = addressAt(ir, row, position);
      // The second word is a pointer only for a long string. For a short one the source becomes
      // the target itself and the length is 0, so text is not taken for an address.
      IRValue source = ir.select(outOfLine, values::RuntimeStringValue::bodyPointer(values::UInt64{&codegen, body}).value, target);
      IRValue bytes = bytesBehind(codegen, data[i]);
      codegen.memcpy({&codegen, target}, {&codegen, source}, {&codegen, bytes}, 1);
      // If the entries end at 37 and two long strings have 20 and 30 bytes, their entries hold 37
      // and 57 and the tuple ends at 87. Short strings keep their text and do not move the
      // position.
      data[i] = ir.constructD128(header, ir.select(outOfLine, position, body));
      position = ir.add(position, bytes);
   }
   // A NULL entry is written to scratch instead, so nothing beyond the tuple is written.
   IRValue scratch = IRValue::None;
   if (nullableCount) scratch = codegen.createAlloca(ir::Type(ir::Type::Data128), "scratch").value;
   for (uint32_t entry : order) {
      const Type& type = entries[entry];
      if (!type.isNullable()) {
         if (memberOf[entry] >= 0) storeEntry(ir, type, fixedType, row, memberPath(ir, memberOf[entry]), data[entry]);
         continue;
      }
      // The offset of a NULL entry is also that of the next entry or of the first string bytes, so
      // writing there would overwrite them.
      IRValue address = ir.select(nulls[entry], scratch, addressAt(ir, row, places.offsets[entry]));
      if (widthOf(type)) storeEntry(ir, type, storedTypeOf(type), address, {}, data[entry]);
   }
}

CompactStorageLayout::CompactStorageLayout(std::span<const Type> columnTypes)
   : columns(columnTypes.begin(), columnTypes.end()), entries([&] {
        std::vector<Type> types;
        // The length entry keeps the nullability of its column, so a NULL string costs one bit and
        // no entry bytes.
        for (const Type& column : columnTypes) types.push_back(column.isDynamicString() ? Type(TypeTag::Integer, column.isNullable()) : column);
        return types;
     }()) {}

std::vector<SqlValue> CompactStorageLayout::entryValuesOf(CodeGen& codegen, std::span<const SqlValue> values) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   std::vector<SqlValue> converted(values.begin(), values.end());
   for (uint32_t i = 0; i < columns.size(); ++i) {
      if (!columns[i].isDynamicString()) continue;
      converted[i].type = Type(TypeTag::Integer, columns[i].isNullable());
      // The length is taken after a NULL was replaced by the empty string, so it is 0 then.
      // emitSize and store add the lengths without testing for NULL and depend on this.
      converted[i].data = {&codegen, stringLength(codegen, storedString(ir, isNull(codegen, values[i]), values[i].data.value))};
   }
   return converted;
}

std::vector<SqlValue> CompactStorageLayout::load(CodeGen& codegen, IRValue row) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   std::vector<SqlValue> values = entries.load(codegen, row);
   // The entries include no strings, as each was replaced by an integer, so this size is just the
   // end of the entries and the start of the string bytes.
   IRValue position = entries.emitSize(codegen, values);
   // The string bytes, in column order; a NULL string has length 0 here.
   for (uint32_t i = 0; i < columns.size(); ++i) {
      if (!columns[i].isDynamicString()) continue;
      // The length is kept aside because the string takes its place in the same value below, and
      // the position still has to advance by it.
      IRValue length = values[i].data.value;
      ir::IRFunction view = proxy::RuntimeStringView::Cview::object().declare(codegen);
      values::RawValue arguments[] = {{&codegen, addressAt(ir, row, position)}, {&codegen, length}};
      values[i].type = columns[i];
      values[i].data = codegen.callRuntime(view, arguments);
      position = ir.add(position, ir.zext(length, ir::Type::Int64));
   }
   return values;
}

// Each string counts in full here, short ones too: if the entries end at 9 and the strings have 3
// and 20 bytes, the row takes 32.
IRValue CompactStorageLayout::emitSize(CodeGen& codegen, std::span<const SqlValue> values) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   std::vector<SqlValue> converted = entryValuesOf(codegen, values);
   IRValue size = entries.emitSize(codegen, converted);
   for (uint32_t i = 0; i < columns.size(); ++i)
      if (columns[i].isDynamicString()) size = ir.add(size, ir.zext(converted[i].data.value, ir::Type::Int64));
   return size;
}

void CompactStorageLayout::store(CodeGen& codegen, IRValue row, std::span<const SqlValue> values) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   std::vector<SqlValue> converted = entryValuesOf(codegen, values);
   entries.store(codegen, row, converted);
   // This is the start that load computes from the entries it reads back. Both must also go
   // through the columns in the same order, as the row holds only lengths and no offsets.
   IRValue position = entries.emitSize(codegen, converted);
   // The string bytes, in column order.
   for (uint32_t i = 0; i < columns.size(); ++i) {
      if (!columns[i].isDynamicString()) continue;
      values::RawValue arguments[] = {{&codegen, addressAt(ir, row, position)}, {&codegen, storedString(ir, isNull(codegen, values[i]), values[i].data.value)}};
      codegen.callRuntime(proxy::StringRuntime::CcopyBytes::object().declare(codegen), arguments);
      position = ir.add(position, ir.zext(converted[i].data.value, ir::Type::Int64));
   }
}

}
