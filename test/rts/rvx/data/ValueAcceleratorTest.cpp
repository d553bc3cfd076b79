// Tests of interning values in heaps and of the two accelerators that find them.
#include "rts/rvx/data/InvalidArgument.hpp"
#include "rts/rvx/data/MemoryDataStream.hpp"
#include "rts/rvx/data/ValueAccelerator.hpp"

#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <random>

namespace norda::rvx {
namespace {

// Variable width with a one-byte length prefix in the heap, so an entry takes one byte more than
// its value.
const usrtype& text() {
   static usrtype type(PropertyMap{{u"size", u"100"}});
   return type;
}

const usrtype& eightBytes() {
   static usrtype type(PropertyMap{{u"size", u"8"}, {u"fixed", u"true"}});
   return type;
}

// The length is taken from the string, so the leading zero bytes that eight() produces count as
// part of the value.
typed_value value(const usrtype& type, const std::string& bytes) {
   return typed_value(&type, bytes.data(), bytes.size(), false);
}

// Writes the number with its highest byte first, so comparing the bytes gives the numeric order
// that the ascending heaps below depend on. For 258 the last two bytes become 1 and 2.
std::string eight(uint64_t n) {
   std::string bytes(8, '\0');
   for (int i = 0; i < 8; ++i) bytes[7 - i] = static_cast<char>(n >> (8 * i));
   return bytes;
}

// FindToken only searches, while GetToken appends a value it does not find. The token of "x" is 4
// because "abc" takes a length byte and three more. Asking again for "abc", or for null, adds
// nothing, which the six bytes read back confirm.
TEST(HeapTokens, InternEachValueOnce) {
   auto stream = std::make_shared<MemoryDataStream>();
   ValueHeap heap(&text(), stream);
   EXPECT_EQ(heap.FindToken(value(text(), "abc")), ValueHeap::nullToken);
   EXPECT_EQ(heap.GetToken(value(text(), "abc")), 0u);
   EXPECT_EQ(heap.GetToken(value(text(), "x")), 4u);
   EXPECT_EQ(heap.GetToken(value(text(), "abc")), 0u);
   EXPECT_EQ(heap.GetToken(typed_value(&text())), ValueHeap::nullToken);
   EXPECT_EQ(heap.FindToken(value(text(), "x")), 4u);
   EXPECT_EQ(heap.FindToken(value(text(), "zz")), ValueHeap::nullToken);
   std::vector<uint8_t> bytes(stream->GetSize());
   stream->ReadAt(0, bytes.size(), bytes.data());
   EXPECT_EQ(bytes, (std::vector<uint8_t>{3, 'a', 'b', 'c', 1, 'x'}));
   // Bytes that are an entry of the heap name it without a lookup; other resident bytes do not.
   stream->Seek(0, 6, false);
   // Offset 5 is the "x" whose length byte sits at 4, so the pointer and length match that entry
   // and its token 4 is returned.
   EXPECT_EQ(heap.GetToken(typed_value(&text(), stream->GetInput(5), 1, true)), 4u);
   // Seek makes the bytes resident before GetInput gives out a pointer into them.
   stream->Seek(0, 6, false);
   // These two bytes are "bc" from the middle of "abc". The byte in front of them is an 'a', not
   // the length 2, so they are no entry and get a new one at the end, offset 6.
   EXPECT_EQ(heap.GetToken(typed_value(&text(), stream->GetInput(2), 2, true)), 6u);
   // A value too long for the prefix is refused, not cut.
   std::string tooLong(256, 'y');
   // 256 is one more than a one-byte length prefix can hold.
   EXPECT_THROW(heap.GetToken(value(text(), tooLong)), RuntimeException);
}

TEST(HeapTokens, AFixedHeapBeginsWithTheNullEntry) {
   auto stream = std::make_shared<MemoryDataStream>();
   ValueHeap heap(&eightBytes(), stream);
   EXPECT_EQ(heap.GetToken(value(eightBytes(), eight(7))), 0u);
   EXPECT_EQ(heap.GetToken(value(eightBytes(), eight(9))), 1u);
   // Three entries of eight bytes: the null entry, then 7 and 9. Tokens of a fixed heap count
   // entries after the null one, so token 1 lies at byte 16.
   EXPECT_EQ(stream->GetSize(), 24u);
   typed_value back;
   EXPECT_EQ(heap.ReadValue(1, back).length, 8u);
   EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.data), 8), eight(9));
   // Storing into a token column interns the value and writes its token.
   uint8_t tokens[3] = {0xEE, 0xEE, 0xEE}, flags = 0;
   // 9 is already interned and gives token 1 in row 2, while 11 is new and gives token 2 in row 0.
   // Row 1 keeps its 0xEE, as a store touches only its own row.
   eightBytes().store({tokens, &heap, 1, 3, &flags}, 2, value(eightBytes(), eight(9)));
   eightBytes().store({tokens, &heap, 1, 3, &flags}, 0, value(eightBytes(), eight(11)));
   EXPECT_EQ(tokens[2], 1);
   EXPECT_EQ(tokens[0], 2);
   EXPECT_EQ(tokens[1], 0xEE);
   // A heap over a stream that cannot grow refuses.
   struct ReadOnly : MemoryDataStream {
      void Append(const void* data, uint64_t length) override { DataStream::Append(data, length); }
   };
   ValueHeap frozen(&eightBytes(), std::make_shared<ReadOnly>());
   // Creating the heap over this stream succeeds. Interning the first value is what needs an
   // append, and that is where the error arises.
   EXPECT_THROW(frozen.GetToken(value(eightBytes(), eight(1))), RVX_InvalidArgument);
}

