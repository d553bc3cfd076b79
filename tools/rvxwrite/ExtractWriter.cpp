/*
 * Lays tables out as files of a package and keeps the records from which the SYS tables are made.
 * addTable() notes schema, table and columns under ids from one counter and hands the columns to
 * writeColumns(), which encodes them, adds their files to the package and returns their
 * properties. addMetadataTables() turns those records into ordinary columns and sends them through
 * the same writeColumns(), so it has to follow the addTable() calls it should cover. Everything
 * stays in memory here; the bytes come from the package builder.
 */
#include "tools/rvxwrite/ExtractWriter.hpp"

#include "rts/rvx/data/Utf16Text.hpp"
#include "tools/rvxwrite/ColumnEncoders.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace norda::rvxwrite {

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The UTF-16 little-endian bytes of UTF-8 text.
std::string utf16Bytes(const std::string& text) {
   // The low byte goes first whatever the machine's byte order: "A" becomes 0x41 0x00.
   std::string bytes;
   for (char16_t unit : rvx::toUtf16(text)) {
      bytes += static_cast<char>(unit & 0xFF);
      bytes += static_cast<char>(unit >> 8);
   }
   return bytes;
}

// The engine's signed integer type of a value width.
std::string integerTypeCode(uint32_t width) {
   // These names do not follow C++: "long" is the 4-byte type and "bigint" the 8-byte one.
   switch (width) {
      case 1: return "tiny";
      case 2: return "short";
      case 4: return "long";
      case 8: return "bigint";
      default: throw std::invalid_argument("an integer width must be 1, 2, 4 or 8");
   }
}

// The backslash is the separator at which PackageWriter splits a path into directories.
std::u16string tablePath(const std::u16string& schema, const std::u16string& table) { return schema + u"\\" + table; }

}

ExtractWriter::ExtractWriter() {
   writer.addFile(u".database.type", bytesOf("version-major: 1\nversion-minor: 0\nversion-fix: 0\n"));
}

namespace {

// Keeps the order of the pairs, which matters for a name given twice: extra properties are
// appended after the writer's own and so are the later ones.
std::string propertyText(const std::vector<std::pair<std::string, std::string>>& properties) {
   std::string text;
   for (const auto& [key, value] : properties) text += key + ": " + value + "\n";
   return text;
}

}

// Ids come from nextId across schemas, tables and columns alike: a first table with two columns
// gives schema 1, table 2 and columns 3 and 4. A second table in the same schema finds it by name
// and takes 5.
void ExtractWriter::addTable(const std::u16string& schema, const std::u16string& table,
   const std::vector<IntegerColumn>& integers, const std::vector<TextColumn>& texts, const ExtraProperties& extra) {
   std::string schemaName = rvx::toUtf8(schema);
   auto known = std::find_if(schemas.begin(), schemas.end(), [&](const Described& d) { return d.name == schemaName; });
   // Read before the next line advances nextId, so that a new schema and its tables agree on the
   // id.
   int64_t schemaId = known != schemas.end() ? known->id : nextId;
   if (known == schemas.end()) schemas.push_back({nextId++, 0, schemaName, {{"name", schemaName}, {"data-file", schemaName}}});
   std::string tableName = rvx::toUtf8(table);
   int64_t tableId = nextId++;
   tables.push_back({tableId, schemaId, tableName, {{"name", tableName}, {"data-file", tableName}}});
   auto properties = writeColumns(tablePath(schema, table), integers, texts, extra);
   // writeColumns() returns integers first and then texts; both loops share one index and must
   // keep that order, or columns get each other's properties.
   size_t index = 0;
   for (const auto& column : integers) columns.push_back({nextId++, tableId, rvx::toUtf8(column.name), properties[index++]});
   for (const auto& column : texts) columns.push_back({nextId++, tableId, rvx::toUtf8(column.name), properties[index++]});
}

