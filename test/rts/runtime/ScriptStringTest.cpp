// Tests of script strings: growth by an eighth with the request deciding, the strict test of assign, one growth
// for many pieces, texts taken from the string's own buffer, moves and the refusal of lengths of 2^31 bytes.
#include "rts/runtime/script/ScriptString.hpp"

#include "infra/util/RuntimeException.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda {
namespace {

// The strings receive the resources with each call that may allocate or free, so the fixture has
// to destroy both of them itself while the resources still exist.
class ScriptStringTest : public testing::Test {
   protected:
   // This also runs on strings that a test has not used or has already destroyed, so destroy must
   // accept a string without a buffer.
   void TearDown() override {
      for (ScriptString* string : {&first, &second}) string->destroy(resources);
   }
   static RuntimeString text(const std::string& bytes) { return RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size())); }
   // Copies by length, so the buffer needs no terminating zero.
   static std::string contents(const ScriptString& string) { return std::string(string.getData(), string.getLength()); }

   // The resources are built from the environment's transaction, so the environment must be
   // declared first.
   test::QueryEnvironment environment;
   test::SmallQueryResources resources{environment.transaction};
   ScriptString first{}, second{};
};

TEST_F(ScriptStringTest, GrowsByAnEighthOrToWhatIsNeeded) {
   struct Step {
      uint32_t appended;
      uint32_t capacity;
   };
   // 5 bytes take 16; 20 more need 25, more than 16 + 2; 64 bytes grow to 72 for the 65th.
   const Step steps[] = {{5, 16}, {20, 25}, {39, 64}, {1, 72}, {7, 72}};
   std::string expected;
   char next = 'a';
   for (const Step& step : steps) {
      // Each piece has its own letter, so bytes lost or misplaced by a growth show in the final
      // comparison.
      const std::string piece(step.appended, next++);
      first.append(resources, text(piece));
      expected += piece;
      // The last step fills the buffer exactly, 65 + 7 = 72, and must not grow it. An append may
      // use the final byte, unlike assign.
      EXPECT_EQ(first.getCapacity(), step.capacity) << expected.size();
   }
   EXPECT_EQ(contents(first), expected);
   // The buffer is full at 72 bytes. Three more need 75, but an eighth on top gives 72 + 9 = 81,
   // and the larger of the two wins.
   first.appendCharacters(resources, '-', 3);
   EXPECT_EQ(contents(first), expected + "---");
   EXPECT_EQ(first.getCapacity(), 81u);
}

TEST_F(ScriptStringTest, AssignReplacesAndTakesANewBufferOnlyWhenTooSmall) {
   first.reserve(resources, 20);
   ASSERT_EQ(first.getCapacity(), 20u);
   first.append(resources, text("kept?"));
   const char* buffer = first.getData();
   // 19 bytes are fewer than the capacity of 20, so the same buffer is written again.
   first.assign(resources, text("nineteen bytes long"));
   EXPECT_EQ(first.getData(), buffer);
   EXPECT_EQ(contents(first), "nineteen bytes long");
   // As long as the buffer: a new one, without the old bytes.
   first.assign(resources, text("twenty bytes exactly"));
   // The test of assign is strict: 20 is not below 20, so the buffer grows by an eighth, rounded
   // down, to 20 + 2 = 22.
   EXPECT_EQ(first.getCapacity(), 22u);
   EXPECT_EQ(contents(first), "twenty bytes exactly");
   // Clearing drops the length and keeps the buffer for the next text.
   first.clear();
   EXPECT_EQ(first.getLength(), 0u);
   EXPECT_EQ(first.getCapacity(), 22u);
   // A request below the capacity changes nothing; reserve does not shrink.
   first.reserve(resources, 10);
   EXPECT_EQ(first.getCapacity(), 22u);
}

TEST_F(ScriptStringTest, ManyPiecesGrowOnceAndInOrder) {
   first.append(resources, text("ab"));
   const std::string longPiece(40, 'x');
   // The empty piece in the middle must add nothing and must not end the loop early.
   const RuntimeString pieces[] = {text("c"), RuntimeString(), text(longPiece), text("de")};
   first.appendMultiple(resources, 4, pieces);
   EXPECT_EQ(contents(first), "abc" + longPiece + "de");
   // 2 + 1 + 0 + 40 + 2 = 45 shows a single growth. Piece by piece, the long one would take the
   // capacity to 43 and the last one to 43 + 5 = 48.
   EXPECT_EQ(first.getCapacity(), 45u);
}