// The entries start at 0, 4 and 6. Before build() even a value that is in the heap is not found.
// Null is never given an id, neither by lookup nor by insert.
TEST(HashAccelerator, IndexesTheHeapAndIgnoresNulls) {
   auto stream = std::make_shared<MemoryDataStream>(std::vector<uint8_t>{3, 'a', 'b', 'c', 1, 'x', 2, 'q', 'r'});
   hashaccel accelerator(&text(), stream);
   EXPECT_EQ(accelerator.lookup(value(text(), "x")), usraccel::noId);
   accelerator.build();
   EXPECT_TRUE(accelerator.flag_1());
   EXPECT_EQ(accelerator.lookup(value(text(), "abc")), 0u);
   EXPECT_EQ(accelerator.lookup(value(text(), "qr")), 6u);
   EXPECT_EQ(accelerator.lookup(typed_value(&text())), usraccel::noId);
   EXPECT_EQ(accelerator.insert(typed_value(&text()), 3), usraccel::noId);
   // A present value keeps its id whatever id is offered.
   EXPECT_EQ(accelerator.insert(value(text(), "x"), 99), 4u);
   // Values arrived out of order: the second flag tells.
   EXPECT_FALSE(accelerator.flag_2());
   // The entry is appended by hand at offset 4 + 2 + 3 = 9 before the insert, so the id 9 offered
   // for "zz" names bytes that exist.
   const uint8_t appended[] = {2, 'z', 'z'};
   stream->Append(appended, 3);
   EXPECT_EQ(accelerator.insert(value(text(), "zz"), 9), 9u);
   EXPECT_EQ(accelerator.last_id(), 9u);
   EXPECT_EQ(accelerator.lookup(value(text(), "zz")), 9u);
}

TEST(HashAccelerator, KeepsOnlyTheBlockOfTheLastInsert) {
   auto stream = std::make_shared<MemoryDataStream>();
   // 16 bytes a page hold two values of eight bytes. The limit is set before the first value is
   // interned, so it applies to the whole run.
   stream->SetPageLimit(16);
   ValueHeap heap(&eightBytes(), stream);
   // Ascending values; blocks of two ids.
   for (uint64_t n = 1; n <= 5; ++n) EXPECT_EQ(heap.GetToken(value(eightBytes(), eight(n))), n - 1);
   usraccel* accelerator = stream->GetAccelerator();
   ASSERT_NE(accelerator, nullptr);
   EXPECT_TRUE(accelerator->flag_1());
   EXPECT_TRUE(accelerator->flag_2());
   EXPECT_EQ(accelerator->value_count(), 5u);
   // The value 5 has id 4 and lies in the block of the last insert. The value 1 with id 0 is in
   // the heap as well but no longer in the table, so noId does not prove that a value is absent,
   // even while the first flag is true.
   EXPECT_EQ(accelerator->lookup(value(eightBytes(), eight(5))), 4u);
   EXPECT_EQ(accelerator->lookup(value(eightBytes(), eight(1))), usraccel::noId);
   // The last value is found without the table.
   EXPECT_EQ(accelerator->insert(value(eightBytes(), eight(5)), 77), 4u);
}

