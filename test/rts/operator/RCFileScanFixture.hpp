// The fixture of the record-columnar and sequence file scan tests: query resources, a collecting consumer and a
// scan over files in memory.
#pragma once

#include "RCFileTestSupport.hpp"

#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace norda::test {

class RCFileScanFixture : public ::testing::Test {
   protected:
   // Scans the files of one source with one flag per column (true: requested).
   void scanFiles(const std::vector<std::string>& files, const std::vector<bool>& requested,
                  ExternalFormatSource::Kind kind = ExternalFormatSource::Kind::File) {
      source = std::make_unique<MemorySource>(files, kind);
      auto flags = std::make_unique<bool[]>(requested.size() + 1);
      for (size_t i = 0; i < requested.size(); ++i) flags[i] = requested[i];
      RCFileScan::scan(resources, &rows, nullptr, *source, static_cast<unsigned>(requested.size()), flags.get(), false,
                       consumer.lambda());
   }
   void scanFile(const std::string& file, const std::vector<bool>& requested) { scanFiles({file}, requested); }
   // The original text of the format error that scanning the file raises.
   std::string errorOfFile(const std::string& file, const std::vector<bool>& requested, const char* state = "22P04") {
      return errorOf([&] { scanFile(file, requested); }, state);
   }

   QueryEnvironment environment;
   LargeQueryResources resources{environment.transaction};
   NativeConsumer consumer;
   CollectedRows rows;
   std::unique_ptr<MemorySource> source;
   const std::string sync = syncOf('S');
};

using Rows = std::vector<std::vector<std::string>>;

}
