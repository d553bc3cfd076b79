#include "tools/rvxwrite/ExtractWriter.hpp"

#include "rts/rvx/data/Utf16Text.hpp"
#include "tools/rvxwrite/ColumnEncoders.hpp"

#include <stdexcept>

namespace norda::rvxwrite {

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::u16string tablePath(const std::u16string& schema, const std::u16string& table) { return schema + u"\\" + table; }

}

ExtractWriter::ExtractWriter() {
   writer.addFile(u".database.type", bytesOf("version-major: 1\nversion-minor: 0\nversion-fix: 0\n"));
}

void ExtractWriter::addTable(const std::u16string& schema, const std::u16string& table,
   const std::vector<IntegerColumn>& integers, const std::vector<TextColumn>& texts) {
   std::u16string directory = tablePath(schema, table);
   writer.addDirectory(directory);
   for (const IntegerColumn& column : integers) {
      std::vector<uint64_t> values;
      for (const auto& value : column.values) values.push_back(value ? static_cast<uint64_t>(*value) : nullMarker(column.width));
      std::string name = rvx::toUtf8(column.name);
      writer.addFile(directory + u"\\" + column.name + u".data", encodeColumn(values, column.width, column.encoding));
      writer.addFile(directory + u"\\" + column.name + u".type",
         bytesOf("name: " + name + "\ntype: integer\nwidth: " + std::to_string(column.width) + "\nencoding: " +
            column.encoding + "\ndata-file: " + name + ".data\n"));
   }
   for (const TextColumn& column : texts) {
      std::vector<std::string> present;
      for (const auto& value : column.values)
         if (value) present.push_back(*value);
      Heap heap = column.fixedHeap ? fixedHeap(present, column.heapSize) : variableHeap(present, column.heapSize);
      uint64_t nullToken = column.tokenWidth == 8 ? ~0ull : (1ull << (8 * column.tokenWidth)) - 1;
      // Past the heap's end token the all-ones token reads as NULL; within it, it would name an entry.
      uint64_t endToken = column.fixedHeap ? heap.bytes.size() / column.heapSize - 1 : heap.bytes.size();
      if (endToken > nullToken) throw std::invalid_argument("the heap outgrows the token width");
      std::vector<uint64_t> tokens;
      size_t next = 0;
      for (const auto& value : column.values) {
         uint64_t token = value ? heap.tokens[next++] : nullToken;
         tokens.push_back(token);
      }
      std::string name = rvx::toUtf8(column.name);
      writer.addFile(directory + u"\\" + column.name + u".data", encodeColumn(tokens, column.tokenWidth, column.encoding));
      writer.addFile(directory + u"\\" + column.name + u".dict", std::move(heap.bytes));
      writer.addFile(directory + u"\\" + column.name + u".type",
         bytesOf("name: " + name + "\ntype: text\nwidth: " + std::to_string(column.tokenWidth) + "\nencoding: " +
            column.encoding + "\nfixed: " + (column.fixedHeap ? "true" : "false") + "\nsize: " +
            std::to_string(column.heapSize) + "\ndata-file: " + name + ".data\ndict-file: " + name + ".dict\n"));
   }
}

}