TEST(HashAccelerator, ManyWideValuesAreAllFound) {
   auto stream = std::make_shared<MemoryDataStream>();
   ValueHeap heap(&eightBytes(), stream);
   // The fixed seed gives the same numbers on each run. The test needs them distinct, because a
   // repeated number would return its earlier token and no longer match i.
   std::mt19937_64 random(21);
   std::vector<uint64_t> numbers(20000);
   for (auto& n : numbers) n = random();
   // Stops at the first mismatch, since one wrong token would shift those after it.
   for (size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(heap.GetToken(value(eightBytes(), eight(numbers[i]))), i);
   for (size_t i = 0; i < numbers.size(); i += 7) EXPECT_EQ(heap.FindToken(value(eightBytes(), eight(numbers[i]))), i);
}

// The entries start at 0, 2, 5 and 7 and the heap ends at 10. Searching relies on their ascending
// order, so "b", which would lie between "a" and "bb", is reported as absent.
TEST(ComparisonAccelerator, SearchesAnAscendingHeap) {
   auto variable = std::make_shared<MemoryDataStream>(std::vector<uint8_t>{1, 'a', 2, 'b', 'b', 1, 'c', 2, 'd', 'a'});
   compaccel words(&text(), variable, true);
   words.build();
   EXPECT_EQ(words.value_count(), 4u);
   EXPECT_EQ(words.lookup(value(text(), "a")), 0u);
   EXPECT_EQ(words.lookup(value(text(), "bb")), 2u);
   EXPECT_EQ(words.lookup(value(text(), "c")), 5u);
   EXPECT_EQ(words.lookup(value(text(), "da")), 7u);
   EXPECT_EQ(words.lookup(value(text(), "b")), usraccel::noId);
   // Only the accelerator learns of "e" here, as nothing is appended to the stream. The lookup
   // that follows still finds it under id 10, the end of the heap.
   EXPECT_EQ(words.insert(value(text(), "e"), 10), 10u);
   EXPECT_EQ(words.value_count(), 5u);
   EXPECT_EQ(words.lookup(value(text(), "e")), 10u);
   // A value below the greatest one ends the order.
   EXPECT_EQ(words.insert(value(text(), "b"), 12), 12u);
   // Losing the order clears all three flags, and the count stays at 5 although insert returned
   // the offered id 12.
   EXPECT_FALSE(words.flag_1() || words.flag_2() || words.flag_3());
   EXPECT_EQ(words.value_count(), 5u);

   // The eight zero bytes are the null entry that a fixed heap begins with. It is not counted, so
   // 3, 5 and 9 get the ids 0, 1 and 2.
   std::vector<uint8_t> fixedBytes(8, 0);
   for (uint64_t n : {3, 5, 9}) {
      std::string e = eight(n);
      fixedBytes.insert(fixedBytes.end(), e.begin(), e.end());
   }
   compaccel numbers(&eightBytes(), std::make_shared<MemoryDataStream>(fixedBytes), false);
   numbers.build();
   EXPECT_EQ(numbers.value_count(), 3u);
   EXPECT_EQ(numbers.lookup(value(eightBytes(), eight(9))), 2u);
   EXPECT_EQ(numbers.lookup(value(eightBytes(), eight(4))), usraccel::noId);
   // Without the distinct flag a fixed heap's count stays.
   EXPECT_EQ(numbers.insert(value(eightBytes(), eight(12)), 3), 3u);
   EXPECT_EQ(numbers.value_count(), 3u);
   EXPECT_TRUE(numbers.flag_2());
}

}
}