void ExtractWriter::addMetadataTables() {
   auto idColumn = [](const std::string& table, const std::string& column) {
      return IntegerColumn{rvx::toUtf16(table + "_" + column), 8, "none", {}};
   };
   auto textColumn = [](const std::string& table, const std::string& column) {
      TextColumn text;
      text.name = rvx::toUtf16(table + "_" + column);
      // The limit for names and property values in the SYS tables, in bytes; variableHeap()
      // refuses a longer one.
      text.heapSize = 65535;
      return text;
   };
   // One row per record, ACTIVE always 1. It calls writeColumns() rather than addTable(), so the
   // SYS tables are not listed in themselves and the vectors being read do not grow.
   auto listTable = [&](const std::string& name, const std::vector<Described>& rows, bool withParent) {
      std::vector<IntegerColumn> integers = {idColumn(name, "ID"), idColumn(name, "ACTIVE")};
      integers[1].width = 1;
      if (withParent) integers.push_back(idColumn(name, "PARENT"));
      TextColumn names = textColumn(name, "NAME");
      for (const Described& row : rows) {
         integers[0].values.push_back(row.id);
         integers[1].values.push_back(1);
         if (withParent) integers[2].values.push_back(row.parent);
         names.values.push_back(row.name);
      }
      writeColumns(u"SYS\\" + rvx::toUtf16(name), integers, {names});
   };
   // One row per property, with PARENT holding the id of the schema, table or column that owns it.
   // The row ids start at 1 in each property table and are independent of nextId.
   auto propertyTable = [&](const std::string& name, const std::vector<Described>& owners) {
      std::vector<IntegerColumn> integers = {idColumn(name, "ID"), idColumn(name, "ACTIVE"), idColumn(name, "PARENT")};
      integers[1].width = 1;
      std::vector<TextColumn> texts = {textColumn(name, "KEY"), textColumn(name, "VALUE")};
      int64_t id = 1;
      for (const Described& owner : owners) {
         for (const auto& [key, value] : owner.properties) {
            integers[0].values.push_back(id++);
            integers[1].values.push_back(1);
            integers[2].values.push_back(owner.id);
            texts[0].values.push_back(key);
            texts[1].values.push_back(value);
         }
      }
      writeColumns(u"SYS\\" + rvx::toUtf16(name), integers, texts);
   };
   listTable("SCHEMAS", schemas, false);
   propertyTable("SCHEMAPROPS", schemas);
   listTable("TABLES", tables, true);
   propertyTable("TABLEPROPS", tables);
   listTable("COLUMNS", columns, true);
   propertyTable("COLUMNPROPS", columns);
}

