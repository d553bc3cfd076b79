// Tests of restarting a collation element stream and of appending elements to its buffer.
#include "rts/runtime/string/CollationIterator.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/locale/Collator.hpp"
#include "rts/runtime/locale/UnicodeCasing.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace norda {
namespace {

// The new position lies one past the old end, which shows that restart takes a position and a mask
// and leaves end as it was; a caller with a new range has to set end itself.
TEST(CollationIterator, RestartKeepsTheEndAndCollatorAndEmptiesTheBuffers) {
   const Collator* collator = findCollator("de");
   ASSERT_NE(collator, nullptr);
   constexpr std::string_view text = "abc-def";
   CollationIterator iterator(text.data(), text.data() + 3, collator, 0xFFFF0000u);
   // Two elements, a read index and pending values make each counter nonzero first, so the zeros
   // checked after the restart can only come from the restart.
   appendCollationWeights(iterator, 2, 0x1234);
   iterator.readIndex = 1;
   iterator.pendingCount = 3;
   iterator.pendingPosition = 17;
   iterator.restart(text.data() + 4, 0xFFFFFF00u);
   EXPECT_EQ(iterator.position, text.data() + 4);
   EXPECT_EQ(iterator.end, text.data() + 3);
   EXPECT_EQ(iterator.collator, collator);
   EXPECT_EQ(iterator.mask, 0xFFFFFF00u);
   EXPECT_EQ(iterator.count, 0u);
   EXPECT_EQ(iterator.readIndex, 0u);
   EXPECT_EQ(iterator.pendingCount, 0u);
   EXPECT_EQ(iterator.pendingPosition, 0u);
}

// Appending works from the given weight alone, so the iterator gets null for its text and its
// collator.
TEST(CollationIterator, AppendedCopiesFollowTheElementsHeldAndHaveNoSource) {
   CollationIterator iterator(nullptr, nullptr, nullptr, ~0u);
   iterator.elements[0] = 7;
   iterator.sources[0] = 40;
   // Slots 1 and 2 hold nonzero sources beforehand; without them a forgotten write could pass for
   // the expected 0.
   iterator.sources[1] = 41;
   iterator.sources[2] = 42;
   iterator.count = 1;
   appendCollationWeights(iterator, 2, 0xABCD);
   // A count of zero adds nothing, so the total stays 1 + 2 = 3.
   appendCollationWeights(iterator, 0, 0xEEEE);
   ASSERT_EQ(iterator.count, 3u);
   EXPECT_EQ(iterator.elements[0], 7u);
   EXPECT_EQ(iterator.sources[0], 40u);
   for (uint32_t i : {1u, 2u}) {
      EXPECT_EQ(iterator.elements[i], 0xABCDu);
      EXPECT_EQ(iterator.sources[i], 0u);
   }
}

TEST(CollationIterator, ElementsBeyondTheBufferAreRefusedBeforeAnyIsWritten) {
   CollationIterator iterator(nullptr, nullptr, nullptr, ~0u);
   // Leaves exactly one slot free, so the next two elements are one too many.
   appendCollationWeights(iterator, CollationIterator::bufferCapacity - 1, 5);
   try {
      appendCollationWeights(iterator, 2, 6);
      ADD_FAILURE() << "the buffer overflowed";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "XX000");
   }
   // The refused call leaves the count unchanged, and the last slot can still be filled by a
   // single element.
   EXPECT_EQ(iterator.count, CollationIterator::bufferCapacity - 1);
   appendCollationWeights(iterator, 1, 6);
   EXPECT_EQ(iterator.elements[CollationIterator::bufferCapacity - 1], 6u);
}

}
}
