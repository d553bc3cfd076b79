// Tests of n-ary built-in calls: their result type from the function registry and their collation in plans.
#include "ExpressionFixtures.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "rts/runtime/locale/UnicodeCasing.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/locale/Collator.hpp"

namespace norda::algebra::test {
namespace {

using F = FunctionDescriptor;

// The two types differ in nullability alone, which is what the derived result types are checked
// for.
const Type boolType(TypeTag::Bool, false);
const Type nullableBool(TypeTag::Bool, true);

TEST_F(ExpressionTest, ResultTypeComesFromTheChosenImplementation) {
   IU flag(nullableBool), value(integerType), name(textType);
   BuiltinExpression::Arguments both;
   both.push_back(ref(flag));
   both.push_back(Const::createBool(true));
   // One nullable argument is enough: flag may be NULL, and NULL AND TRUE is NULL, so the result
   // has to be nullable although the second argument is not.
   EXPECT_EQ(BuiltinExpression::deriveResultType(F::andFunction, both), nullableBool);
   BuiltinExpression::Arguments bounds;
   bounds.push_back(ref(value));
   bounds.push_back(number(1));
   bounds.push_back(number(2));
   // With three integers that cannot be NULL the outcome cannot be NULL either, and the type says
   // so. Here the type comes from the constructor, not from a direct call of deriveResultType.
   EXPECT_EQ(BuiltinExpression(std::move(bounds), F::between, nullptr).getType(), boolType);

   BuiltinExpression::Arguments mixed;
   mixed.push_back(ref(value));
   mixed.push_back(ref(name));
   try {
      // The constructor itself has to refuse, because no implementation takes an integer and a
      // text. A try block is used instead of a plain throw check so that the SQLSTATE can be
      // compared too; 0A000 is the standard code for an unsupported feature.
      BuiltinExpression(std::move(mixed), F::contains, nullptr);
      ADD_FAILURE() << "a substring test over an integer was built";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("0A000"));
   }
}

TEST_F(ExpressionTest, CollationRoundTripsThroughThePlan) {
   const Collator* root = findCollator("root");
   // Fatal, because a null root would turn the later comparison of collations into a check for no
   // collation at all.
   ASSERT_NE(root, nullptr);
   // The first function builds the expression over columns of the listed types, the second
   // inspects what was read back, and the returned text is the plan as written.
   std::string collated = expectPlanRoundTrip(
      {nullableText},
      [&](const std::vector<const IU*>& ius) {
         BuiltinExpression::Arguments arguments;
         arguments.push_back(std::make_unique<IURef>(ius[0]));
         arguments.push_back(text("x"));
         return std::make_unique<BuiltinExpression>(std::move(arguments), F::contains, root);
      },
      [&](const Expression& read) {
         auto& call = static_cast<const BuiltinExpression&>(read);
         // Compares pointers: reading the name must find the very collator that findCollator
         // returns.
         EXPECT_EQ(call.getCollation(), root);
         EXPECT_EQ(call.getType(), nullableBool);
      });
   EXPECT_NE(collated.find(R"("arguments": [{"expression": "iuref", "iu": "v"}, )"), std::string::npos) << collated;
   EXPECT_NE(collated.find(R"(], "collate": "root"})"), std::string::npos) << collated;

   std::string plain = expectPlanRoundTrip({nullableBool, boolType}, [](const std::vector<const IU*>& ius) {
      BuiltinExpression::Arguments arguments;
      arguments.push_back(std::make_unique<IURef>(ius[0]));
      arguments.push_back(std::make_unique<IURef>(ius[1]));
      return std::make_unique<BuiltinExpression>(std::move(arguments), F::orFunction, nullptr);
   }, [](const Expression& read) { EXPECT_EQ(read.getType(), nullableBool); });
   // A call without a collation writes no such key, so its absence in a plan has to be read as
   // null.
   EXPECT_EQ(plain.find("collate"), std::string::npos) << plain;
}

TEST_F(ExpressionTest, PlansWithUntypableCallsOrUnknownCollationsAreRefused) {
   PlanReader reader(nullptr);
   const std::string one = expressionText(*number(1));
   const std::string word = expressionText(*text("a"));
   // The first has integers where AND takes booleans, the second names a collation that does not
   // exist, and the third gives between two arguments where it needs three.
   const std::string refused[] = {
      R"({"expression": "and", "arguments": [)" + one + ", " + one + "]}",
      R"({"expression": "contains", "arguments": [)" + word + ", " + word + R"(], "collate": "no-such-collation"})",
      R"({"expression": "between", "arguments": [)" + one + ", " + one + "]}",
   };
   // From a plan the failure must surface as a JSONException, unlike the RuntimeException that the
   // constructor raises for a caller in the first test.
   for (const std::string& text : refused) EXPECT_THROW(reader.readExpressionDocument(text), JSONException) << text;
   // The name is found regardless of case, and the result is the same collator as for the
   // lower-case spelling.
   auto read = reader.readExpressionDocument(R"({"expression": "contains", "arguments": [)" + word + ", " + word + R"(], "collate": "ROOT"})");
   EXPECT_EQ(static_cast<const BuiltinExpression&>(*read).getCollation(), findCollator("root"));
}

}
}
