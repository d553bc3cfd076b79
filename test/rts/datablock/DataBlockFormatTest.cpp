// Tests of the data-block layout: header sizes, area rounding, offsets of both layouts, and the
// checks a reader applies to a column's kind and offsets.
#include "rts/database/DatabaseInfo.hpp"
#include "rts/datablock/DataBlockFormat.hpp"

#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/datablock/DataBlockTestSupport.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

using datablock::AreaOffsets;

// Lays out areas from given sizes and reads columns back from hand-made buffers. In a single
// buffer the columns' areas are grouped by sort, so an area's end is found from a neighbour's
// start; in separate buffers each column has its own header and areas. Reading a column checks its
// kind and offsets and reports this message with state XX001 when they break the rules, unless the
// integrity setting is off.
const std::string corruptOffsets =
   "The Norda database is physically corrupted: Norda detected an invalid `ObjectStore.BlockPartition.DataBlock.OffsetsIndex` record.";

TEST(DataBlockFormatTest, SingleBufferHeadersEndAtTheNextMultipleOfSixteen) {
   // The header takes 8 bytes plus 40 per column, raised to 16: two columns need 88 and get 96,
   // three need exactly 128, four need 168 and get 176.
   for (auto [columns, end] : {std::pair{1u, 48u}, {2u, 96u}, {3u, 128u}, {4u, 176u}}) {
      std::vector<CompressionSizes> sizes(columns, CompressionSizes{16, 0, 0, 0});
      std::vector<AreaOffsets> offsets;
      datablock::layoutSingleBuffer(sizes, offsets);
      EXPECT_EQ(offsets[0].summary, end) << columns;
      EXPECT_EQ(datablock::singleBufferHeaderSize(columns), end);
   }
}

TEST(DataBlockFormatTest, AreasAreRaisedToSixteenAndGroupedByKind) {
   std::vector<CompressionSizes> sizes{{8212, 0, 100, 0}, {32, 16, 5, 17}};
   std::vector<AreaOffsets> offsets;
   uint64_t size = datablock::layoutSingleBuffer(sizes, offsets);
   // Meta areas at 96 and 96 + 8224, dictionaries after both, then data, then strings.
   EXPECT_EQ(offsets[0], (AreaOffsets{96, 8352, 8368, 8496}));
   EXPECT_EQ(offsets[1], (AreaOffsets{8320, 8352, 8480, 8496}));
   // The data areas of 100 and 5 bytes take 112 and 16, which puts the strings at 8368 + 128 =
   // 8496. The only string area has 17 bytes and takes 32, giving 8528.
   EXPECT_EQ(size, 8528u);

   AreaOffsets separate;
   // Offsets count from the end of the 48-byte column header, but the size includes it: 8224 + 112
   // + 48 = 8384.
   EXPECT_EQ(datablock::layoutSeparateBuffer(sizes[0], separate), 8384u);
   EXPECT_EQ(separate, (AreaOffsets{0, 8224, 8224, 8336}));
   EXPECT_EQ(datablock::layoutSeparateBuffer(CompressionSizes{32, 16, 48, 0}, separate), 48u + 96u);
}

// A hand-made single buffer of two columns whose areas are all empty except data.
struct SingleBufferForm {
   // 96 bytes of header and descriptors, then 32 bytes of data for each column.
   std::vector<uint8_t> bytes = std::vector<uint8_t>(160);
   std::vector<DataBlockHandle::Buffer> records;

   SingleBufferForm() {
      datablock::BlockHeader header{3, 0};
      std::memcpy(bytes.data(), &header, 8);
      // The fields are the offsets of summary, dictionary and data, then the kind, then the offset
      // of the strings, here the end of the buffer.
      setDescriptor(0, {96, 96, 96, 10, 160});
      setDescriptor(1, {96, 96, 128, 10, 160});
   }
   void setDescriptor(uint32_t i, datablock::ColumnDescriptor descriptor) { std::memcpy(bytes.data() + 8 + 40 * i, &descriptor, 40); }
   // The handle points into records and bytes, so the form must outlive it.
   DataBlockHandle handle() {
      records = {{bytes.data(), bytes.size()}};
      return {records.data(), singleBufferPackMode, 2};
   }
};

