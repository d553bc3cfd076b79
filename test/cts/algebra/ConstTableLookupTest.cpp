// Tests of constant-table lookups: three-valued evaluation over rows, result nullability, JSON form and its count checks, hashing and equality.
#include "TestOperators.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/ConstTableLookup.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/JSONException.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

const Type integerType(TypeTag::Integer, false);
const Type nullableInteger = integerType.withNullable(true);

SqlValue integer(int64_t v) { return SqlValue::fromInteger(v, integerType); }
// The value carries the nullable type, as a NULL has no place in a type that excludes it.
SqlValue nullValue() { return SqlValue::makeDefault(nullableInteger); }

// The tests build lookups over the columns of one scan and evaluate them with values bound to
// those columns, so no plan has to run.
class ConstTableLookupTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      registerTestOperators();
   }

   // Must be declared before a, b and c, because members are initialized in declaration order and
   // the three pointers are taken from the scan. The first two columns are nullable and the third
   // is not.
   TestScan scan{{nullableInteger, nullableInteger, integerType}};
   const IU* a = scan.column(0);
   const IU* b = scan.column(1);
   const IU* c = scan.column(2);

   static std::unique_ptr<Expression> ref(const IU* iu) { return std::make_unique<IURef>(iu); }
   // Takes columns and not finished references, since an initializer list can't give up ownership
   // of its elements.
   static ConstTableLookup::Inputs inputs(std::initializer_list<const IU*> ius) {
      ConstTableLookup::Inputs result;
      for (const IU* iu : ius) result.push_back(ref(iu));
      return result;
   }
   // The truth code of the lookup for the bound values.
   static int truthOf(const Expression& lookup, IUBindings bindings) { return lookup.evaluate(&bindings).truthCode(false); }
};

TEST_F(ConstTableLookupTest, OneEqualsColumn) {
   // The last argument selects the comparison: true stands for "=", false for Is. With "=" a
   // nullable input makes the result nullable.
   auto lookup = ConstTableLookup::create(ref(a), {integer(1), integer(2), integer(3)}, nullptr, true);
   EXPECT_TRUE(lookup->getType().isNullable());
   // The truth codes are 0 for TRUE, 1 for FALSE and 2 for NULL.
   EXPECT_EQ(truthOf(*lookup, {{a, integer(2)}}), 0);
   EXPECT_EQ(truthOf(*lookup, {{a, integer(4)}}), 1);
   // NULL = 1, NULL = 2 and NULL = 3 are all NULL, so no row settles the lookup either way.
   EXPECT_EQ(truthOf(*lookup, {{a, nullValue()}}), 2);
}

TEST_F(ConstTableLookupTest, OneIsColumnMatchesNull) {
   auto lookup = ConstTableLookup::create(ref(a), {integer(1), nullValue()}, nullptr, false);
   // Is gives TRUE or FALSE even for NULL, so the result is not nullable although both the input
   // and a row value are.
   EXPECT_FALSE(lookup->getType().isNullable());
   EXPECT_EQ(truthOf(*lookup, {{a, nullValue()}}), 0);
   EXPECT_EQ(truthOf(*lookup, {{a, integer(5)}}), 1);
   // A NULL input finds the NULL row and gives TRUE, so the lookup must not be used as proof that
   // the input is not NULL.
   EXPECT_FALSE(lookup->isNullRejecting());
}

