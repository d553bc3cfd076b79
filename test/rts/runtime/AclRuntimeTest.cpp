// Tests of the aclitem run time: the text form with role names from the session's first attached database,
// its Mask flavour, the binary forms, splitting and the byte-order comparison.
#include "rts/runtime/oid/AclRuntime.hpp"

#include "rts/types/Type.hpp"
#include "rts/runtime/value/ValueOutputTable.hpp"
#include "test/rts/runtime/OutputWriterRecording.hpp"
#include "test/rts/runtime/RoleSessionTestSupport.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace norda {
namespace {

// Converts access items between their packed 128-bit value and their text and binary forms, and
// compares them. The fixture opens a session with seven roles, whose position in the list is their
// id, and makes its transaction current, since the text forms look role names up there. Its two
// helpers parse a text into the three parts and print the parts again, checking the packing and
// the use of the output sink on the way. Failures are told apart by SQL state, or by a flag in the
// Mask flavour.
struct Item {
   uint32_t grantee;
   uint32_t grantor;
   uint32_t privileges;
};

class AclRuntimeTest : public testing::Test {
   protected:
   Item input(const std::string& text) {
      data128_t value = AclRuntime::inputAclItemRaw(allocator(), type, text.data(), static_cast<unsigned>(text.size()));
      Item item{};
      AclRuntime::splitAclItem(value, item.grantee, item.grantor, item.privileges);
      // The privileges fill only the low half of the high word, so the upper 32 bits must stay
      // clear.
      EXPECT_EQ(value.high >> 32, 0u) << text;
      return item;
   }
   std::string output(const Item& item) {
      // The grantor takes the low 32 bits of the low word and the grantee the high 32. Grantee 1
      // and grantor 2 give 0x100000002.
      data128_t value{item.grantor | (uint64_t{item.grantee} << 32), item.privileges};
      test::RecordingSink sink;
      AclRuntime::outputAclItem(allocator(), &test::RecordingSink::write, &sink, type, value);
      // The exact length must be reserved in a single call, and the text must then arrive in one
      // write.
      EXPECT_EQ(sink.reserved, std::vector<uint64_t>{sink.text.size()});
      EXPECT_EQ(sink.writes, 1u);
      return sink.text;
   }
   StringAllocator& allocator() { return roles.resources.stringAllocator; }

   // Roles 0 to 6; the last names hold quotes and a hyphen.
   test::RoleSession roles{{"postgres", "alice", "Bob_2", "a b", "say \"hi\"", "x-y", "\"\"-dummy"}};
   // Declared after the session it points into, so it is destroyed before it.
   test::CurrentTransactionScope current{&roles.environment.transaction};
   Type type{TypeTag::AclItem, false};
};

// The position in this string is the bit number: a is 1, r is 2, w is 4 and the final c is 2048.
// Only letters found in the string may be passed.
constexpr uint32_t bit(char letter) { return 1u << std::string_view("arwdDxtXUCTc").find(letter); }
// Grant options lie 16 bits above their letters, so the one for r is 2 << 16 = 0x20000.
constexpr uint32_t option(char letter) { return bit(letter) << 16; }

TEST_F(AclRuntimeTest, TextInputResolvesRolesAndCollectsPrivileges) {
   struct Case {
      const char* text;
      Item item;
   };
   // A missing grantee or grantor becomes id 0, which is also the id of the first role. 0xFFF
   // stands for all twelve letters.
   const Case cases[] = {
      {"=", {0, 0, 0}},
      {"alice=r/postgres", {1, 0, bit('r')}},
      {"  alice=arwdDxtXUCTc/Bob_2  ", {1, 2, 0xFFF}},
      // Letters in any order and repeated; a star gives the grant option of the letter before it.
      {"=wr*w*a/alice", {0, 1, bit('w') | bit('r') | bit('a') | option('r') | option('w')}},
      // R is accepted and dropped; a star right after it, or at the start, sets nothing.
      {"alice=*rR*/", {1, 0, bit('r')}},
      {"\"a b\"  =U/\"say \"\"hi\"\"\"", {3, 4, bit('U')}},
      {"alice=c/ \"x-y\"  ", {1, 5, bit('c')}},
      {"alice=T/  ", {1, 0, bit('T')}},
      // An unquoted grantee is every byte up to "=", spaces included.
      {"a b=C", {3, 0, bit('C')}},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      Item item = input(c.text);
      EXPECT_EQ(item.grantee, c.item.grantee);
      EXPECT_EQ(item.grantor, c.item.grantor);
      EXPECT_EQ(item.privileges, c.item.privileges);
   }
}

TEST_F(AclRuntimeTest, MalformedTextsAndUnknownNamesAreRefused) {
   struct Case {
      const char* text;
      const char* message;
   };
   const Case cases[] = {
      {"", "invalid aclitem format"},
      {"   ", "invalid aclitem format"},
      {"alice", "invalid aclitem format"},
      {"\"alice", "invalid aclitem format"},
      {"\"alice\"", "invalid aclitem format"},
      {"\"alice\" x=r", "invalid aclitem format"},
      {"=r/alice x", "invalid aclitem format"},
      {"=r/\"alice", "invalid aclitem format"},
      {"carol=r", "role 'carol' does not exist"},
      {"=r/carol", "role 'carol' does not exist"},
      // An empty quoted name is a name, and no role has it.
      {"\"\"=r", "role '' does not exist"},
      {"alice=r w", "unknown privilege ' '"},
      {"alice=rq", "unknown privilege 'q'"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      try {
         input(c.text);
         // Records the failure without leaving the loop, so the remaining texts are still tried.
         ADD_FAILURE() << "accepted";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), "22P02");
         EXPECT_STREQ(error.message.original(), c.message);
      }
   }
}

