// A small reader of FlatBuffers, the binary format of Arrow's metadata: a verifier that checks a
// buffer against a description of its tables before anything is read, and unchecked accessors
// for tables, vectors and scalars of a verified buffer. All values are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace norda::flatbuffers {

struct TableSchema;
struct UnionSchema;

// One field of a table, by its position in the table's vtable.
struct FieldSchema {
   enum class Kind : uint8_t {
      Scalar,       // size bytes inline, aligned to size
      Struct,       // size bytes inline, aligned to align
      Table,        // an offset to a table of type table
      String,       // an offset to a NUL-terminated byte vector
      ScalarVector, // an offset to a vector of size-byte scalars
      StructVector, // an offset to a vector of size-byte structs aligned to align
      TableVector,  // an offset to a vector of offsets to tables of type table
      StringVector, // an offset to a vector of offsets to strings
      UnionType,    // the one-byte type id of the union field behind it
      UnionValue    // an offset to a table of the union's member named by the field before it
   };
   Kind kind;
   uint16_t size = 0;
   uint16_t align = 0;
   const TableSchema* table = nullptr;
   const UnionSchema* unionSchema = nullptr;
};

struct TableSchema {
   std::span<const FieldSchema> fields;
};

// The members of a union: type id i + 1 names members[i]; 0 is NONE.
struct UnionSchema {
   std::span<const TableSchema* const> members;
};

// Checks that every table reachable from a root lies within the buffer with its vtable, fields,
// vectors and strings, aligned relative to the buffer's start, no deeper than maxDepth and with at
// most maxTables tables in all. A union type id that its schema does not name fails.
class Verifier {
   public:
   Verifier(const uint8_t* buffer, uint64_t size, uint32_t maxDepth, uint32_t maxTables) : buffer(buffer), size(size), maxDepth(maxDepth), maxTables(maxTables) {}

   // The table at the buffer's start offset (a uoffset at position 0).
   bool verifyRoot(const TableSchema& schema);
   // The table at the position.
   bool verifyTable(uint64_t position, const TableSchema& schema);

   private:
   bool inBounds(uint64_t position, uint64_t length) const { return position <= size && length <= size - position; }
   bool aligned(uint64_t position, uint64_t alignment) const { return alignment <= 1 || position % alignment == 0; }
   // The target of the offset at position, or false.
   bool followOffset(uint64_t position, uint64_t& target) const;
   // The element count and the position of the first element of the vector at position.
   bool vectorAt(uint64_t position, uint64_t elementSize, uint64_t elementAlign, uint64_t& count, uint64_t& elements) const;
   bool verifyString(uint64_t position) const;
   bool verifyField(uint64_t table, uint64_t vtable, uint16_t vtableSize, const TableSchema& schema, size_t index);

   const uint8_t* buffer;
   uint64_t size;
   uint32_t maxDepth;
   uint32_t maxTables;
   uint32_t depth = 0;
   uint32_t tables = 0;
};

template <class T>
inline T readScalar(const uint8_t* at) {
   T value;
   std::memcpy(&value, at, sizeof(T));
   return value;
}

// A vector of a verified buffer.
class Vector {
   public:
   Vector() = default;
   explicit Vector(const uint8_t* at) : length(at ? readScalar<uint32_t>(at) : 0), elements(at ? at + 4 : nullptr) {}

   bool present() const { return elements != nullptr; }
   uint32_t size() const { return length; }
   // The element at index of elementSize bytes.
   const uint8_t* at(uint32_t index, uint32_t elementSize) const { return elements + static_cast<uint64_t>(index) * elementSize; }
   // The table that the offset at index points to.
   const uint8_t* tableAt(uint32_t index) const {
      const uint8_t* slot = at(index, 4);
      return slot + readScalar<uint32_t>(slot);
   }

   private:
   uint32_t length = 0;
   const uint8_t* elements = nullptr;
};

// A table of a verified buffer; a null table has no fields.
class Table {
   public:
   Table() = default;
   explicit Table(const uint8_t* at) : start(at) {}

   bool present() const { return start != nullptr; }
   const uint8_t* address() const { return start; }
   // The field's address, or null when the table or the field is absent.
   const uint8_t* field(uint16_t index) const {
      if (!start) return nullptr;
      const uint8_t* vtable = start - readScalar<int32_t>(start);
      uint16_t vtableSize = readScalar<uint16_t>(vtable);
      uint32_t slot = 4u + 2u * index;
      if (slot + 2 > vtableSize) return nullptr;
      uint16_t offset = readScalar<uint16_t>(vtable + slot);
      return offset ? start + offset : nullptr;
   }
   template <class T>
   T scalar(uint16_t index, T fallback) const {
      const uint8_t* at = field(index);
      return at ? readScalar<T>(at) : fallback;
   }
   Table table(uint16_t index) const {
      const uint8_t* at = field(index);
      return Table(at ? at + readScalar<uint32_t>(at) : nullptr);
   }
   Vector vector(uint16_t index) const {
      const uint8_t* at = field(index);
      return Vector(at ? at + readScalar<uint32_t>(at) : nullptr);
   }

   private:
   const uint8_t* start = nullptr;
};

}