TEST(DataBlockFormatTest, SingleBufferAreasEndAtTheNextColumnsOrTheFirstColumnsNextArea) {
   SingleBufferForm form;
   DataBlockHandle handle = form.handle();
   DataBlock::ColumnView first = DataBlock::readColumn(handle, 0);
   DataBlock::ColumnView last = DataBlock::readColumn(handle, 1);
   EXPECT_EQ(first.tupleCount, 3u);
   EXPECT_EQ(first.kind, 10u);
   EXPECT_EQ(first.data.start - form.bytes.data(), 96);
   EXPECT_EQ(first.data.size, 32u);
   EXPECT_EQ(last.data.start - form.bytes.data(), 128);
   // No column follows, so the data ends where the first column's strings begin: 160 - 128 = 32.
   EXPECT_EQ(last.data.size, 32u);
   EXPECT_EQ(last.stringData.size, 0u);
}

TEST(DataBlockFormatTest, BrokenSingleBufferOffsetsAreCorruption) {
   // In turn: a kind above the highest one, 51; strings at 152 and data at 136, neither a multiple
   // of 16; and a dictionary that starts behind the data.
   for (datablock::ColumnDescriptor broken : {datablock::ColumnDescriptor{96, 96, 96, 52, 160}, {96, 96, 96, 10, 152},
                                              {96, 96, 136, 10, 160}, {96, 112, 96, 10, 160}}) {
      SingleBufferForm form;
      form.setDescriptor(1, broken);
      DataBlockHandle handle = form.handle();
      test::expectRuntimeError([&] { DataBlock::readColumn(handle, 1); }, "XX001", corruptOffsets);
      // With the setting off the same descriptor is read without an error. The setting is restored
      // at the end of each round, so the next one is checked again.
      test::ScopedSetting<bool> off(validatePhysicalDatabaseIntegrity, false);
      EXPECT_EQ(DataBlock::readColumn(handle, 1).kind, broken.kind);
   }
}

TEST(DataBlockFormatTest, BrokenSeparateOffsetsAreCorruption) {
   struct Case {
      datablock::ColumnHeader header;
      uint64_t bufferSize;
      bool valid;
   };
   // The valid case has areas of 16 bytes each and strings at 48, the end of the 96-byte buffer
   // without its header. The others change one thing: the kind, an offset that is no multiple of
   // 16, a dictionary behind the data, strings beyond the end, or a buffer size that is no
   // multiple of 16.
   for (const Case& c : {Case{{1, 0, 16, 32, 51, 48, 0}, 96, true}, Case{{1, 0, 16, 32, 52, 48, 0}, 96, false},
                         Case{{1, 0, 8, 32, 10, 48, 0}, 96, false}, Case{{1, 0, 32, 16, 10, 48, 0}, 96, false},
                         Case{{1, 0, 16, 32, 10, 40, 0}, 96, false}, Case{{1, 0, 16, 32, 10, 64, 0}, 96, false},
                         Case{{1, 0, 16, 32, 10, 48, 0}, 104, false}}) {
      std::vector<uint8_t> bytes(c.bufferSize);
      std::memcpy(bytes.data(), &c.header, sizeof(c.header));
      uint8_t header[8] = {1};
      // The block header is the first buffer, so the column's own buffer comes second.
      std::vector<DataBlockHandle::Buffer> records{{header, 8}, {bytes.data(), bytes.size()}};
      DataBlockHandle handle{records.data(), separateBuffersPackMode, 1};
      if (c.valid) {
         DataBlock::ColumnView column = DataBlock::readColumn(handle, 0);
         EXPECT_EQ(column.summary.size, 16u);
         EXPECT_EQ(column.dictionary.size, 16u);
         EXPECT_EQ(column.data.size, 16u);
         EXPECT_EQ(column.stringData.size, 0u);
         EXPECT_EQ(column.data.start, bytes.data() + 48 + 32);
      } else {
         test::expectRuntimeError([&] { DataBlock::readColumn(handle, 0); }, "XX001", corruptOffsets);
      }
   }
}

}
}
