// Tests of the page log actions: their byte-exact serialised form, redo and undo on page bytes, and the prototype table.
#include "rts/segment/LogAction.hpp"

#include "rts/segment/PageBytes.hpp"
#include "rts/segment/SegmentInventoryActions.hpp"
#include "rts/segment/SpaceInventoryActions.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

namespace norda {
namespace {

// Runs each page log action through the same three checks: its serialised bytes, redo followed by
// undo on a page image, and its prototype in the registry. The rows that cases() builds carry
// everything a check needs, and the parameterised tests at the end hold no knowledge of single
// actions. Redo is checked by a function of the row, undo by comparing a prefix of the page with
// the original. Offsets in the rows are bytes from the start of the page.
constexpr size_t pageSize = 16384;
using Bytes = std::vector<uint8_t>;

// Writes each word with its highest byte first, so be({1}) is 00 00 00 01. Expected bytes built
// this way don't depend on the code under test or on the machine's byte order.
Bytes be(std::initializer_list<uint32_t> words) {
   Bytes bytes;
   for (uint32_t word : words)
      for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(word >> shift));
   return bytes;
}

Bytes operator+(Bytes a, const Bytes& b) {
   a.insert(a.end(), b.begin(), b.end());
   return a;
}

uint32_t word(const Bytes& page, size_t offset) { return page::read32(page.data() + offset); }

// Byte strings that the actions reference.
const Bytes oldEntry = Bytes(60, 0xAA) + be({1});
// Two words and 56 zero bytes make 64, the full length of an inventory entry, like the old entry
// above.
const Bytes newEntry = be({3, 9}) + Bytes(56, 0);
// Two inner entries of four words, 32 bytes. The actions get only a pointer and a length, so these
// arrays must outlive them.
const Bytes innerEntries = be({1, 2, 3, 10, 1, 5, 8, 11});
// Two leaf entries of three words, 24 bytes.
const Bytes leafEntries = be({1, 2, 3, 1, 5, 8});

// A page of recognisable bytes holding a node of three entries, with the words that the
// action's old values name written in.
Bytes patternPage(bool leaf, std::initializer_list<std::pair<size_t, uint32_t>> words = {}) {
   Bytes page(pageSize);
   // Since 31 is odd, the pattern repeats only after 256 bytes. Entries moved by 12 or 16 bytes
   // therefore differ from what stood there before, and a wrong shift shows.
   for (size_t i = 0; i < pageSize; ++i) page[i] = static_cast<uint8_t>(i * 31 + 7);
   page::write32(page.data() + 12, 3);
   // The word at 16 tells the node types apart: a leaf holds the marker there, an inner node its
   // last child, here 77.
   page::write32(page.data() + 16, leaf ? spaceinventory::leafMarker : 77);
   // Written last so that a case can replace the defaults, as the one that sets the last child to
   // 40 does.
   for (auto [offset, value] : words) page::write32(page.data() + offset, value);
   return page;
}

Bytes withBytes(Bytes page, size_t offset, const Bytes& bytes) {
   std::copy(bytes.begin(), bytes.end(), page.begin() + offset);
   return page;
}

// One row of the table. Both factories return a new action on each call, so no state passes from
// one test to another.
struct ActionCase {
   const char* name;
   // The pair under which the registry must find the action.
   uint32_t kind, number;
   std::function<std::unique_ptr<LogAction>()> make;
   // Makes an action without values, to be filled by deserialize().
   std::function<std::unique_ptr<LogAction>()> blank;
   Bytes serialized;
   Bytes page;
   std::function<void(const Bytes& before, const Bytes& after)> checkRedo;
   // Bytes from the page's start that undo restores; 0 for none (the build actions).
   size_t restored;
};

// The lambda keeps its own copy of the arguments, since it's called long after this function has
// returned.
template <class Action, class... Args>
std::function<std::unique_ptr<LogAction>()> make(Args... args) {
   return [=] { return std::make_unique<Action>(args...); };
}

template <class Action>
std::function<std::unique_ptr<LogAction>()> blank() {
   return [] { return std::make_unique<Action>(); };
}

// Entries start at byte 20, after the words at 8, 12 and 16. Three inner entries of 16 bytes end
// at 20 + 48 = 68, three leaf entries of 12 bytes at 20 + 36 = 56. Undo is compared up to there,
// because after an undone insertion the space of the fourth entry may keep leftover bytes. Actions
// that change words in place are compared over the whole page.
std::vector<ActionCase> cases() {
   using namespace spaceinventory;
   // In the rows of kind 2, entry n starts at 12 + 64 * n: entry 1 at 76, entry 2 at 140, entry 3
   // at 204. UpdateInventory with entry 2 and word 4 thus changes byte 140 + 4 * 4 = 156, and
   // UpdateFreeBlock on entry 3 the words at 212 and 216. The page must hold the action's old
   // values beforehand, or undo wouldn't bring back the original.
   return {
      {"BuildInnerNode", 1, 0, make<BuildInnerNode>(5u, 2u, ByteString{innerEntries.data(), 32}, 9u), blank<BuildInnerNode>(),
         be({5, 2, 32}) + innerEntries + be({9}), patternPage(false),
         [](const Bytes&, const Bytes& p) {
            EXPECT_EQ(be({word(p, 8), word(p, 12), word(p, 16)}), be({5, 2, 9}));
            EXPECT_EQ(Bytes(p.begin() + 20, p.begin() + 52), innerEntries);
         },
         0},
      {"ShrinkInnerNode", 1, 1, make<ShrinkInnerNode>(5u, 3u, 77u, 6u, 2u, 8u), blank<ShrinkInnerNode>(), be({5, 3, 77, 6, 2, 8}),
         patternPage(false, {{8, 5}}),
         [](const Bytes&, const Bytes& p) { EXPECT_EQ(be({word(p, 8), word(p, 12), word(p, 16)}), be({6, 2, 8})); }, 68},
      {"InsertInnerIntervalInside", 1, 2, make<InsertInnerInterval>(1u, 9u, 20u, 30u, 40u, 50u), blank<InsertInnerInterval>(),
         be({1, 9, 20, 30, 40, 50}), patternPage(false, {{48, 40}}),
         [](const Bytes& b, const Bytes& p) {
            // Position 1 is at 20 + 16 = 36, and the child in its fourth word, at 48, was 40. The
            // new entry takes over that child, and everything from position 1 on moves up by 16
            // bytes.
            EXPECT_EQ(word(p, 12), 4u);
            EXPECT_EQ(Bytes(p.begin() + 36, p.begin() + 52), be({9, 20, 30, 40}));
            // The old entry 1 moved up and now leads to the right child.
            EXPECT_EQ(Bytes(p.begin() + 52, p.begin() + 64), Bytes(b.begin() + 36, b.begin() + 48));
            // The fourth word of the moved entry, at 52 + 12, is the only one that changes.
            EXPECT_EQ(word(p, 64), 50u);
            EXPECT_EQ(Bytes(p.begin() + 68, p.begin() + 84), Bytes(b.begin() + 52, b.begin() + 68));
            // With an entry still behind the new one, the last child stays.
            EXPECT_EQ(word(p, 16), 77u);
         },
         68},
      {"InsertInnerIntervalLast", 1, 2, make<InsertInnerInterval>(3u, 9u, 20u, 30u, 40u, 50u), blank<InsertInnerInterval>(),
         be({3, 9, 20, 30, 40, 50}), patternPage(false, {{16, 40}}),
         [](const Bytes&, const Bytes& p) {
            // Position 3 equals the count, so no entry moves: the new one goes to 20 + 48 = 68
            // with the former last child 40, and the word at 16 takes the right child 50.
            EXPECT_EQ(word(p, 12), 4u);
            EXPECT_EQ(Bytes(p.begin() + 68, p.begin() + 84), be({9, 20, 30, 40}));
            EXPECT_EQ(word(p, 16), 50u);
         },
         68},
      {"UpdateInnerNext", 1, 3, make<UpdateInnerNext>(5u, 6u), blank<UpdateInnerNext>(), be({5, 6}), patternPage(false, {{8, 5}}),
         [](const Bytes&, const Bytes& p) { EXPECT_EQ(word(p, 8), 6u); }, pageSize},
      {"BuildLeafNode", 1, 4, make<BuildLeafNode>(5u, 2u, ByteString{leafEntries.data(), 24}), blank<BuildLeafNode>(),
         be({5, 2, 24}) + leafEntries, patternPage(false),
         [](const Bytes&, const Bytes& p) {
            // The page started as an inner node with 77 at byte 16, so the marker must come from
            // the action.
            EXPECT_EQ(be({word(p, 8), word(p, 12), word(p, 16)}), be({5, 2, leafMarker}));
            EXPECT_EQ(Bytes(p.begin() + 20, p.begin() + 44), leafEntries);
         },
         0},
      {"ShrinkLeafNode", 1, 5, make<ShrinkLeafNode>(5u, 3u, 6u, 1u), blank<ShrinkLeafNode>(), be({5, 3, 6, 1}), patternPage(true, {{8, 5}}),
         [](const Bytes&, const Bytes& p) { EXPECT_EQ(be({word(p, 8), word(p, 12), word(p, 16)}), be({6, 1, leafMarker})); }, 56},
      {"InsertLeafInterval", 1, 6, make<InsertLeafInterval>(1u, 9u, 20u, 30u), blank<InsertLeafInterval>(), be({1, 9, 20, 30}),
         patternPage(true),
         [](const Bytes& b, const Bytes& p) {
            EXPECT_EQ(word(p, 12), 4u);
            EXPECT_EQ(Bytes(p.begin() + 32, p.begin() + 44), be({9, 20, 30}));
            // Old entries 1 and 2, bytes 32 to 56, move up by one entry of 12 bytes.
            EXPECT_EQ(Bytes(p.begin() + 44, p.begin() + 68), Bytes(b.begin() + 32, b.begin() + 56));
         },
         56},
      {"DeleteLeafInterval", 1, 7, make<DeleteLeafInterval>(1u, 9u, 20u, 30u), blank<DeleteLeafInterval>(), be({1, 9, 20, 30}),
         patternPage(true, {{32, 9}, {36, 20}, {40, 30}}),
         [](const Bytes& b, const Bytes& p) {
            EXPECT_EQ(word(p, 12), 2u);
            // Entry 2 closes the gap, moving from 44 to 32. Undo has to put 9, 20 and 30 back from
            // the action's own values, which is why the page holds just these at 32.
            EXPECT_EQ(Bytes(p.begin() + 32, p.begin() + 44), Bytes(b.begin() + 44, b.begin() + 56));
         },
         56},
      {"UpdateLeafInterval", 1, 8, make<UpdateLeafInterval>(2u, 40u, 50u, 45u, 55u), blank<UpdateLeafInterval>(),
         be({2, 40, 50, 45, 55}), patternPage(true, {{48, 40}, {52, 50}}),
         [](const Bytes& b, const Bytes& p) {
            // Entry 2 is at 20 + 24 = 44. Its first word stays; the two after it go from 40 and 50
            // to 45 and 55.
            EXPECT_EQ(Bytes(p.begin() + 44, p.begin() + 56), Bytes(b.begin() + 44, b.begin() + 48) + be({45, 55}));
         },
         pageSize},
      {"UpdateFreePage", 1, 9, make<UpdateFreePage>(1u, 2u, 3u, 4u), blank<UpdateFreePage>(), be({1, 2, 3, 4}), patternPage(false, {{8, 1}, {12, 2}}),
         [](const Bytes&, const Bytes& p) { EXPECT_EQ(be({word(p, 8), word(p, 12)}), be({3, 4})); }, pageSize},
      {"InitializeEntry", 2, 0, make<InitializeEntry>(1u, ByteString{oldEntry.data(), 64}, ByteString{newEntry.data(), 64}),
         blank<InitializeEntry>(), be({1, 64}) + oldEntry + be({64}) + newEntry, withBytes(patternPage(false), 76, oldEntry),
         [](const Bytes&, const Bytes& p) { EXPECT_EQ(Bytes(p.begin() + 76, p.begin() + 140), newEntry); }, pageSize},
      {"UpdateInventory", 2, 1, make<UpdateInventory>(2u, 4u, 6u, 7u), blank<UpdateInventory>(), be({2, 4, 6, 7}), patternPage(false, {{156, 6}}),
         [](const Bytes&, const Bytes& p) { EXPECT_EQ(word(p, 12 + 128 + 16), 7u); }, pageSize},
      {"UpdateFreeBlock", 2, 2, make<UpdateFreeBlock>(3u, 1u, 2u, 30u, 40u), blank<UpdateFreeBlock>(), be({3, 1, 2, 30, 40}),
         patternPage(false, {{212, 1}, {216, 2}}),
         [](const Bytes&, const Bytes& p) { EXPECT_EQ(be({word(p, 12 + 192 + 8), word(p, 12 + 192 + 12)}), be({30, 40})); },
         pageSize},
      {"UpdateFreePageList", 2, 3, make<UpdateFreePageList>(5u, 9u), blank<UpdateFreePageList>(), be({5, 9}), patternPage(false, {{8, 5}}),
         [](const Bytes&, const Bytes& p) { EXPECT_EQ(word(p, 8), 9u); }, pageSize},
   };
}

class LogActionCase : public testing::TestWithParam<ActionCase> {};

TEST_P(LogActionCase, SerialisesItsFieldsAsBigEndianWordsAndByteStrings) {
   const ActionCase& c = GetParam();
   auto action = c.make();
   // The 16 spare bytes let an action that writes slightly too much fail the length check instead
   // of running past the buffer.
   Bytes out(c.serialized.size() + 16, 0xEE);
   uint8_t* end = action->serialize(out.data());
   ASSERT_EQ(static_cast<size_t>(end - out.data()), c.serialized.size());
   EXPECT_EQ(Bytes(out.begin(), out.begin() + c.serialized.size()), c.serialized);
   // Read back, the action writes the same bytes.
   auto copy = c.blank();
   // The returned pointer must be just past the last byte consumed, which also proves that the
   // lengths of byte strings are read correctly.
   EXPECT_EQ(copy->deserialize(c.serialized.data()), c.serialized.data() + c.serialized.size());
   Bytes again(c.serialized.size());
   copy->serialize(again.data());
   EXPECT_EQ(again, c.serialized);
}

TEST_P(LogActionCase, RedoChangesThePageAndUndoRestoresWhatItChanged) {
   const ActionCase& c = GetParam();
   auto action = c.make();
   // Works on a copy, as the row's page serves as the state before redo in both comparisons.
   Bytes page = c.page;
   action->redo(page.data());
   c.checkRedo(c.page, page);
   Bytes afterRedo = page;
   action->undo(page.data());
   if (c.restored == 0) {
      // Undoing a build leaves the page exactly as redo made it.
      EXPECT_EQ(page, afterRedo);
   } else {
      EXPECT_EQ(Bytes(page.begin(), page.begin() + c.restored), Bytes(c.page.begin(), c.page.begin() + c.restored));
   }
}

TEST_P(LogActionCase, HasAPrototypeUnderItsKindAndNumber) {
   const ActionCase& c = GetParam();
   const LogAction* prototype = LogActionRegistry::find(c.kind, c.number);
   // Stops here on a missing prototype, because typeid of a dereferenced null pointer throws.
   ASSERT_NE(prototype, nullptr);
   auto action = c.make();
   // On dereferenced objects typeid gives the dynamic type, so this compares the concrete action
   // classes.
   EXPECT_EQ(typeid(*prototype), typeid(*action));
}

// Test names must be unique, so the two cases of InsertInnerInterval carry different names
// although they share kind and number.
INSTANTIATE_TEST_SUITE_P(Actions, LogActionCase, testing::ValuesIn(cases()),
   [](const auto& info) { return std::string(info.param.name); });

// Kind 1 has the numbers 0 to 9 and kind 2 has 0 to 3, so 10 and 4 are the first numbers past each
// end.
TEST(LogActionRegistry, HasNoActionOutsideTheTwoInventoryKinds) {
   EXPECT_EQ(LogActionRegistry::find(0, 0), nullptr);
   EXPECT_EQ(LogActionRegistry::find(1, 10), nullptr);
   EXPECT_EQ(LogActionRegistry::find(2, 4), nullptr);
   EXPECT_EQ(LogActionRegistry::find(3, 0), nullptr);
   EXPECT_EQ(LogActionRegistry::find(99, 0), nullptr);
}

}
}
