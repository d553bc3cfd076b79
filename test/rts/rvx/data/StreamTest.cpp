// The memory stream, the packed layout and the encoding names, against values worked out by hand.
#include "rts/rvx/data/BitPacking.hpp"
#include "rts/rvx/data/EncodingFactory.hpp"
#include "rts/rvx/data/FORDataStream.hpp"
#include "rts/rvx/data/InvalidArgument.hpp"
#include "rts/rvx/data/MemoryDataStream.hpp"
#include "rts/rvx/data/RunLengthDataStream.hpp"
#include "rts/rvx/data/ValueHeap.hpp"

#include <gtest/gtest.h>

namespace norda::rvx {
namespace {

// Returns the code of the engine's error, or 0 when the action throws nothing. Exceptions of
// another type pass through and fail the test.
int codeOf(const std::function<void()>& action) {
   try {
      action();
   } catch (const RVX_RuntimeError& error) {
      return error.getCode();
   }
   return 0;
}

TEST(MemoryDataStream, SeeksWithinItsBytesAndFreezesWhenForked) {
   auto stream = std::make_shared<MemoryDataStream>();
   EXPECT_EQ(stream->Seek(0, 8, false), 0u);
   // Position 0 of an empty stream is valid and has 0 bytes to offer; position 1 is already past
   // the end.
   EXPECT_EQ(codeOf([&] { stream->Seek(1, 0, false); }), 40264);
   stream->Append("abcdef", 6);
   // Seek returns what is available from the new position, 6 - 2 = 4 bytes, even though only one
   // was asked for.
   EXPECT_EQ(stream->Seek(2, 1, false), 4u);
   EXPECT_EQ(*stream->GetInput(0), 'c');
   // GetInput counts from the current position: 2 + 5 = 7 lies beyond the six bytes.
   EXPECT_EQ(codeOf([&] { stream->GetInput(5); }), 40738);
   // A writable stream is forked only if the caller allows it to be frozen. The refused call
   // leaves it writable, the next one ends its writing for good.
   EXPECT_EQ(codeOf([&] { stream->Fork(false); }), 40259);
   EXPECT_TRUE(stream->IsWritable());
   auto fork = stream->Fork(true);
   EXPECT_FALSE(stream->IsWritable());
   EXPECT_NE(fork->GetId(), stream->GetId());
   EXPECT_EQ(fork->GetPosition(), 2u);
   // Appending nothing is accepted even on a frozen stream; a single byte is not.
   EXPECT_NO_THROW(stream->Append("x", 0));
   EXPECT_EQ(codeOf([&] { stream->Append("x", 1); }), 40257);
}

TEST(BitPacking, LaysFieldsLeastSignificantBitFirst) {
   // Three-bit fields: field 10 takes bits 30 and 31 of word 0 and bit 0 of word 1.
   std::vector<uint32_t> codes(32, 0);
   codes[10] = 7;
   codes[11] = 5;
   // 32 fields of 3 bits are 96 bits, or 12 bytes.
   std::vector<uint8_t> words(packedBytes(3, 32));
   ASSERT_EQ(words.size(), 12u);
   packFields(3, 32, codes.data(), words.data());
   EXPECT_EQ(words[3], 0xC0);
   // Field 10 leaves its top bit in bit 0 of word 1, and field 11, with the value 5, follows in
   // bits 1 to 3: 1 + (5 << 1) = 0x0B.
   EXPECT_EQ(words[4], 0x0B);
   std::vector<uint32_t> fields(32);
   unpackFields(3, 32, words.data(), fields.data());
   EXPECT_EQ(fields, codes);
   // Only the low bits of a code are kept.
   codes[0] = 0xFF;
   packFields(3, 32, codes.data(), words.data());
   unpackFields(3, 32, words.data(), fields.data());
   EXPECT_EQ(fields[0], 7u);
   EXPECT_EQ(codeOf([] { checkPackWidth(25); }), 40676);
   EXPECT_EQ(codeOf([] { checkPackWidth(0); }), 40676);
}

TEST(FORDataStream, AddsTheReferenceInTheValueWidth) {
   // One byte values, four bits, reference 10, first word 0x76543210: 10, 11, ..., 17.
   std::vector<uint8_t> stored = {8, 0, 0, 0, 0, 0, 0, 0, 25, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0, 0, 0, 4, 1, 10,
      0x10, 0x32, 0x54, 0x76, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
   auto stream = EncodingFactory::CreateEncodingStream(std::make_shared<MemoryDataStream>(stored), u"for");
   ASSERT_EQ(stream->Seek(0, 8, false), 8u);
   std::vector<uint8_t> values(8);
   stream->ReadResident(0, 8, values.data());
   // The low half of a byte comes first: 0x10 gives 0 and then 1, which the reference turns into
   // 10 and 11.
   EXPECT_EQ(values, (std::vector<uint8_t>{10, 11, 12, 13, 14, 15, 16, 17}));
   EXPECT_EQ(codeOf([&] { stream->Seek(9, 0, false); }), 40171);
   // A stream too short for its one page.
   stored.resize(30);
   // Of 41 bytes 30 remain, so packed fields are missing at the end. The constructor itself
   // refuses the stream, before any read.
   EXPECT_EQ(codeOf([&] { FORDataStream(std::make_shared<MemoryDataStream>(stored)); }), 40169);
}

TEST(EncodingFactory, KnowsOnlyItsNames) {
   auto stored = std::make_shared<MemoryDataStream>();
   // The name for no encoding gives back the very stream passed in, without a wrapper.
   EXPECT_EQ(EncodingFactory::CreateEncodingStream(stored, u"none"), stored);
   // Names must match exactly, so capitals or a trailing blank make them unknown.
   for (const char16_t* name : {u"RLE", u"rle ", u"", u"zip"})
      EXPECT_EQ(codeOf([&] { EncodingFactory::CreateEncodingStream(stored, name); }), 40138);
   // The name is known here, but an empty stream is no run-length stream, hence a different code.
   EXPECT_EQ(codeOf([&] { EncodingFactory::CreateEncodingStream(stored, u"rle"); }), 40386);
}

TEST(ValueHeap, ChoosesPrefixesAndChecksTokens) {
   // The narrowest prefix that can hold the length: 200 fits one byte, 300 does not, 70000 exceeds
   // 65535 and 5000000000 exceeds 2^32 - 1.
   EXPECT_EQ(ValueHeap::prefixWidthFor(200), 1u);
   EXPECT_EQ(ValueHeap::prefixWidthFor(300), 2u);
   EXPECT_EQ(ValueHeap::prefixWidthFor(70000), 4u);
   EXPECT_EQ(ValueHeap::prefixWidthFor(5000000000ull), 8u);
   // Fixed, size 4, five entries of which the first is reserved.
   std::vector<uint8_t> fixed(20);
   for (uint8_t i = 0; i < 20; ++i) fixed[i] = i;
   ValueHeap fixedHeap(std::make_shared<MemoryDataStream>(fixed), true, 4);
   EXPECT_EQ(fixedHeap.GetCount(), 4u);
   // Token 0 skips the reserved entry and reads bytes 4 to 7. Token 4 would start at byte 20, the
   // end of the heap, and has no value.
   EXPECT_EQ(*fixedHeap.GetValue(0), (std::vector<uint8_t>{4, 5, 6, 7}));
   EXPECT_FALSE(fixedHeap.GetValue(4));
   // Variable, one-byte prefixes; an entry whose prefix runs past the heap reads as NULL.
   std::vector<uint8_t> variable = {3, 'a', 'b', 'c', 2, 'd', 'e', 200, 'f'};
   ValueHeap variableHeap(std::make_shared<MemoryDataStream>(variable), false, 255);
   // Tokens of a variable heap are byte offsets of the prefix: the first entry takes bytes 0 to 3,
   // so the second has token 4. At 7 the prefix promises 200 bytes where one is left.
   EXPECT_EQ(*variableHeap.GetValue(0), (std::vector<uint8_t>{'a', 'b', 'c'}));
   EXPECT_EQ(*variableHeap.GetValue(4), (std::vector<uint8_t>{'d', 'e'}));
   EXPECT_FALSE(variableHeap.GetValue(7));
   EXPECT_FALSE(variableHeap.GetValue(ValueHeap::nullToken));
}

}
}

namespace norda::rvx {
namespace {

// Runs of 256, 256 and 1 copies of 7 in one-byte records; a value of 9 after them.
std::vector<uint8_t> runLengthStream() {
   // A record stores the run's length less one, so that 255 stands for 256 copies and 0 for one.
   // That is why 513 copies of 7 need three records.
   return {0x02, 0x02, 0, 0, 0, 0, 0, 0, 1, 1, 255, 7, 255, 7, 0, 7, 0, 9};
}

TEST(RunLengthDataStream, DecodesAndSplitsRuns) {
   auto stream = std::make_shared<RunLengthDataStream>(std::make_shared<MemoryDataStream>(runLengthStream()));
   ASSERT_EQ(stream->GetSize(), 514u);
   // Values 512 and 513 lie in different records, the last 7 and the 9, so this request crosses a
   // run boundary.
   ASSERT_EQ(stream->Seek(512, 2, false), 2u);
   EXPECT_EQ(*stream->GetInput(0), 7);
   EXPECT_EQ(*stream->GetInput(1), 9);
   // Backwards: the runs are read again from the first.
   ASSERT_GE(stream->Seek(3, 1, false), 1u);
   EXPECT_EQ(*stream->GetInput(0), 7);
   MemoryDataStream lengths, values;
   // Split gives one length and one value per record and does not merge neighbouring runs of the
   // same value: 7 appears three times.
   stream->Split(lengths, values);
   std::vector<uint64_t> counts(4);
   lengths.ReadAt(0, 32, counts.data());
   EXPECT_EQ(counts, (std::vector<uint64_t>{256, 256, 1, 1}));
   EXPECT_EQ(values.GetSize(), 4u);
   // Splitting goes through all runs but leaves the stream's own position where the last Seek put
   // it.
   EXPECT_EQ(stream->GetPosition(), 3u);
   EXPECT_EQ(GetEncodingName(stream), u"rle");
   EXPECT_EQ(GetEncodingName(std::make_shared<MemoryDataStream>()), u"none");
}

TEST(RunLengthDataStream, ReportsRecordsEndingBeforeTheSize) {
   auto bytes = runLengthStream();
   // Raises the size in the header from 514 (0x0202) to 770 (0x0302), while the records still hold
   // 514 values.
   bytes[1] = 0x03;
   RunLengthDataStream stream(std::make_shared<MemoryDataStream>(bytes));
   // Construction accepts the stream; the shortage is reported once a Seek asks for more values
   // than the records give.
   EXPECT_EQ(codeOf([&] { stream.Seek(0, stream.GetSize(), false); }), 40389);
}

}
}
