// Tests of the broken constraint's error: the table, constraint and column it names and the key its detail shows,
// for values of several types laid out as generated code leaves them in their slots.
#include "rts/index/ConstraintViolation.hpp"

#include "infra/util/Data128.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/types/RuntimeString.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace norda {
namespace {

// Key values in their 16-byte slots.
struct Slots {
   std::vector<uint8_t> bytes;
   void add(const void* value, size_t size) {
      size_t at = bytes.size();
      // A value takes a whole slot whatever its size: a 4-byte integer fills the first four bytes
      // and resize leaves the rest zero, so the next column starts slotSize further on. A value
      // larger than a slot would be copied past the end of the vector.
      bytes.resize(at + ConstraintViolation::slotSize);
      std::memcpy(bytes.data() + at, value, size);
   }
};

// Returns a copy of the error, so the caller can look at it after the handler has ended.
// Exceptions of other types pass through.
RuntimeException caught(const std::function<void()>& raise) {
   try {
      raise();
   } catch (const RuntimeException& error) {
      return error;
   }
   // Not fatal: a default error goes back, and the caller's own expectations then fail as well.
   ADD_FAILURE() << "no error";
   return {};
}

TEST(ConstraintViolation, TheErrorNamesTableConstraintAndKey) {
   // At 37 characters the text can't lie inside a 16-byte slot, so this covers a string whose
   // characters are kept elsewhere.
   const std::string longText = "a text longer than the inline strings";
   RuntimeString inlineString("ab", 2), longString = RuntimeString::view(longText.data(), static_cast<uint32_t>(longText.size()));
   int32_t number = -42;
   // Needs more than 32 bits: a reader that took only the low four bytes would show 410065408.
   int64_t big = 9000000000;
   bool flag = true;
   struct Case {
      std::vector<std::string> columns;
      std::vector<Type> types;
      std::function<void(Slots&)> fill;
      const char* detail;
   };
   const std::vector<Case> cases = {
      {{"id"}, {Type(TypeTag::Integer, false)}, [&](Slots& s) { s.add(&number, 4); }, "Key (id)=(-42) already exists."},
      {{"a", "b"}, {Type(TypeTag::BigInt, false), Type(TypeTag::Varchar, true)},
         [&](Slots& s) {
            // The slots have to be filled in the order of the columns and types, since nothing in
            // the bytes tells them apart.
            s.add(&big, 8);
            s.add(&inlineString, sizeof(inlineString));
         },
         "Key (a, b)=(9000000000, ab) already exists."},
      {{"t", "f"}, {Type(TypeTag::Varchar, false), Type(TypeTag::Bool, false)},
         [&](Slots& s) {
            s.add(&longString, sizeof(longString));
            s.add(&flag, 1);
         },
         "Key (t, f)=(a text longer than the inline strings, true) already exists."},
      // A type without a text leaves the detail out.
      {{"raw"}, {Type(TypeTag::Bytea, false)}, [&](Slots& s) { s.add(&inlineString, sizeof(inlineString)); }, ""},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.detail);
      Slots slots;
      c.fill(slots);
      // A repeated key has no referenced table, so the third name is empty.
      std::string names = ConstraintViolation::describe("tab", "tab_key", {}, c.columns);
      RuntimeException error = caught([&] { ConstraintViolation::raiseRepeatedKey(1, 1, names.c_str(), c.types.data(), slots.bytes.data(), true); });
      EXPECT_EQ(toString(error.state), "23505");
      EXPECT_STREQ(error.message.original(), "unique constraint violation");
      EXPECT_EQ(error.object.table, "tab");
      EXPECT_EQ(error.object.constraint, "tab_key");
      EXPECT_EQ(error.object.column, "");
      // An empty detail is compared as an empty string without asking it for its text.
      EXPECT_EQ(std::string(error.detail.empty() ? "" : error.detail.original()), c.detail);
   }
}

TEST(ConstraintViolation, AMissingReferenceNamesTheReferencedTableUnlessTheKeyIsLeftOut) {
   int32_t number = 9;
   Slots slots;
   slots.add(&number, 4);
   const Type types[] = {Type(TypeTag::Integer, true)};
   std::string names = ConstraintViolation::describe("child", "child_fkey_0", "parent", {"parent_id"});
   // The flag takes away the detail alone: table and constraint are named either way.
   for (bool shown : {true, false}) {
      RuntimeException error = caught([&] { ConstraintViolation::raiseMissingReference(names.c_str(), types, slots.bytes.data(), shown); });
      EXPECT_EQ(toString(error.state), "23503");
      EXPECT_STREQ(error.message.original(), "foreign key constraint violation");
      EXPECT_EQ(error.object.table, "child");
      EXPECT_EQ(error.object.constraint, "child_fkey_0");
      EXPECT_EQ(std::string(error.detail.empty() ? "" : error.detail.original()),
         shown ? "Key (parent_id)=(9) is not present in table \"parent\"." : "");
   }
}

TEST(ConstraintViolation, ANullInANotNullColumnNamesTheTableAndTheColumn) {
   // The zero byte separates table from column. It is appended as a character, because a literal
   // with a zero inside would be cut there when turned into a string.
   const std::string names = std::string("child") + '\0' + "note";
   RuntimeException error = caught([&] { ConstraintViolation::raiseNullInColumn(names.c_str()); });
   EXPECT_EQ(toString(error.state), "23502");
   EXPECT_STREQ(error.message.original(), "non-NULL value required");
   EXPECT_EQ(error.object.table, "child");
   EXPECT_EQ(error.object.column, "note");
   EXPECT_EQ(error.object.constraint, "");
}

}
}