TEST_F(AclRuntimeTest, TextOutputListsLettersInTheirOrderAndQuotesOnlyUnusualNames) {
   struct Case {
      Item item;
      const char* text;
   };
   // In the second item the grant option for r is set without r itself, and the output leaves it
   // out: only a letter that is present can carry a star.
   const Case cases[] = {
      // The grantor's name is looked up also for id 0.
      {{0, 0, 0}, "=/postgres"},
      {{1, 2, bit('c') | bit('a') | option('a') | option('r')}, "alice=a*c/Bob_2"},
      {{3, 4, 0xFFF | option('X')}, "\"a b\"=arwdDxtX*UCTc/\"say \"\"hi\"\"\""},
      {{5, 6, bit('T')}, "\"x-y\"=T/\"\"\"\"\"-dummy\""},
      // A role the catalog does not hold has the empty name, which needs no quotes.
      {{99, 1, bit('d')}, "=d/alice"},
   };
   for (const Case& c : cases) EXPECT_EQ(output(c.item), c.text);
}

TEST_F(AclRuntimeTest, OutputReadsBackToTheSameItem) {
   // Each grant option here comes with its letter. One without it would be lost in the text and
   // could not be read back.
   for (Item item : {Item{3, 4, 0xFFF | (0xFFFu << 16)}, Item{5, 1, bit('r') | option('r')}, Item{0, 2, 0}}) {
      Item back = input(output(item));
      EXPECT_EQ(back.grantee, item.grantee);
      EXPECT_EQ(back.grantor, item.grantor);
      EXPECT_EQ(back.privileges, item.privileges);
   }
}

TEST_F(AclRuntimeTest, TheMaskFlavourFlagsBadTextButNotAMissingSession) {
   bool invalid = false;
   data128_t value = AclRuntime::inputAclItemMask(allocator(), type, RuntimeString("alice=r", 7), invalid);
   EXPECT_FALSE(invalid);
   // alice has id 1 and sits in the upper half, while the missing grantor leaves the lower half 0.
   EXPECT_EQ(value.low, uint64_t{1} << 32);
   // One text each for an unknown letter, an unknown role and a missing equals sign. All three set
   // the flag and give a zero value instead of throwing.
   for (const char* text : {"alice=q", "carol=r", "alice"}) {
      invalid = false;
      value = AclRuntime::inputAclItemMask(allocator(), type, RuntimeString::view(text, static_cast<uint32_t>(std::strlen(text))), invalid);
      EXPECT_TRUE(invalid) << text;
      EXPECT_EQ(value, data128_t{}) << text;
   }
   // A flag already set stays set.
   invalid = true;
   AclRuntime::inputAclItemMask(allocator(), type, RuntimeString("=", 1), invalid);
   EXPECT_TRUE(invalid);

   // Without a current transaction the call throws and leaves the flag alone, so that a missing
   // session is not mistaken for bad text.
   test::CurrentTransactionScope none{nullptr};
   invalid = false;
   EXPECT_EQ(test::sqlstateOf([&] { AclRuntime::inputAclItemMask(allocator(), type, RuntimeString("=", 1), invalid); }), "25P01");
   EXPECT_FALSE(invalid);
}

TEST_F(AclRuntimeTest, TextFormsNeedAnAttachedDatabase) {
   // Detaches the database that holds the roles, so no names can be looked up.
   roles.environment.session.detachDatabase(*roles.environment.session.findAttachmentByAlias("roles"));
   bool invalid = false;
   test::RecordingSink sink;
   // This text names no role at all, yet it fails, so the database is required even when there is
   // nothing to look up.
   EXPECT_EQ(test::sqlstateOf([&] { input("="); }), "0A000");
   EXPECT_EQ(test::sqlstateOf([&] { AclRuntime::inputAclItemMask(allocator(), type, RuntimeString("=", 1), invalid); }), "0A000");
   EXPECT_EQ(test::sqlstateOf([&] { AclRuntime::outputAclItem(allocator(), &test::RecordingSink::write, &sink, type, {}); }), "0A000");
   EXPECT_FALSE(invalid);
   EXPECT_TRUE(sink.reserved.empty());
}

