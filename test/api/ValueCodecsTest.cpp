// The binary COPY writers and result readers, and data chunks.
#include "api/include/norda/nordaapi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(ValueCodecsTest, WritersWriteOnlyWhenSpaceSuffices) {
   // The filler byte 0xee reveals whether a writer touched the buffer. Each writer returns the
   // size it needs, and with one byte too little it must leave the buffer alone.
   Bytes buffer(32, 0xee);
   EXPECT_EQ(norda_write_header(buffer.data(), 18), 19u);
   EXPECT_EQ(buffer[0], 0xee);
   EXPECT_EQ(norda_write_header(buffer.data(), 19), 19u);
   EXPECT_EQ(std::memcmp(buffer.data(), "NRDCPY\0\0\0\0\0\0\0\0\0\0\0\0\0", 19), 0);
   // Five bytes: a leading 0 that marks a value as present, then the number in little-endian
   // order. The not_null form omits the marker and takes four.
   EXPECT_EQ(norda_write_int32(buffer.data(), 5, 1), 5u);
   EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5), (Bytes{0, 1, 0, 0, 0}));
   EXPECT_EQ(norda_write_int32_not_null(buffer.data(), 4, -2), 4u);
   EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), (Bytes{0xfe, 0xff, 0xff, 0xff}));
   const uint8_t abc[] = {0x61, 0x62, 0x63};
   std::fill(buffer.begin(), buffer.end(), 0xee);
   // 1 marker byte + 4 length bytes + 3 data bytes = 8, so 7 is just too small.
   EXPECT_EQ(norda_write_varbinary(buffer.data(), 7, abc, 3), 8u);
   EXPECT_EQ(buffer[0], 0xee);
   EXPECT_EQ(norda_write_varbinary(buffer.data(), 8, abc, 3), 8u);
   EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 8), (Bytes{0, 3, 0, 0, 0, 0x61, 0x62, 0x63}));
   // A null data pointer is accepted with length 0; only the length is written.
   EXPECT_EQ(norda_write_varbinary_not_null(buffer.data(), 4, nullptr, 0), 4u);
   EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), (Bytes{0, 0, 0, 0}));
   // With no space the target is not touched, so a null target serves to ask for the size.
   EXPECT_EQ(norda_write_null(nullptr, 0), 1u);
   norda_data128_t wide;
   for (int i = 0; i < 16; ++i) wide.bytes[i] = static_cast<uint8_t>(i);
   EXPECT_EQ(norda_write_data128(buffer.data(), 17, &wide), 17u);
   EXPECT_EQ(buffer[0], 0);
   EXPECT_EQ(buffer[16], 15);
}

TEST(ValueCodecsTest, ReadersTakeUnalignedLittleEndian) {
   const uint8_t max16[] = {0xff, 0x7f};
   EXPECT_EQ(norda_read_int16(max16), 32767);
   uint8_t bytes[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
   // Starts one byte into the array; the lowest address holds the lowest byte, 1.
   EXPECT_EQ(norda_read_int64(bytes + 1), 0x0807060504030201);
   // Returns the address passed in: the bytes are not copied, so the result lives only as long as
   // its source.
   EXPECT_EQ(norda_read_varbinary(bytes + 3), bytes + 3);
}

TEST(DataChunkTest, CreatedWithHeaderAndResizedKeepingContents) {
   norda_data_chunk_t* chunk = norda_create_data_chunk();
   ASSERT_NE(chunk, nullptr);
   EXPECT_EQ(norda_get_chunk_data_size(chunk), 16777216u);
   EXPECT_EQ(norda_get_chunk_header_size(), 19u);
   EXPECT_EQ(std::memcmp(norda_get_chunk_data(chunk), "NRDCPY\0\0\0\0\0\0\0\0\0\0\0\0\0", 19), 0);
   // Marks the last byte of the initial 16 MiB, so growing must carry over the whole contents and
   // not just the header.
   norda_get_chunk_data(chunk)[16777215] = 42;
   ASSERT_EQ(norda_resize_data_chunk(chunk, 32u << 20), nullptr);
   EXPECT_EQ(norda_get_chunk_data_size(chunk), 32u << 20);
   EXPECT_EQ(norda_get_chunk_data(chunk)[16777215], 42);
   // Shrinking cuts the end off and keeps the start. The data pointer is fetched anew after each
   // resize instead of being held across it.
   ASSERT_EQ(norda_resize_data_chunk(chunk, 100), nullptr);
   EXPECT_EQ(std::memcmp(norda_get_chunk_data(chunk), "NRDCPY", 6), 0);
   norda_destroy_data_chunk(chunk);
}

}