std::vector<std::vector<std::pair<std::string, std::string>>> ExtractWriter::writeColumns(const std::u16string& directory,
   const std::vector<IntegerColumn>& integers, const std::vector<TextColumn>& texts, const ExtraProperties& extra) {
   std::vector<std::vector<std::pair<std::string, std::string>>> described;
   // Appends to the column described last, so it may run only after that column's push_back and
   // before its ".type" file is written.
   auto addExtra = [&](const std::u16string& column) {
      auto found = extra.find(column);
      if (found != extra.end()) described.back().insert(described.back().end(), found->second.begin(), found->second.end());
   };
   writer.addDirectory(directory);
   // A heap column's tokens: each value's, and for a missing one the all-ones token, which lies past the heap's end.
   auto heapTokens = [](const auto& values, const Heap& heap, uint32_t tokenWidth, uint64_t endToken) {
      // Tokens in use are below endToken, so endToken may equal the all-ones token but not pass
      // it. With one-byte tokens a fixed-width heap can hold 255 distinct values, tokens 0 to 254,
      // and 255 stays free for missing ones; a 256th value is refused.
      uint64_t nullToken = tokenWidth == 8 ? ~0ull : (1ull << (8 * tokenWidth)) - 1;
      if (endToken > nullToken) throw std::invalid_argument("the heap outgrows the token width");
      std::vector<uint64_t> tokens;
      // The heap was built from the present values alone, so next advances only on those. For "a",
      // missing, "b" with the heap tokens 0 and 3, four-byte tokens come out as 0, 0xFFFFFFFF, 3.
      size_t next = 0;
      for (const auto& value : values) tokens.push_back(value ? heap.tokens[next++] : nullToken);
      return tokens;
   };
   for (const IntegerColumn& column : integers) {
      std::string name = rvx::toUtf8(column.name);
      described.push_back({{"name", name}, {"factory", "builtin"}, {"builtin", integerTypeCode(column.width)},
         {"encoding", column.encoding}, {"data-file", name + ".data"}});
      if (column.tokenWidth == 0) {
         std::vector<uint64_t> values;
         for (const auto& value : column.values) values.push_back(value ? static_cast<uint64_t>(*value) : nullMarker(column.width));
         writer.addFile(directory + u"\\" + column.name + u".data", encodeColumn(values, column.width, column.encoding));
      } else {
         // The first width bytes of the int64_t in memory are its low ones on a little-endian
         // machine; this copy and the marker's memcpy below both count on that.
         std::vector<std::string> present;
         for (const auto& value : column.values)
            if (value) present.emplace_back(reinterpret_cast<const char*>(&*value), column.width);
         Heap heap = fixedHeap(present, column.width);
         // The reserved entry 0 holds the heap's NULL, the width's marker, as the column's rows would.
         const uint64_t marker = nullMarker(column.width);
         std::memcpy(heap.bytes.data(), &marker, column.width);
         // The reserved entry is taken off, which leaves the number of distinct values, one past
         // the last token.
         std::vector<uint64_t> tokens = heapTokens(column.values, heap, column.tokenWidth, heap.bytes.size() / column.width - 1);
         writer.addFile(directory + u"\\" + column.name + u".data", encodeColumn(tokens, column.tokenWidth, column.encoding));
         // The heap's bytes are moved away here, so whatever needs their size has to be computed
         // before.
         writer.addFile(directory + u"\\" + column.name + u".dict", std::move(heap.bytes));
         described.back().insert(described.back().end(), {{"compression", "array"}, {"storagewidth", std::to_string(column.tokenWidth)},
            {"dict-file", name + ".dict"}});
      }
      addExtra(column.name);
      writer.addFile(directory + u"\\" + column.name + u".type", bytesOf(propertyText(described.back())));
   }
   for (const TextColumn& column : texts) {
      std::vector<std::string> present;
      if (column.scale != 1 && column.scale != 2) throw std::invalid_argument("a text scale must be 1 or 2");
      // Converted before the heap is built, so heapSize limits the stored bytes: 100 ASCII
      // characters need 200 at scale 2.
      for (const auto& value : column.values)
         if (value) present.push_back(column.scale == 2 ? utf16Bytes(*value) : *value);
      Heap heap = column.fixedHeap ? fixedHeap(present, column.heapSize) : variableHeap(present, column.heapSize);
      // The first position past the tokens in use: an entry count for a fixed-width heap, a byte
      // offset for a variable one. fixedHeap() has refused a size of 0 by now, so the division
      // holds.
      uint64_t endToken = column.fixedHeap ? heap.bytes.size() / column.heapSize - 1 : heap.bytes.size();
      std::vector<uint64_t> tokens = heapTokens(column.values, heap, column.tokenWidth, endToken);
      std::string name = rvx::toUtf8(column.name);
      writer.addFile(directory + u"\\" + column.name + u".data", encodeColumn(tokens, column.tokenWidth, column.encoding));
      writer.addFile(directory + u"\\" + column.name + u".dict", std::move(heap.bytes));
      described.push_back({{"name", name}, {"factory", "varchar"}, {"compression", "heap"},
         {"storagewidth", std::to_string(column.tokenWidth)}, {"encoding", column.encoding},
         {"fixed", column.fixedHeap ? "true" : "false"}, {"size", std::to_string(column.heapSize)},
         {"scale", std::to_string(column.scale)}, {"data-file", name + ".data"}, {"dict-file", name + ".dict"}});
      addExtra(column.name);
      writer.addFile(directory + u"\\" + column.name + u".type", bytesOf(propertyText(described.back())));
   }
   return described;
}

}
