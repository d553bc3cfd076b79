// Test support for external input: readers over bytes in memory, a caller that hands one to a
// stdin source, and files in the test program's private folder.
#pragma once

#include "rts/statement/ExternalSourceReader.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace norda::test {

// Delivers its bytes in order; the size is what it has delivered so far, like a client stream.
// Skipping keeps the base class's reading form.
class MemoryReader final : public ExternalSourceReader {
   public:
   explicit MemoryReader(std::string bytes) : bytes(std::move(bytes)) {}

   uint64_t read(void* destination, uint64_t length) override {
      uint64_t n = std::min<uint64_t>(length, bytes.size() - position);
      std::memcpy(destination, bytes.data() + position, n);
      position += n;
      ++reads;
      return n;
   }
   uint64_t getSize() const override { return position; }

   std::string bytes;
   uint64_t position = 0;
   int reads = 0;
};

// A caller that hands the client's stream out once and records the column count it was asked for.
class MemoryInputInfo final : public ExecutionInputInfo {
   public:
   explicit MemoryInputInfo(std::string bytes) : bytes(std::move(bytes)) {}

   std::unique_ptr<ExternalSourceReader> createStdinReader(uint16_t columns, bool) override {
      columnCount = columns;
      return std::make_unique<MemoryReader>(bytes);
   }

   std::string bytes;
   uint16_t columnCount = 0;
};

// A file with the given bytes under the program's private temporary folder, removed at the end.
class TemporaryFile {
   public:
   explicit TemporaryFile(const std::string& bytes)
      : TemporaryFile(bytes, boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("input-%%%%%%%%")) {}
   TemporaryFile(const std::string& bytes, boost::filesystem::path where) : path(std::move(where)) {
      std::ofstream out(path.string(), std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
   }
   ~TemporaryFile() {
      boost::system::error_code ignored;
      boost::filesystem::remove(path, ignored);
   }
   TemporaryFile(const TemporaryFile&) = delete;
   TemporaryFile& operator=(const TemporaryFile&) = delete;

   std::string name() const { return path.string(); }

   boost::filesystem::path path;
};

}