// s := s || s and x := substr(x, 2): the texts lie in the string's own buffer, also when it is full and must grow.
TEST_F(ScriptStringTest, TextsInTheOwnBufferAreReadBeforeItIsGivenBack) {
   const std::string sixteen = "abcdefghijklmnop";
   struct Case {
      const char* name;
      uint32_t reserved;
      // A plain function pointer, so the lambdas capture nothing and receive the string and the
      // resources as arguments.
      void (*change)(ScriptString& string, QueryResources& resources);
      std::string expected;
   } cases[] = {
      {"appended twice to itself, full", 16,
       [](ScriptString& s, QueryResources& r) {
          const RuntimeString self[] = {RuntimeString::view(s.getData(), s.getLength()), RuntimeString::view(s.getData(), s.getLength())};
          s.appendMultiple(r, 2, self);
       },
       sixteen + sixteen + sixteen},
      {"appended to itself with room", 40,
       [](ScriptString& s, QueryResources& r) { s.append(r, RuntimeString::view(s.getData() + 8, 8)); }, sixteen + "ijklmnop"},
      {"assigned its whole self, full", 16, [](ScriptString& s, QueryResources& r) { s.assign(r, RuntimeString::view(s.getData(), s.getLength())); },
       sixteen},
      {"assigned its own tail", 40, [](ScriptString& s, QueryResources& r) { s.assign(r, RuntimeString::view(s.getData() + 1, s.getLength() - 1)); },
       sixteen.substr(1)},
   };
   // Each case starts by destroying the buffer, since reserve alone would not bring the 40 bytes
   // of one case down to the 16 of the next.
   for (const Case& c : cases) {
      first.destroy(resources);
      first.reserve(resources, c.reserved);
      first.append(resources, text(sixteen));
      // A case called full tests nothing unless 16 bytes fill the buffer exactly, so a different
      // capacity ends the test.
      ASSERT_EQ(first.getCapacity(), c.reserved) << c.name;
      // Growing must copy the views before the old buffer goes: appending twice needs 48 bytes
      // where 16 exist. Assigning the tail stays in the 40-byte buffer and moves 15 bytes down by
      // one, so source and target overlap.
      c.change(first, resources);
      EXPECT_EQ(contents(first), c.expected) << c.name;
   }
}

TEST_F(ScriptStringTest, AMoveHandsTheBufferOver) {
   first.append(resources, text("moved"));
   second.append(resources, text("dropped"));
   const char* buffer = first.getData();
   second.move(resources, first);
   // The same address shows that the buffer itself changed hands and no bytes were copied.
   EXPECT_EQ(second.getData(), buffer);
   EXPECT_EQ(contents(second), "moved");
   EXPECT_EQ(first.getData(), nullptr);
   EXPECT_EQ(first.getCapacity(), 0u);
   // Moving a string into itself must come before giving back the target's buffer, or the text
   // would be lost with it.
   second.move(resources, second);
   EXPECT_EQ(contents(second), "moved");
   // A string that never allocated gives nothing back.
   first.destroy(resources);
   EXPECT_EQ(first.getLength(), 0u);
}

TEST_F(ScriptStringTest, LengthsOfTwoToTheThirtyFirstAreRefusedBeforeAllocating) {
   first.append(resources, text("abc"));
   const char* buffer = first.getData();
   // Runs a call that must fail with 54S01 and then checks that the string kept its buffer and its
   // text, so the refusal has to happen before anything is changed. An exception of another type
   // escapes and fails the test.
   const auto refused = [&](auto call) {
      try {
         call();
         ADD_FAILURE() << "accepted";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), "54S01");
      }
      EXPECT_EQ(first.getData(), buffer);
      EXPECT_EQ(contents(first), "abc");
   };
   refused([&] { first.reserve(resources, uint64_t{1} << 31); });
   // The 3 bytes present plus 0x7FFFFFFD make exactly 2^31, the first refused length. The sum is
   // what counts, not the number appended.
   refused([&] { first.appendCharacters(resources, 'x', 0x7FFFFFFDu); });
   // Cut to 32 bits, 2^40 would be 0 and pass, so the length must be tested in 64 bits.
   refused([&] { first.reserve(resources, uint64_t{1} << 40); });
}

}
}
