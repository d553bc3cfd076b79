// A writer of Arrow IPC files for tests: a small forward FlatBuffers builder and a file writer of
// Int, FloatingPoint and Utf8 columns (and other type ids, for refusals), with hooks that forge the
// parts the reader must refuse: batch lengths, node and buffer lists, framing and message types.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norda::test::arrow {

// One field of a FlatBuffers table, by vtable position: inline bytes or an offset to a child.
struct FbNode;
// A set child makes FbWriter reserve a 4-byte offset slot and ignore bytes and align; without one,
// bytes are copied into the table as they stand.
struct FbField {
   std::vector<uint8_t> bytes;
   uint32_t align = 1;
   std::shared_ptr<FbNode> child;
};

// A table, a string, a vector of inline elements or a vector of tables.
struct FbNode {
   // The kind decides which members the writer reads: fields for a table, bytes for a string,
   // bytes with count and elementAlign for an inline vector, tables for a table vector.
   enum class Kind { Table, String, InlineVector, TableVector } kind = Kind::Table;
   // The index is the vtable position, so a field that is left out before a present one still
   // needs a nullopt in its place. A nullopt becomes vtable entry 0, which FlatBuffers readers
   // take as absent.
   std::vector<std::optional<FbField>> fields;
   std::vector<uint8_t> bytes;
   uint32_t elementSize = 0, elementAlign = 1, count = 0;
   std::vector<std::shared_ptr<FbNode>> tables;
};

// The template argument fixes the stored width, so callers name it explicitly:
// scalarField<uint8_t>(true) gives one byte. The value is copied in the host's byte order, which
// agrees with FlatBuffers on little-endian machines.
template <class T>
FbField scalarField(T value) {
   FbField field;
   field.bytes.resize(sizeof(T));
   std::memcpy(field.bytes.data(), &value, sizeof(T));
   // FlatBuffers scalars are aligned to their own size, so an int64_t lands on a multiple of 8.
   field.align = sizeof(T);
   return field;
}
inline FbField childField(std::shared_ptr<FbNode> child) {
   FbField field;
   field.child = std::move(child);
   return field;
}
inline std::shared_ptr<FbNode> fbTable(std::vector<std::optional<FbField>> fields) {
   auto node = std::make_shared<FbNode>();
   node->fields = std::move(fields);
   return node;
}
inline std::shared_ptr<FbNode> fbString(const std::string& text) {
   auto node = std::make_shared<FbNode>();
   node->kind = FbNode::Kind::String;
   node->bytes.assign(text.begin(), text.end());
   return node;
}
inline std::shared_ptr<FbNode> fbInlineVector(std::vector<uint8_t> bytes, uint32_t elementSize, uint32_t elementAlign) {
   auto node = std::make_shared<FbNode>();
   node->kind = FbNode::Kind::InlineVector;
   // Taken before bytes is moved from. 32 bytes of 16-byte elements count 2; an element size of 0
   // counts 0 instead of dividing by zero.
   node->count = elementSize ? static_cast<uint32_t>(bytes.size() / elementSize) : 0;
   node->bytes = std::move(bytes);
   node->elementSize = elementSize;
   node->elementAlign = elementAlign;
   return node;
}
inline std::shared_ptr<FbNode> fbTableVector(std::vector<std::shared_ptr<FbNode>> tables) {
   auto node = std::make_shared<FbNode>();
   node->kind = FbNode::Kind::TableVector;
   node->tables = std::move(tables);
   return node;
}

// Lays the tree out front to back: parents before children, so that every offset points forward,
// each vtable right before its table.
class FbWriter {
   public:
   // The first 4 bytes are reserved for the root offset and patched once the root's position is
   // known. Alignment is counted from the start of this buffer. The final padding brings the size
   // to a multiple of 8.
   std::vector<uint8_t> finish(const std::shared_ptr<FbNode>& root) {
      out.assign(4, 0);
      patch(0, write(*root));
      pad(8);
      return out;
   }