TEST_F(ConstTableLookupTest, RowsOfTwoColumns) {
   // The values are listed row by row, so with two inputs these four are the rows (1, NULL) and
   // (2, 3).
   ConstTableLookup lookup(inputs({a, c}), {integer(1), nullValue(), integer(2), integer(3)}, {nullptr, nullptr}, {true, true});
   auto truth = [&](SqlValue first, SqlValue second) { return truthOf(lookup, {{a, first}, {c, second}}); };
   // In the first row 1 = 1 is TRUE and 5 = NULL is NULL, so the row is NULL. The second row is
   // FALSE at 1 = 2, and NULL or FALSE leaves NULL.
   EXPECT_EQ(truth(integer(1), integer(5)), 2);
   EXPECT_EQ(truth(integer(2), integer(3)), 0);
   // 7 = 1 is FALSE, which settles the first row in spite of its NULL. The second row fails too,
   // so the result is FALSE and not NULL.
   EXPECT_EQ(truth(integer(7), integer(7)), 1);
   // A table without rows matches nothing and gives FALSE.
   ConstTableLookup empty(inputs({c}), {}, {nullptr}, {true});
   EXPECT_EQ(truthOf(empty, {{c, integer(1)}}), 1);
}

// The order of the inputs counts. A nullable input compared by Is before the first "=" adds
// nothing, but once an "=" has been seen, a later nullable input makes the result nullable even if
// it is itself compared by Is.
TEST_F(ConstTableLookupTest, NullabilityAccumulatesTheModes) {
   // Only the first input is nullable.
   EXPECT_FALSE(ConstTableLookup(inputs({a, c}), {}, {nullptr, nullptr}, {false, true}).getType().isNullable());
   // Only the second input is nullable; an "=" before it makes the lookup nullable.
   EXPECT_TRUE(ConstTableLookup(inputs({c, b}), {}, {nullptr, nullptr}, {true, false}).getType().isNullable());
   EXPECT_FALSE(ConstTableLookup(inputs({c, b}), {}, {nullptr, nullptr}, {false, false}).getType().isNullable());
   // The input can't be NULL, but 1 = NULL is, so a NULL among the row values is enough.
   EXPECT_TRUE(ConstTableLookup(inputs({c}), {nullValue()}, {nullptr}, {true}).getType().isNullable());
}

TEST_F(ConstTableLookupTest, HashIgnoresModesButEqualityDoesNot) {
   auto equalsLookup = ConstTableLookup::create(ref(a), {integer(1), integer(2)}, nullptr, true);
   auto isLookup = ConstTableLookup::create(ref(a), {integer(1), integer(2)}, nullptr, false);
   auto copy = equalsLookup->clone();
   NonCachingExpressionAnalysisContext context;
   // Equal hashes for unequal lookups are allowed and cost only an extra comparison. Equality must
   // tell the modes apart, because the two lookups differ for a NULL input.
   EXPECT_EQ(context.hash(*equalsLookup), context.hash(*isLookup));
   EXPECT_FALSE(context.equals(*equalsLookup, *isLookup));
   EXPECT_TRUE(context.equals(*equalsLookup, *copy));
   EXPECT_EQ(copy->getType(), equalsLookup->getType());
   // The same input and mode with one different row value must also be unequal.
   auto other = ConstTableLookup::create(ref(a), {integer(1), integer(3)}, nullptr, true);
   EXPECT_FALSE(context.equals(*equalsLookup, *other));
}

TEST_F(ConstTableLookupTest, SelectivityOfRowsAgainstDistinctValues) {
   auto lookup = ConstTableLookup::create(ref(a), {integer(1), integer(2), integer(3), integer(4)}, nullptr, true);
   auto distribution = lookup->getValueDistribution();
   ASSERT_EQ(distribution->getKind(), ValueDistribution::Kind::Selectivity);
   // Four rows against the 100 values of an IU without statistics.
   EXPECT_DOUBLE_EQ(static_cast<const ValueDistribution::Selectivity&>(*distribution).getFraction(), 0.04);
   // The second call has to return the very same object, so the distribution is kept after it is
   // first computed.
   EXPECT_EQ(lookup->getValueDistribution(), distribution);
}

