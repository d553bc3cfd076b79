// Test support for the record-columnar and sequence file scan: file images built byte by byte, a source over
// files in memory, and a consumer that collects the rows it is handed.
#pragma once

#include "infra/util/RuntimeException.hpp"
#include "rts/external/ExternalFormatSource.hpp"
#include "rts/operator/RCFileScan.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/external/ExternalInputTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace norda::test {

// Bytes of a file in the order they are appended.
class FileImage {
   public:
   FileImage& raw(std::string_view bytes) {
      data += bytes;
      return *this;
   }
   FileImage& byte(uint8_t value) {
      data += static_cast<char>(value);
      return *this;
   }
   // Most significant byte first.
   FileImage& int32(int32_t value) {
      auto bits = static_cast<uint32_t>(value);
      for (int shift = 24; shift >= 0; shift -= 8) byte(static_cast<uint8_t>(bits >> shift));
      return *this;
   }
   // The variable-length form: one byte from -112 to 127, else a size byte and the big-endian
   // bytes of the value (inverted for a negative one).
   FileImage& vint(int32_t value) {
      if (value >= -112 && value <= 127) return byte(static_cast<uint8_t>(value));
      int64_t bits = value;
      int first = -112;
      if (bits < 0) {
         bits = ~bits;
         first = -120;
      }
      int count = 0;
      for (int64_t rest = bits; rest != 0; rest >>= 8) ++count;
      byte(static_cast<uint8_t>(first - count));
      for (int i = count - 1; i >= 0; --i) byte(static_cast<uint8_t>(bits >> (8 * i)));
      return *this;
   }
   FileImage& text(std::string_view bytes) {
      vint(static_cast<int32_t>(bytes.size()));
      return raw(bytes);
   }

   std::string data;
};

inline std::string syncOf(char fill) { return std::string(16, fill); }

// A record-columnar header; without a column count it has no metadata entry.
inline FileImage recordColumnarHeader(const std::string* columnCount, const std::string& sync) {
   FileImage image;
   image.raw(std::string_view("RCF\x01", 4)).byte(0);
   if (columnCount) {
      image.int32(1).text("hive.io.rcfile.column.number").text(*columnCount);
   } else {
      image.int32(0);
   }
   return image.raw(sync);
}

inline FileImage recordColumnarHeader(unsigned columns, const std::string& sync) {
   std::string count = std::to_string(columns);
   return recordColumnarHeader(&count, sync);
}

// One column of a record group: its values, and the key buffer's VInts when they are not one per value.
struct GroupColumn {
   std::vector<std::string> values;
   std::vector<int32_t> key = {};
};

// Appends a record group of rows rows; a group after the first is preceded by 4 bytes and the sync.
inline void appendGroup(FileImage& image, uint32_t rows, const std::vector<GroupColumn>& columns, const std::string* sync) {
   FileImage key;
   key.vint(static_cast<int32_t>(rows));
   std::string values;
   for (const GroupColumn& column : columns) {
      FileImage lengths;
      if (column.key.empty()) {
         for (const std::string& value : column.values) lengths.vint(static_cast<int32_t>(value.size()));
      } else {
         for (int32_t v : column.key) lengths.vint(v);
      }
      std::string joined;
      for (const std::string& value : column.values) joined += value;
      key.vint(static_cast<int32_t>(joined.size())).vint(static_cast<int32_t>(joined.size()));
      key.vint(static_cast<int32_t>(lengths.data.size())).raw(lengths.data);
      values += joined;
   }
   if (sync) image.int32(-1).raw(*sync);
   auto keyLength = static_cast<int32_t>(key.data.size());
   image.int32(keyLength + static_cast<int32_t>(values.size())).int32(keyLength).int32(keyLength);
   image.raw(key.data).raw(values);
}

inline FileImage sequenceHeader(const std::string& sync) {
   FileImage image;
   image.raw(std::string_view("SEQ\x06", 4)).text("org.apache.hadoop.io.BytesWritable").text("org.apache.hadoop.io.Text");
   return image.byte(0).byte(0).int32(0).raw(sync);
}

// Appends a record with a key of keyBytes bytes, preceded by the sync escape and sync when one is given.
inline void appendRecord(FileImage& image, std::string_view text, const std::string* sync = nullptr, int keyBytes = 3) {
   if (sync) image.int32(-1).raw(*sync);
   FileImage value;
   value.text(text);
   image.int32(4 + keyBytes + static_cast<int32_t>(value.data.size())).int32(keyBytes).raw(std::string(keyBytes, 'k'));
   image.raw(value.data);
}

// A file in memory: its size is known from the start.
class MemoryFileReader final : public ExternalSourceReader {
   public:
   explicit MemoryFileReader(std::string bytes) : bytes(std::move(bytes)) {}

   uint64_t read(void* destination, uint64_t length) override {
      uint64_t n = std::min<uint64_t>(length, bytes.size() - position);
      std::memcpy(destination, bytes.data() + position, n);
      position += n;
      return n;
   }
   uint64_t getSize() const override { return bytes.size(); }

   private:
   std::string bytes;
   uint64_t position = 0;
};

// Files in memory, one reader each: a file source asks once, a stream source until none is left.
class MemorySource final : public ExternalFormatSource {
   public:
   MemorySource(std::vector<std::string> files, Kind kind = Kind::File) : files(std::move(files)), kind(kind) {}

   Kind getKind() const override { return kind; }
   const char* getName() const override { return "test.data"; }

   std::vector<std::string> files;
   Kind kind;
   size_t opened = 0;

   private:
   std::unique_ptr<ExternalSourceReader> createReaderImpl() override {
      if (opened == files.size()) return nullptr;
      return std::make_unique<MemoryFileReader>(files[opened++]);
   }
};

// The rows a scan handed over: the text of every requested column, "-" for the others.
struct CollectedRows {
   std::vector<std::vector<std::string>> rows;
   size_t stopAfter = std::numeric_limits<size_t>::max();
   // Runs after every row; may throw.
   std::function<void(RCFileScan&)> onRow;

   static bool collect(void* state, void*, RCFileScan& scan, const LambdaHolder*) {
      auto& self = *static_cast<CollectedRows*>(state);
      std::vector<std::string> row;
      for (size_t i = 0; i < scan.columnStore.size(); ++i) {
         const RCFileScan::Column& column = scan.columns[i];
         row.push_back(column.requested ? std::string(reinterpret_cast<const char*>(column.value), column.length) : "-");
      }
      self.rows.push_back(std::move(row));
      if (self.onRow) self.onRow(scan);
      return self.rows.size() < self.stopAfter;
   }
};

// A consumer lambda over a native function of the consumer's signature.
class NativeConsumer {
   public:
   NativeConsumer() { holder.entry.store(reinterpret_cast<const void*>(&CollectedRows::collect)); }
   NativeConsumer(const NativeConsumer&) = delete;
   NativeConsumer& operator=(const NativeConsumer&) = delete;

   RCFileScan::ConsumerFunction lambda() { return RCFileScan::ConsumerFunction(Lambda(&holder)); }

   LambdaHolder holder;
};

// The original text of the error a call raised, after checking its SQL state.
inline std::string errorOf(const std::function<void()>& call, const char* state = "22P04") {
   try {
      call();
   } catch (const RuntimeException& e) {
      EXPECT_EQ(toString(e.state), state) << e.message.original();
      return e.message.original();
   }
   ADD_FAILURE() << "no error raised";
   return {};
}

}