   private:
   void pad(uint32_t alignment) {
      while (out.size() % alignment) out.push_back(0);
   }
   template <class T>
   void put(T value) {
      size_t at = out.size();
      out.resize(at + sizeof(T));
      std::memcpy(out.data() + at, &value, sizeof(T));
   }
   // An offset is unsigned and relative to its own slot, so the target must lie behind the slot:
   // slot 20 and target 48 store 28. Slots are indices, not pointers, because out may reallocate
   // while children are written.
   void patch(size_t slot, size_t target) {
      uint32_t offset = static_cast<uint32_t>(target - slot);
      std::memcpy(out.data() + slot, &offset, 4);
   }
   // Appends the node and its whole subtree and returns the position an offset must point to: the
   // length prefix of a string or vector, or the soffset of a table, not its vtable. A node
   // reached through two parents is written twice.
   size_t write(const FbNode& node) {
      switch (node.kind) {
         case FbNode::Kind::String: {
            pad(4);
            size_t at = out.size();
            put(static_cast<uint32_t>(node.bytes.size()));
            out.insert(out.end(), node.bytes.begin(), node.bytes.end());
            // The terminating zero that FlatBuffers strings carry is not counted in the length.
            out.push_back(0);
            return at;
         }
         case FbNode::Kind::InlineVector: {
            // The first element has to be aligned, not the count before it, so the loop below
            // looks 4 bytes ahead. With an alignment of 8 and 24 bytes written, it pads to 28: the
            // count sits at 28 and the elements start at 32.
            pad(4);
            while ((out.size() + 4) % node.elementAlign) out.push_back(0);
            size_t at = out.size();
            put(node.count);
            out.insert(out.end(), node.bytes.begin(), node.bytes.end());
            return at;
         }
         case FbNode::Kind::TableVector: {
            pad(4);
            size_t at = out.size();
            put(static_cast<uint32_t>(node.tables.size()));
            // All slots are reserved before the first child is written, as each child appends to
            // out and the slots must stay contiguous.
            size_t slots = out.size();
            out.resize(out.size() + 4 * node.tables.size());
            for (size_t i = 0; i < node.tables.size(); ++i) patch(slots + 4 * i, write(*node.tables[i]));
            return at;
         }
         case FbNode::Kind::Table: break;
      }
      // The table's layout: the soffset, then each field at its alignment.
      std::vector<uint16_t> offsets(node.fields.size(), 0);
      // Offsets are relative to the table, whose first 4 bytes are the soffset. A message of
      // int16, uint8, child and int64 places them at 4, 6, 8 and 16 and ends with size 24.
      uint32_t size = 4;
      for (size_t i = 0; i < node.fields.size(); ++i) {
         // The offset stays 0, and the field takes no room in the table.
         if (!node.fields[i]) continue;
         const FbField& field = *node.fields[i];
         uint32_t width = field.child ? 4 : static_cast<uint32_t>(field.bytes.size());
         uint32_t align = field.child ? 4 : field.align;
         while (size % align) ++size;
         // Vtable entries are 16 bits wide, so a table's inline part must stay below 65536 bytes.
         offsets[i] = static_cast<uint16_t>(size);
         size += width;
      }
      pad(2);
      size_t vtable = out.size();
      // The vtable begins with its own size in bytes and the table's: 12 and 24 for a message of
      // four fields.
      put(static_cast<uint16_t>(4 + 2 * offsets.size()));
      put(static_cast<uint16_t>(size));
      for (uint16_t offset : offsets) put(offset);
      // Fields were laid out relative to the table, so the table itself must start on 8 for an
      // int64 to be aligned. The gap this may leave is harmless, since the soffset records the
      // distance: a root vtable of 12 bytes at 4 puts the table at 16 with soffset 12.
      pad(8);
      size_t table = out.size();
      // Readers find the vtable by subtracting this signed value from the table's position.
      put(static_cast<int32_t>(table - vtable));
      out.resize(table + size, 0);
      // Children wait until the inline bytes are complete, because writing one earlier would
      // append in the middle of this table's work. Their slots hold zero until patched.
      std::vector<std::pair<size_t, const FbNode*>> children;
      for (size_t i = 0; i < node.fields.size(); ++i) {
         if (!node.fields[i]) continue;
         const FbField& field = *node.fields[i];
         if (field.child)
            children.push_back({table + offsets[i], field.child.get()});
         else
            std::memcpy(out.data() + table + offsets[i], field.bytes.data(), field.bytes.size());
      }
      for (auto& [slot, child] : children) patch(slot, write(*child));
      return table;
   }

   std::vector<uint8_t> out;
};