TEST_F(ConstTableLookupTest, JSONRoundTrip) {
   // Constant inputs, so that the lookup read back hashes and compares like the one written.
   ConstTableLookup::Inputs two;
   // The value is 1 but its type is nullable, so the type of the constant also has to survive the
   // round trip.
   two.push_back(Const::create(SqlValue::fromInteger(1, nullableInteger)));
   two.push_back(Const::create(integer(3)));
   TestMap map(std::make_unique<TestScan>(std::vector<Type>{}));
   map.add(std::make_unique<ConstTableLookup>(std::move(two), std::vector<SqlValue>{integer(1), nullValue(), integer(2), integer(3)}, std::vector<const Collator*>{nullptr, nullptr},
                                              std::vector<bool>{true, false}));
   std::string text = planText(map);
   EXPECT_NE(text.find(R"("collates": [null, null], "modes": ["equals", "is"])"), std::string::npos) << text;
   PlanReader reader(nullptr);
   auto plan = reader.readPlan(text);
   EXPECT_EQ(planText(*plan), text);
   auto& read = *static_cast<TestMap&>(*plan).expressions[0];
   auto& written = *map.expressions[0];
   EXPECT_EQ(read.getType(), written.getType());
   // The lookup read back is a separate object, so its hash and equality are worked out from its
   // content and not from a cache.
   EXPECT_EQ(Expression::hashWithoutCache(read), Expression::hashWithoutCache(written));
   EXPECT_TRUE(Expression::analyzeWithoutCache(read, written));
   auto& lookup = static_cast<const ConstTableLookup&>(read);
   // The modes differ on purpose: a reader that used one mode for all inputs or swapped them would
   // fail here.
   EXPECT_EQ(lookup.getModes(), (std::vector<bool>{true, false}));
   EXPECT_EQ(lookup.getCollates(), (std::vector<const Collator*>{nullptr, nullptr}));
}

TEST_F(ConstTableLookupTest, ReadingChecksTheCounts) {
   // The letter V in members stands for a complete JSON value and is replaced before reading.
   struct Case {
      const char* members;
      const char* message;
   };
   const std::string constant = R"({"expression": "const", "value": {"type": ["Integer"], "value": 1}})";
   const std::string value = R"({"type": ["Integer"], "value": 1})";
   // Each document has two inputs, so the number of values must be a multiple of two, and five is
   // not. Collates and modes need one entry for each input. Leaving out the collates is reported
   // as a wrong count, while leaving out the values is reported as a missing key.
   const Case cases[] = {
      {R"("values": [V, V, V, V, V], "collates": [null, null], "modes": ["equals", "equals"])", "invalid ConstTableLookup: incorrect number of values"},
      {R"("values": [V, V], "modes": ["equals", "equals"])", "invalid ConstTableLookup: incorrect number of collates"},
      {R"("values": [V, V], "collates": [null, null], "modes": ["equals"])", "invalid ConstTableLookup: incorrect number of comparison modes"},
      {R"("values": [V, V], "collates": [null, null], "modes": ["equals", "like"])", "unknown enum value 'like'"},
      {R"("collates": [null, null], "modes": ["equals", "is"])", "The required key 'values' is missing"},
   };
   for (const Case& c : cases) {
      std::string members = c.members;
      // The loop ends because the inserted text has no capital V. With one in it, each replacement
      // would bring a new match.
      for (size_t at; (at = members.find('V')) != std::string::npos;) members.replace(at, 1, value);
      std::string document = R"({"expression": "lookup", "input": [)" + constant + ", " + constant + "], " + members + "}";
      PlanReader reader(nullptr);
      try {
         reader.readExpressionDocument(document);
         // Reached only if the reader accepted the document, in which case no exception would make
         // the test fail.
         ADD_FAILURE() << "accepted " << document;
      } catch (const JSONException& e) {
         // Looks for the message as a part of the whole text, so the exception may add details
         // around it.
         EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      }
   }
   PlanReader reader(nullptr);
   // All counts agree here at zero, yet a lookup without inputs is rejected.
   EXPECT_THROW(reader.readExpressionDocument(R"({"expression": "lookup", "input": [], "values": [], "collates": [], "modes": []})"), JSONException);
}

}
}
