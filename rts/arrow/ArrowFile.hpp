// The reader of one Arrow IPC file in the random-access file format: the file is mapped read-only,
// its footer and the metadata of every record batch are verified once when it is opened, and
// afterwards single values are handed out as addresses into the mapping. Flat columns of the
// types Int, FloatingPoint and Utf8 are read; everything refused is refused with 22P04.
#pragma once

#include "infra/osdep/File.hpp"
#include "infra/osdep/MappedRegion.hpp"
#include "rts/arrow/FlatBufferReader.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norda {

class [[gnu::visibility("default")]] ArrowFile {
   public:
   // Where one schema field's buffers lie in a record batch's buffer list.
   struct ColumnLayout {
      uint32_t validityBuffer;
      uint32_t dataBuffer;
      // -1 for Int and FloatingPoint.
      int32_t offsetsBuffer;
      // 2 Int, 3 FloatingPoint, 5 Utf8.
      uint8_t type;
      bool nullable;
      // Bytes of one Int or FloatingPoint value in the file: 1, 2, 4 or 8.
      uint8_t width;
      // Int: the values are signed.
      bool isSigned;
   };

   struct BatchRef {
      flatbuffers::Table header;
      // Block.offset + Block.metaDataLength: where the batch's body starts.
      int64_t bodyOffset;
   };

   // The bytes of one file, mapped read-only.
   class Mapping {
      public:
      // Opens the existing file at path (UTF-8) for reading, a symbolic link in its place refused,
      // and maps it whole.
      explicit Mapping(std::string_view path);

      // The address of length bytes at position, which must lie within the file.
      const uint8_t* at(int64_t position, int64_t length) const;
      // Raise the reader's errors: check passes its message as plain text ("Arrow IPC format
      // corruption" when empty), fail a message of the reader's own.
      void check(bool condition, std::string_view message) const;
      [[noreturn]] void fail(const char* message) const;
      // The verified Footer table.
      flatbuffers::Table readFooter() const;
      // The verified Message of the block and the position of its body.
      flatbuffers::Table readMessage(const uint8_t* block, int64_t& bodyOffset) const;

      const std::string& getName() const { return name; }

      private:
      File file;
      std::optional<MappedRegion> mapping;
      const uint8_t* data = nullptr;
      uint64_t size = 0;
      std::string name;
   };

   // Maps the file and reads its footer, layouts and record batches.
   explicit ArrowFile(std::string_view path);

   uint64_t getBatchCount() const { return batches.size(); }
   const BatchRef& getBatch(uint64_t index) const { return batches[index]; }
   uint32_t getColumnCount() const { return static_cast<uint32_t>(layouts.size()); }
   const ColumnLayout& getLayout(uint32_t column) const { return layouts[column]; }
   const std::string& getName() const { return mapping.getName(); }
   // The batch's RecordBatch.length (0 when absent).
   int64_t getRowCount(const BatchRef& batch) const;
   // The value of the row and column: null, or its address and length. An Int or FloatingPoint
   // value narrower than 8 bytes is widened into widened (to a 64-bit integer, respectively a
   // double), and the address points there. When the value is null, address and length keep
   // what they held.
   void readValue(const BatchRef& batch, uint64_t row, uint32_t column, const uint8_t*& value, uint32_t& length, bool& isNull,
                  uint64_t& widened) const;

   private:
   void readLayouts(const flatbuffers::Table& schema);
   // The batch's lists must hold what the layouts address, and its buffers the rows it claims.
   void checkBatch(const flatbuffers::Table& header, uint64_t index) const;
   // The buffer's offset and length within the batch.
   void buffer(const BatchRef& batch, uint32_t index, int64_t& offset, int64_t& length) const;

   Mapping mapping;
   flatbuffers::Table footer;
   flatbuffers::Table schema;
   std::vector<ColumnLayout> layouts;
   std::vector<BatchRef> batches;
   // One past the highest buffer position of the layouts.
   uint32_t bufferCount = 0;
};

}