// A column of the file: its Arrow type and its values, nullopt for NULL.
struct Column {
   // Arrow's type number, which also selects the value list: 2 reads ints, 3 reads doubles, and
   // other numbers read strings and get an empty type table.
   uint8_t typeId = 2;
   // Each integer takes bitWidth / 8 bytes copied from an int64_t, so the width must not exceed
   // 64.
   int32_t bitWidth = 64;
   bool isSigned = true;
   // Arrow's precision number: 1 writes 4-byte floats, other values write 8-byte doubles.
   int16_t precision = 2;
   // Goes into the schema alone. The validity bitmap follows the values, so a column declared not
   // nullable can still carry NULLs.
   bool nullable = true;
   std::vector<std::optional<int64_t>> ints;
   std::vector<std::optional<double>> doubles;
   std::vector<std::optional<std::string>> strings;
   // When set, written as the offsets buffer in place of the strings' own.
   std::vector<int32_t> forgedOffsets;

   static Column integers(std::vector<std::optional<int64_t>> values, int32_t bits = 64, bool isSigned = true) {
      Column column;
      column.ints = std::move(values);
      column.bitWidth = bits;
      column.isSigned = isSigned;
      return column;
   }
   static Column floats(std::vector<std::optional<double>> values, int16_t precision = 2) {
      Column column;
      column.typeId = 3;
      column.doubles = std::move(values);
      column.precision = precision;
      return column;
   }
   static Column texts(std::vector<std::optional<std::string>> values) {
      Column column;
      column.typeId = 5;
      column.strings = std::move(values);
      return column;
   }
   size_t rows() const { return typeId == 2 ? ints.size() : typeId == 3 ? doubles.size() : strings.size(); }
};

// One record batch: a column per field, each with the batch's rows.
using Batch = std::vector<Column>;

// What a test forges.
struct Forgery {
   // RecordBatch.length in place of the rows.
   std::optional<int64_t> length;
   // Field nodes and buffers left off the end of every batch.
   uint32_t droppedNodes = 0, droppedBuffers = 0;
   // The older framing without the continuation marker.
   bool oldFraming = false;
   // Added to every block's metaDataLength.
   int32_t metaDataLengthDelta = 0;
   // The schema message listed as the first record batch.
   bool schemaAsBatch = false;
   // An entry in the footer's dictionaries list.
   bool dictionary = false;
   // An empty dictionaries list.
   bool emptyDictionaries = false;
   // Added to the first buffer's offset of every batch.
   int64_t bufferOffsetDelta = 0;
};

namespace detail {

inline void append8(std::vector<uint8_t>& out, int64_t value) {
   size_t at = out.size();
   out.resize(at + 8);
   std::memcpy(out.data() + at, &value, 8);
}

inline std::shared_ptr<FbNode> typeTable(const Column& column) {
   // Arrow's Int table holds the bit width and the signedness, in this order. The table must agree
   // with the type number in the field, because the number tells a reader how to interpret it.
   if (column.typeId == 2) return fbTable({scalarField<int32_t>(column.bitWidth), scalarField<uint8_t>(column.isSigned)});
   if (column.typeId == 3) return fbTable({scalarField<int16_t>(column.precision)});
   return fbTable({});
}

inline std::shared_ptr<FbNode> schemaTable(const std::vector<Column>& fields) {
   std::vector<std::shared_ptr<FbNode>> tables;
   // The positions are those of Arrow's Field: name, nullable, type number, type. Later positions
   // lie past the end of the vtable and read as absent. Columns are named c1, c2 and so on.
   for (size_t i = 0; i < fields.size(); ++i)
      tables.push_back(fbTable({childField(fbString("c" + std::to_string(i + 1))), scalarField<uint8_t>(fields[i].nullable),
                                scalarField<uint8_t>(fields[i].typeId), childField(typeTable(fields[i]))}));
   // The leading 0 is Arrow's value for little-endian data.
   return fbTable({scalarField<int16_t>(0), childField(fbTableVector(std::move(tables)))});
}

// The framed message at the end of out and its metaDataLength.
inline int32_t appendMessage(std::vector<uint8_t>& out, const std::shared_ptr<FbNode>& message, bool oldFraming) {
   // The caller must have out on a multiple of 8, since only the length of this message is padded.
   // 64 bytes of metadata need no padding behind the 8-byte prefix, but 4 more behind the 4-byte
   // one, for 72 in total.
   std::vector<uint8_t> metadata = FbWriter().finish(message);
   int32_t prefix = oldFraming ? 4 : 8;
   // The metadata's length counts the padding that puts the body on 8 bytes.
   while ((metadata.size() + static_cast<size_t>(prefix)) % 8) metadata.push_back(0);
   if (!oldFraming) {
      int32_t marker = -1;
      out.insert(out.end(), reinterpret_cast<uint8_t*>(&marker), reinterpret_cast<uint8_t*>(&marker) + 4);
   }
   int32_t length = static_cast<int32_t>(metadata.size());
   out.insert(out.end(), reinterpret_cast<uint8_t*>(&length), reinterpret_cast<uint8_t*>(&length) + 4);
   out.insert(out.end(), metadata.begin(), metadata.end());
   // The prefix is included because a footer block's metaDataLength spans it: the body starts at
   // the block's offset plus this value.
   return prefix + length;
}

}

