// The compact tuple storage of generated code: the layout of stored tuples and the code that reads and writes them.
// CompactStorage keeps a string as its 16-byte value, so that reading it back needs no call: up to 12 bytes inline,
// a longer string's bytes behind the tuple with the value's second word holding their offset in the tuple, so a tuple
// copied whole (spooled, moved between buffers) stays valid. CompactStorageLayout keeps a string as its length
// with its bytes behind the tuple, the self-contained form of a table's insert tuples and of the compile-time row
// images of constant tables.
#pragma once

#include "cts/codegen/builder/SqlValue.hpp"

#include <optional>
#include <span>
#include <vector>

namespace norda::codegen {

class CompactStorage {
   public:
   explicit CompactStorage(std::span<const Type> entries);

   // The entries in the order of their places in a tuple.
   const std::vector<uint32_t>& getOrder() const { return order; }
   // The bytes of the entries of non-nullable types.
   uint32_t getFixedSize() const { return fixedSize; }
   // Where every tuple holds an entry of a fixed-size type: its offset, and for a nullable entry the byte and mask of
   // its NULL flag (mask 0 for an entry that is not nullable).
   struct FixedPlace {
      uint32_t offset;
      uint32_t nullByte = 0;
      uint8_t nullMask = 0;
   };
   // The place of an entry that is not nullable (the fixed part comes first) or of the first nullable entry (right
   // behind the bitmap); none for an entry whose place depends on the tuple's NULLs or that has no bytes.
   std::optional<FixedPlace> fixedPlaceOf(uint32_t entry) const;

   // Emits the reading of every entry of the tuple at the pointer; the values are in entry order.
   std::vector<SqlValue> load(CodeGen& codegen, ir::IRValue row) const;
   // The same with the strings as the tuple holds them: a long string's second word is the offset of its bytes in
   // the tuple, for an order that resolves them only where their inline bytes do not decide (StoredStrings).
   std::vector<SqlValue> loadStored(CodeGen& codegen, ir::IRValue row) const;
   // The entries of one tuple as loadStored gives them, each read where it is first asked for, so that a comparison
   // reads an entry only where the earlier ones tie. A read reuses the null flags and places earlier reads emitted:
   // it must be emitted where those dominate.
   class StoredTuple {
      public:
      StoredTuple(const CompactStorage& storage, CodeGen& codegen, ir::IRValue row);
      SqlValue read(uint32_t entry);

      private:
      ir::IRValue isNull(uint32_t entry);
      ir::IRValue offsetOf(uint32_t entry);

      const CompactStorage& storage;
      CodeGen& codegen;
      ir::IRValue row;
      // Per entry and per byte of the bitmap: what was read, none before.
      std::vector<ir::IRValue> nulls, offsets, bitmap;
      // The places of the nullable entries are known up to this position of the order, where the next one lies.
      uint32_t placed = 0;
      ir::IRValue position = ir::IRValue::None;
      ir::IRValue zeroes = ir::IRValue::None;
   };
   // The run-time value (Data128) of a string, array or record that loadStored read from the tuple at the pointer.
   static ir::IRValue resolveString(CodeGen& codegen, ir::IRValue row, ir::IRValue stored);
   // Emits the byte size (int64) of the tuple of the values, in entry order: the fixed entries, the null bits, the
   // entries of the nullable types that are not NULL and the bytes of the long strings.
   ir::IRValue emitSize(CodeGen& codegen, std::span<const SqlValue> values) const;
   // Emits the writing of the values, in entry order, into the tuple at the pointer, which has the bytes emitSize
   // gives. A NULL in an entry that is not nullable is the caller's to refuse.
   void store(CodeGen& codegen, ir::IRValue row, std::span<const SqlValue> values) const;

   private:
   // Where the entries lie in a tuple of these values: each entry's offset (int64), then the end of the entries.
   struct Places {
      std::vector<ir::IRValue> offsets;
      ir::IRValue end;
   };
   Places placesOf(CodeGen& codegen, std::span<const ir::IRValue> nulls) const;

   std::vector<Type> entries;
   std::vector<uint32_t> order;
   // The bit of each nullable entry in the bitmap, which follows entry order.
   std::vector<uint32_t> bitOf;
   uint32_t fixedSize = 0;
   uint32_t nullableCount = 0;
   // The entries of non-nullable types as the members of a packed struct, in tuple order, so that each is read and
   // written by one addressed access; a truth value is its byte. The member of each entry, -1 for none.
   ir::Type fixedType;
   std::vector<int32_t> memberOf;
};

class CompactStorageLayout {
   public:
   explicit CompactStorageLayout(std::span<const Type> columns);

   // Emits the reading of every column of the row at the pointer; the values are in column order.
   std::vector<SqlValue> load(CodeGen& codegen, ir::IRValue row) const;
   // Emits the byte size (int64) of the row of the values, in column order: the tuple of the entries and the bytes
   // of the strings that are not NULL.
   ir::IRValue emitSize(CodeGen& codegen, std::span<const SqlValue> values) const;
   // Emits the writing of the values, in column order, into the row at the pointer, which has the bytes emitSize
   // gives.
   void store(CodeGen& codegen, ir::IRValue row, std::span<const SqlValue> values) const;
   // The bytes of the entries of non-nullable types.
   uint32_t getFixedSize() const { return entries.getFixedSize(); }

   private:
   // The values the entries hold: a string's length (0 when NULL) in place of the string.
   std::vector<SqlValue> entryValuesOf(CodeGen& codegen, std::span<const SqlValue> values) const;

   std::vector<Type> columns;
   // A string column's entry is an integer of its nullability holding the length.
   CompactStorage entries;
};

}
