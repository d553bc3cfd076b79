// Test support for the index structures: the persisted form as bytes, and forms built from numbers.
#pragma once

#include "rts/database/storage/ObjectStoreStream.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace norda::test {

// What index.write produces, checked to be exactly index.writtenSize() bytes.
template <class Index>
std::vector<uint8_t> writtenForm(const Index& index) {
   std::vector<uint8_t> bytes;
   uint64_t size = index.writtenSize();
   {
      ObjectStoreWriter writer(size, 0, ChecksumMode::None, [&](const void* data, uint64_t length) {
         bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + length);
      });
      index.write(writer);
      EXPECT_EQ(writer.getPosition(), size);
   }
   return bytes;
}

// The little-endian bytes of the given 64-bit words.
inline std::vector<uint8_t> words(std::initializer_list<uint64_t> values) {
   std::vector<uint8_t> bytes;
   for (uint64_t value : values)
      for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
   return bytes;
}

// The message of the physical corruption found in a record of the tag.
inline std::string corruptedRecord(const char* tag) {
   return std::string("The Norda database is physically corrupted: Norda detected an invalid `") + tag + "` record.";
}

template <class Index>
void readForm(Index& index, const std::vector<uint8_t>& bytes) {
   ObjectStoreReader reader(bytes.data(), bytes.size());
   index.read(reader);
}

}