// The bytes of an Arrow IPC file of the batches over the fields' types (the values of fields are
// not written).
inline std::vector<uint8_t> writeFile(const std::vector<Column>& fields, const std::vector<Batch>& batches, const Forgery& forgery = {}) {
   using detail::append8;
   // The magic is padded to 8 bytes, so the first message starts aligned.
   std::vector<uint8_t> out{'A', 'R', 'R', 'O', 'W', '1', 0, 0};
   struct Block {
      int64_t offset;
      int32_t metaDataLength;
      int64_t bodyLength;
   };
   std::vector<Block> blocks;
   const size_t schemaOffset = out.size();
   // Version 4 is Arrow's V5, and header type 1 is a schema. The schema keeps the continuation
   // marker even when oldFraming is set, which changes the batches only.
   const int32_t schemaLength = detail::appendMessage(
      out, fbTable({scalarField<int16_t>(4), scalarField<uint8_t>(1), childField(detail::schemaTable(fields)), scalarField<int64_t>(0)}), false);
   // This entry precedes the real batches, so a reader going through the list meets a message of
   // the wrong type first.
   if (forgery.schemaAsBatch) blocks.push_back({static_cast<int64_t>(schemaOffset), schemaLength, 0});
   for (const Batch& batch : batches) {
      std::vector<uint8_t> body, nodes, buffers;
      // The first column speaks for the batch. Columns of differing lengths are not rejected; each
      // node still records its own column's length.
      const int64_t rows = batch.empty() ? 0 : static_cast<int64_t>(batch[0].rows());
      // Records the offset before appending and the length without padding. A 3-byte buffer at 0
      // is listed as (0, 3) and the next begins at 8. An empty buffer gets an entry but no body
      // bytes.
      auto addBuffer = [&](const std::vector<uint8_t>& bytes) {
         append8(buffers, static_cast<int64_t>(body.size()));
         append8(buffers, static_cast<int64_t>(bytes.size()));
         body.insert(body.end(), bytes.begin(), bytes.end());
         while (body.size() % 8) body.push_back(0);
      };
      // Readers match nodes and buffers to columns by counting, so the order is fixed: one node
      // per column, then validity and data, with an offsets buffer between them for strings.
      for (const Column& column : batch) {
         std::vector<uint8_t> validity;
         int64_t nulls = 0;
         for (size_t r = 0; r < column.rows(); ++r) {
            bool valid = column.typeId == 2 ? column.ints[r].has_value() : column.typeId == 3 ? column.doubles[r].has_value() : column.strings[r].has_value();
            // One bitmap byte per 8 rows, lowest bit first: row 10 is bit 2 of byte 1, the value
            // 4.
            if (validity.size() <= r / 8) validity.push_back(0);
            if (valid) validity[r / 8] |= static_cast<uint8_t>(1u << (r % 8));
            else ++nulls;
         }
         append8(nodes, static_cast<int64_t>(column.rows()));
         append8(nodes, nulls);
         // Arrow lets a column without NULLs leave out its bitmap, but the entry must remain, or
         // the later buffers would shift by one.
         addBuffer(nulls ? validity : std::vector<uint8_t>{});
         std::vector<uint8_t> data;
         if (column.typeId == 2) {
            for (const auto& v : column.ints) {
               // A NULL still occupies its slot, so that a row's number gives its position in the
               // buffer.
               int64_t value = v.value_or(0);
               size_t at = data.size();
               data.resize(at + static_cast<size_t>(column.bitWidth / 8));
               std::memcpy(data.data() + at, &value, static_cast<size_t>(column.bitWidth / 8));
            }
            addBuffer(data);
         } else if (column.typeId == 3) {
            for (const auto& v : column.doubles) {
               size_t at = data.size();
               if (column.precision == 1) {
                  float value = static_cast<float>(v.value_or(0));
                  data.resize(at + 4);
                  std::memcpy(data.data() + at, &value, 4);
               } else {
                  double value = v.value_or(0);
                  data.resize(at + 8);
                  std::memcpy(data.data() + at, &value, 8);
               }
            }
            addBuffer(data);
         } else {
            // There is one offset more than rows, and a NULL repeats the previous one: "ab", NULL,
            // "c" give 0, 2, 2, 3.
            std::vector<int32_t> offsets{0};
            for (const auto& v : column.strings) {
               if (v) data.insert(data.end(), v->begin(), v->end());
               offsets.push_back(static_cast<int32_t>(data.size()));
            }
            // An empty list means not forged, so this hook cannot produce an offsets buffer
            // without entries. The text bytes are written unchanged.
            if (!column.forgedOffsets.empty()) offsets = column.forgedOffsets;
            std::vector<uint8_t> offsetBytes(offsets.size() * 4);
            std::memcpy(offsetBytes.data(), offsets.data(), offsetBytes.size());
            addBuffer(offsetBytes);
            addBuffer(data);
         }
      }
      // Node and buffer entries are both 16 bytes. The count is capped at what exists, so dropping
      // 5 of 2 leaves none instead of underflowing. The body keeps its bytes.
      nodes.resize(nodes.size() - 16 * std::min<size_t>(forgery.droppedNodes, nodes.size() / 16));
      buffers.resize(buffers.size() - 16 * std::min<size_t>(forgery.droppedBuffers, buffers.size() / 16));
      // The first 8 bytes are the offset of the first column's validity buffer, which has length 0
      // when that column has no NULLs.
      if (forgery.bufferOffsetDelta && !buffers.empty()) {
         int64_t first = 0;
         std::memcpy(&first, buffers.data(), 8);
         first += forgery.bufferOffsetDelta;
         std::memcpy(buffers.data(), &first, 8);
      }
      // A forged length changes this field alone; the nodes keep the real row counts.
      auto header = fbTable({scalarField<int64_t>(forgery.length.value_or(rows)), childField(fbInlineVector(nodes, 16, 8)),
                             childField(fbInlineVector(buffers, 16, 8))});
      const size_t offset = out.size();
      const int32_t metaDataLength = detail::appendMessage(
         out, fbTable({scalarField<int16_t>(4), scalarField<uint8_t>(3), childField(header), scalarField<int64_t>(static_cast<int64_t>(body.size()))}),
         forgery.oldFraming);
      out.insert(out.end(), body.begin(), body.end());
      // The delta reaches the footer's block but not the length in the message's own prefix, so
      // the two then disagree.
      blocks.push_back({static_cast<int64_t>(offset), metaDataLength + forgery.metaDataLengthDelta, static_cast<int64_t>(body.size())});
   }
   auto blockVector = [](const std::vector<Block>& list) {
      std::vector<uint8_t> bytes;
      for (const Block& block : list) {
         append8(bytes, block.offset);
         // Arrow's Block has a 32-bit length followed by 4 bytes of padding. Going through
         // uint32_t keeps those bytes zero even when a delta makes the length negative; a direct
         // cast would fill them with sign bits.
         append8(bytes, static_cast<int64_t>(static_cast<uint32_t>(block.metaDataLength)));
         append8(bytes, block.bodyLength);
      }
      return fbInlineVector(bytes, 24, 8);
   };
   // Without a value the field is absent from the footer, which differs from a list that is
   // present and empty.
   std::optional<FbField> dictionaries;
   // Any block will do as the entry; without one it points at the schema message, at offset 8.
   // When both hooks are set, the empty list below replaces this one.
   if (forgery.dictionary) dictionaries = childField(blockVector({blocks.empty() ? Block{8, 8, 0} : blocks[0]}));
   if (forgery.emptyDictionaries) dictionaries = childField(blockVector({}));
   std::vector<uint8_t> footer = FbWriter().finish(
      fbTable({scalarField<int16_t>(4), childField(detail::schemaTable(fields)), dictionaries, childField(blockVector(blocks))}));
   out.insert(out.end(), footer.begin(), footer.end());
   // Readers start from the end of the file: the 6-byte magic, the footer's length before it, then
   // the footer.
   int32_t footerLength = static_cast<int32_t>(footer.size());
   out.insert(out.end(), reinterpret_cast<uint8_t*>(&footerLength), reinterpret_cast<uint8_t*>(&footerLength) + 4);
   out.insert(out.end(), {'A', 'R', 'R', 'O', 'W', '1'});
   return out;
}

}