// Results, COPY and arrays write items through the value output table, with or without an allocator.
TEST_F(AclRuntimeTest, TheOutputTableWritesTheTextAndRefusesThePostgresBinaryForm) {
   const data128_t value{2 | (uint64_t{1} << 32), bit('r') | option('r')};
   // The table's functions receive the address of the value as an integer, so the value must
   // outlive the calls.
   const auto address = reinterpret_cast<uint64_t>(&value);
   const OutputFunction text = findValueOutput(TypeTag::AclItem, ValueOutputFormat::Text);
   ASSERT_NE(text, nullptr);
   for (StringAllocator* given : {&allocator(), static_cast<StringAllocator*>(nullptr)}) {
      test::OutputWriterRecording written;
      text(given, &test::OutputWriterRecording::write, &written, type, address);
      EXPECT_EQ(written.text, "alice=r*/Bob_2");
      EXPECT_EQ(written.reserved, std::vector<uint64_t>{written.text.size()});
   }
   test::OutputWriterRecording refused;
   const OutputFunction binary = findValueOutput(TypeTag::AclItem, ValueOutputFormat::PGBinary);
   ASSERT_NE(binary, nullptr);
   // An entry for this format exists in the table, but calling it raises the error before anything
   // is reserved.
   EXPECT_EQ(test::sqlstateOf([&] { binary(&allocator(), &test::OutputWriterRecording::write, &refused, type, address); }), "42883");
   EXPECT_TRUE(refused.reserved.empty());
}

TEST_F(AclRuntimeTest, TheEngineBinaryFormIsTheSixteenBytes) {
   data128_t value{0x0807060504030201, 0x100F0E0D0C0B0A09};
   test::RecordingSink sink;
   AclRuntime::outputBinaryAclItem(allocator(), &test::RecordingSink::write, &sink, type, value);
   ASSERT_EQ(sink.text.size(), 16u);
   EXPECT_EQ(sink.reserved, std::vector<uint64_t>{16});
   // The lowest byte of the low word comes first.
   EXPECT_EQ(sink.text[0], '\x01');
   EXPECT_EQ(AclRuntime::inputBinaryAclItemRaw(allocator(), type, sink.text.data(), 16), value);
   EXPECT_EQ(AclRuntime::inputBinaryAclItem(allocator(), type, RuntimeString::view(sink.text.data(), 16)), value);
   // Only exactly 16 bytes are accepted; an empty input, one byte less and one byte more are
   // refused.
   for (unsigned length : {0u, 15u, 17u})
      EXPECT_EQ(test::sqlstateOf([&] { AclRuntime::inputBinaryAclItemRaw(allocator(), type, sink.text.data(), length); }), "22P03");
}

TEST_F(AclRuntimeTest, ThePostgresAndLazyBinaryFormsDoNotExist) {
   const char bytes[16] = {};
   RuntimeString input = RuntimeString::view(bytes, 16);
   test::RecordingSink sink;
   StringAllocator& a = allocator();
   // Each call is wrapped so that one loop can check them all for the same error, the two output
   // forms included.
   const std::function<void()> calls[] = {
      [&] { AclRuntime::inputPGBinaryAclItem(a, type, input); },
      [&] { AclRuntime::inputPGBinaryAclItemRaw(a, type, bytes, 16); },
      [&] { AclRuntime::outputPGBinaryAclItem(a, &test::RecordingSink::write, &sink, type, {}); },
      [&] { AclRuntime::inputHiveBinaryAclItem(a, type, input); },
      [&] { AclRuntime::inputHiveBinaryAclItemRaw(a, type, bytes, 16); },
      [&] { AclRuntime::outputHiveBinaryAclItem(a, &test::RecordingSink::write, &sink, type, {}); },
   };
   for (const auto& call : calls) EXPECT_EQ(test::sqlstateOf(call), "42883");
   EXPECT_TRUE(sink.reserved.empty());
}

TEST_F(AclRuntimeTest, ComparisonFollowsTheStoredBytes) {
   // The grantor's low byte weighs most: 0x0100 (256) orders before 0x0001 (1).
   data128_t byLowByte{0x0001, 0}, byHighByte{0x0100, 0};
   // In memory 256 begins with the byte 0 and 1 begins with the byte 1, so the first byte already
   // decides, against the numeric order.
   EXPECT_EQ(AclRuntime::compareAclItem(byHighByte, byLowByte), -1);
   EXPECT_EQ(AclRuntime::compareAclItem(byLowByte, byHighByte), 1);
   EXPECT_EQ(AclRuntime::compareAclItem(byLowByte, byLowByte), 0);
   // With equal low words the high word decides, here by 2 against 1.
   EXPECT_EQ(AclRuntime::compareAclItem(data128_t{0, 2}, data128_t{0, 1}), 1);
}

}
}
