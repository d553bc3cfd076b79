// Tests of the built-in function table: groups, names, ids by name and the property flags.
#include "cts/algebra/FunctionDescriptor.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace norda::algebra::test {
namespace {

using F = FunctionDescriptor;

// Ids 0 to 78 must be unary, 79 to 123 binary and the rest n-ary, with an entry's id equal to its
// position. An entry inserted in the middle shifts the ones behind it, so these bounds and the
// literal ids in the next test have to move along.
TEST(FunctionDescriptorTest, EntriesAreNumberedAndGroupedContiguously) {
   for (uint32_t id = 0; id < F::functionCount; ++id) {
      const F& entry = F::get(id);
      EXPECT_EQ(entry.id, id);
      FunctionGroup expected = id <= 78 ? FunctionGroup::Unary : id <= 123 ? FunctionGroup::Binary : FunctionGroup::Nary;
      EXPECT_EQ(entry.group, expected) << entry.name;
      // Comparing addresses rather than names means that two entries sharing a name fail here,
      // because the lookup can return just one of them.
      EXPECT_EQ(F::find(entry.name), &entry) << entry.name;
      // The mask lets bits 1 to 7 through, so an entry with bit 0 or any bit from 8 upwards set is
      // reported by name.
      EXPECT_EQ(entry.flags & ~uint64_t(0xFE), 0u) << entry.name;
   }
   EXPECT_EQ(F::find("nosuchfunction"), nullptr);
   // The table does hold "and", so this miss shows that the lookup distinguishes case.
   EXPECT_EQ(F::find("AND"), nullptr);
}

TEST(FunctionDescriptorTest, NamesAndFlagsOfChosenEntries) {
   struct Case {
      uint32_t id;
      const char* name;
      uint64_t flags;
   };
   // Literal ids pin an entry's position, while the rows using a named constant check that the
   // constant still leads to the entry of that name.
   const Case cases[] = {
      {0, "abs", 0},
      {14, "exp", 0},
      {60, "sin", 0},
      {F::extractYear, "extractyear", F::NeverThrows},
      {F::falseOrNull, "falseornull", F::NeverThrows},
      {F::isNotNull, "isnotnull", F::NeverThrows | F::HandlesNull},
      {F::isNull, "isnull", F::NeverThrows | F::HandlesNull},
      {F::notFunction, "not", F::NeverThrows},
      {F::trueOrNull, "trueornull", F::NeverThrows},
      {76, "tolower", F::NeverThrows | F::Idempotent},
      {79, "add", F::Associative | F::Commutative},
      {82, "bitand", F::NeverThrows | F::Associative | F::Commutative},
      // Results that can grow past the longest string or the largest double, arguments out of range and patterns
      // that do not read raise, so their calls are never folded away.
      {103, "repeat", 0},
      {109, "sub", 0},
      {116, "tochar", 0},
      {123, "trunc", F::NeverThrows},
      {F::andFunction, "and", F::NeverThrows | F::Associative | F::HandlesNull | F::Commutative},
      {137, "between", F::NeverThrows | F::UsesCollation | F::HandlesNull},
      {139, "concat", F::NeverThrows | F::Associative},
      {F::contains, "contains", F::NeverThrows | F::UsesCollation},
      {F::endsWith, "endswith", F::NeverThrows | F::UsesCollation},
      {159, "nordaThreadId", F::NeverThrows | F::Volatile},
      {162, "like", F::UsesCollation},
      {161, "lpad", F::Idempotent},
      {175, "replace", F::UsesCollation},
      {176, "rpad", F::Idempotent},
      {F::orFunction, "or", F::NeverThrows | F::Associative | F::HandlesNull | F::Commutative},
      {177, "setbit", F::Idempotent},
      {F::startsWith, "startswith", F::NeverThrows | F::UsesCollation},
      {190, "toupperfull", F::NeverThrows | F::UsesCollation | F::Idempotent},
      {192, "widthbucket", 0},
   };
   for (const Case& test : cases) {
      const F& entry = F::get(test.id);
      EXPECT_STREQ(entry.name, test.name);
      // The whole flag word is compared, so a surplus flag fails just as a missing one does.
      EXPECT_EQ(entry.flags, test.flags) << test.name;
   }
}

// This goes from flag to functions: comparing complete sets also catches a flag given to a
// function that the chosen entries above do not cover.
TEST(FunctionDescriptorTest, FlagsAreCarriedByExactlyTheirFunctions) {
   auto carriers = [](uint64_t flag) {
      std::set<std::string> names;
      for (uint32_t id = 0; id < F::functionCount; ++id)
         if (F::get(id).has(flag)) names.insert(F::get(id).name);
      return names;
   };
   EXPECT_EQ(carriers(F::Volatile), (std::set<std::string>{"nordaThreadId", "random", "randomdouble"}));
   EXPECT_EQ(carriers(F::Commutative), (std::set<std::string>{"add", "and", "bitand", "bitor", "bitxor", "mul", "or"}));
   // The set differs from the commutative one by "concat" alone: regrouping a concatenation keeps
   // its result, swapping its operands does not.
   EXPECT_EQ(carriers(F::Associative), (std::set<std::string>{"add", "and", "bitand", "bitor", "bitxor", "concat", "mul", "or"}));
   EXPECT_EQ(carriers(F::HandlesNull),
             (std::set<std::string>{"and", "arrayappend", "arrayconcat", "arrayprepend", "arrayquantified", "arraytostring", "between",
                                    "betweensymmetric", "concatvar", "concatws", "formattype", "hash", "isdate", "isnotnull", "isnull", "or",
                                    "recordisnotnull", "recordisnull", "setconfig", "stringtoarray"}));
   EXPECT_FALSE(F::get(F::notFunction).has(F::HandlesNull));
}

}
}
