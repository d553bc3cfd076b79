// The verification of FlatBuffers against a description of their tables.
#include "rts/arrow/FlatBufferReader.hpp"

namespace norda::flatbuffers {

namespace {

// The largest buffer the format addresses with its 32-bit offsets.
constexpr uint64_t maxBufferSize = 0x7FFFFFFFull;

}

// The size limit keeps later sums of positions and lengths far from 64-bit overflow. The tables
// counter is not reset here, so repeated calls on one Verifier share a single maxTables budget.
bool Verifier::verifyRoot(const TableSchema& schema) {
   if (size > maxBufferSize || !inBounds(0, 4)) return false;
   uint64_t root = 0;
   return followOffset(0, root) && verifyTable(root, schema);
}

bool Verifier::followOffset(uint64_t position, uint64_t& target) const {
   if (!aligned(position, 4) || !inBounds(position, 4)) return false;
   // Read as signed, so an offset with its top bit set comes out negative and is refused together
   // with zero.
   int32_t offset = readScalar<int32_t>(buffer + position);
   // An offset points forward, never at itself.
   if (offset <= 0) return false;
   target = position + static_cast<uint64_t>(offset);
   return target < size;
}

// The 4-byte count precedes the elements, so 8-aligned structs need a position 4 past a multiple
// of 8: a vector at 12 with two 24-byte elements fills bytes 16 to 63. The alignment is required
// of empty vectors too.
bool Verifier::vectorAt(uint64_t position, uint64_t elementSize, uint64_t elementAlign, uint64_t& count, uint64_t& elements) const {
   if (!aligned(position, 4) || !inBounds(position, 4)) return false;
   count = readScalar<uint32_t>(buffer + position);
   elements = position + 4;
   // Bounds the count before it is multiplied: with 24-byte elements, more than 89478485 of them
   // fail here. An element size of 0 is taken as 1 to avoid a division by zero.
   if (count > maxBufferSize / (elementSize ? elementSize : 1)) return false;
   return aligned(elements, elementAlign) && inBounds(elements, count * elementSize);
}

// vectorAt covers count bytes only, so the byte behind them is bounds-checked before it is read.
// For count 3 at position 8, the text is at 12 to 14 and the NUL at 15.
bool Verifier::verifyString(uint64_t position) const {
   uint64_t count = 0, elements = 0;
   // The bytes and their terminating NUL.
   return vectorAt(position, 1, 1, count, elements) && inBounds(elements, count + 1) && buffer[elements + count] == 0;
}

// Recurses through verifyField. Offsets lead forward, so there are no cycles, but a table reached
// through two offsets is verified and counted twice; maxTables bounds that work and maxDepth the
// stack.
bool Verifier::verifyTable(uint64_t position, const TableSchema& schema) {
   if (!aligned(position, 4) || !inBounds(position, 4)) return false;
   if (++tables > maxTables || depth + 1 > maxDepth) return false;
   // The distance is signed and subtracted, so the vtable may lie on either side of the table, and
   // a result before the buffer shows up as negative.
   int64_t vtable = static_cast<int64_t>(position) - readScalar<int32_t>(buffer + position);
   if (vtable < 0 || !aligned(static_cast<uint64_t>(vtable), 2) || !inBounds(static_cast<uint64_t>(vtable), 4)) return false;
   uint16_t vtableSize = readScalar<uint16_t>(buffer + vtable);
   if (vtableSize < 4 || vtableSize % 2 != 0 || !inBounds(static_cast<uint64_t>(vtable), vtableSize)) return false;
   uint16_t tableSize = readScalar<uint16_t>(buffer + vtable + 2);
   if (tableSize < 4 || !inBounds(position, tableSize)) return false;
   ++depth;
   bool valid = true;
   // Ascending order matters: the UnionValue case reads the type id before it, which has passed
   // its own check by then.
   for (size_t i = 0; valid && i < schema.fields.size(); ++i) valid = verifyField(position, static_cast<uint64_t>(vtable), vtableSize, schema, i);
   --depth;
   return valid;
}

bool Verifier::verifyField(uint64_t table, uint64_t vtable, uint16_t vtableSize, const TableSchema& schema, size_t index) {
   uint64_t slot = 4 + 2 * index;
   // A vtable that ends before the slot means an absent field, which is valid: index 3 has slot 10
   // and needs a vtableSize of at least 12.
   if (slot + 2 > vtableSize) return true;
   uint16_t offset = readScalar<uint16_t>(buffer + vtable + slot);
   if (offset == 0) return true;
   uint16_t tableSize = readScalar<uint16_t>(buffer + vtable + 2);
   const FieldSchema& field = schema.fields[index];
   uint64_t at = table + offset;
   using Kind = FieldSchema::Kind;
   // Every field lies inside its table; inline ones with their whole width.
   uint64_t inlineSize = field.kind == Kind::Scalar || field.kind == Kind::Struct ? field.size : field.kind == Kind::UnionType ? 1 : 4;
   uint64_t inlineAlign = field.kind == Kind::Scalar ? field.size : field.kind == Kind::Struct ? field.align : field.kind == Kind::UnionType ? 1 : 4;
   if (offset + inlineSize > tableSize || !aligned(at, inlineAlign) || !inBounds(at, inlineSize)) return false;
   uint64_t target = 0, count = 0, elements = 0;
   switch (field.kind) {
      case Kind::Scalar:
      case Kind::Struct:
      case Kind::UnionType: return true;
      case Kind::Table: return followOffset(at, target) && verifyTable(target, *field.table);
      case Kind::String: return followOffset(at, target) && verifyString(target);
      case Kind::ScalarVector: return followOffset(at, target) && vectorAt(target, field.size, field.size, count, elements);
      case Kind::StructVector: return followOffset(at, target) && vectorAt(target, field.size, field.align, count, elements);
      case Kind::TableVector:
      case Kind::StringVector: {
         if (!followOffset(at, target) || !vectorAt(target, 4, 4, count, elements)) return false;
         for (uint64_t i = 0; i < count; ++i) {
            uint64_t element = 0;
            // Each offset counts from its own slot, not from the start of the vector.
            if (!followOffset(elements + 4 * i, element)) return false;
            if (field.kind == Kind::TableVector ? !verifyTable(element, *field.table) : !verifyString(element)) return false;
         }
         return true;
      }
      case Kind::UnionValue: {
         // The type id is the field before this one; without it the union is NONE.
         uint8_t type = 0;
         if (index > 0) {
            uint64_t typeSlot = 4 + 2 * (index - 1);
            uint16_t typeOffset = typeSlot + 2 <= vtableSize ? readScalar<uint16_t>(buffer + vtable + typeSlot) : 0;
            if (typeOffset) type = buffer[table + typeOffset];
         }
         if (type == 0) return true;
         // Ids start at 1, so id 2 selects members[1] and the highest valid id equals the member
         // count.
         if (type > field.unionSchema->members.size()) return false;
         return followOffset(at, target) && verifyTable(target, *field.unionSchema->members[type - 1]);
      }
   }
   return false;
}

}
