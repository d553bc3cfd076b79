// Test support for database files: whole-file reads and writes, hooks that count or refuse growth, expected errors.
#pragma once

#include "infra/osdep/GrowableFile.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <any>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace norda::test {

inline std::vector<uint8_t> readWholeFile(const boost::filesystem::path& path) {
   std::ifstream in(path.string(), std::ios::binary);
   return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeWholeFile(const boost::filesystem::path& path, const std::vector<uint8_t>& bytes) {
   std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
   out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

template <typename T>
T loadAt(const std::vector<uint8_t>& bytes, size_t offset) {
   T value;
   std::memcpy(&value, bytes.data() + offset, sizeof(T));
   return value;
}

template <typename T>
void storeAt(std::vector<uint8_t>& bytes, size_t offset, T value) {
   std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// Records every growth it is told of; throws 58030 at the armed call of an operation.
class RecordingHook final : public GrowableFile::OnAllocate {
   public:
   void onAllocate(const GrowableFile&, int64_t growth, const char* operation) override {
      growths.push_back(growth);
      if (failOperation == operation && --failAfter == 0)
         throw RuntimeException(makeSqlstate("58030"), LocalizedString("test", "refused by the test"));
   }

   // The count-th call of operation from now on throws.
   void failAt(std::string operation, int count) {
      failOperation = std::move(operation);
      failAfter = count;
   }

   std::vector<int64_t> growths;

   private:
   std::string failOperation;
   int failAfter = 0;
};

// Runs body, which must throw norda::RuntimeException with the state and the source message.
inline void expectRuntimeError(const std::function<void()>& body, const char* state, const std::string& message) {
   try {
      body();
      ADD_FAILURE() << "no error, expected " << state << " " << message;
   } catch (const RuntimeException& e) {
      EXPECT_EQ(toString(e.state), state) << e.message.original();
      EXPECT_EQ(std::string(e.message.original()), message);
   }
}

}
