// Tests of reading JSON plans: round trips, pending IUs and operator references, the errors of
// malformed plans, and who may have a client's plan read.
#include "TestOperators.hpp"

#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/IURef.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/transaction/Transaction.hpp"
#include "test/rts/transaction/TransactionTestSupport.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace norda::algebra::test {
namespace {

// The second argument is the nullable flag, so this type and the Integer column of the pending IU
// test differ in nullability alone.
const Type integerType(TypeTag::Integer, false);

class PlanReaderTest : public ::testing::Test {
   protected:
   // Runs before each test, so the registration is repeated within one process. The plans below
   // name operators such as "tablescan", which must be known by the time a text is read.
   void SetUp() override { registerTestOperators(); }

   // Each call gets a reader of its own, so operator ids and IU names of one text cannot resolve
   // references in the next. The returned plan outlives that reader. The reader has no transaction
   // here, which readPlan accepts but readClientPlan refuses.
   static std::unique_ptr<Operator> read(std::string_view text) {
      PlanReader reader(nullptr);
      return reader.readPlan(text);
   }
};

TEST_F(PlanReaderTest, RoundTripOfASmallPlan) {
   auto scan = std::make_unique<TestScan>(std::vector<Type>{integerType, Type(TypeTag::Varchar, true, 255)});
   // Taken before the scan is moved into the map. Moving the unique_ptr leaves the scan and its
   // columns where they are, so the pointer stays valid for the references below.
   const IU* a = scan->column(0);
   // Zero is the smallest cardinality that is still written; a negative one would be left out of
   // the text. The check after reading thus tells a stored zero from an absent estimate.
   scan->setStoredCardinality(0);
   TestMap map(std::move(scan));
   map.add(std::make_unique<IURef>(a));
   map.add(Const::create(SqlValue::fromStringCopy("text", Type(TypeTag::Varchar, false, 10))));
   map.add(Const::create(SqlValue::makeDefault(Type(TypeTag::BigInt, true))));
   // JSON has no number for infinity, so this constant needs a form of its own that the reader
   // turns back into the same value.
   map.add(Const::create(SqlValue::fromDouble(-std::numeric_limits<double>::infinity(), Type(TypeTag::Double, false))));
   map.add(Const::create(SqlValue::fromData(data128_t{5, 7}, false, Type(TypeTag::Interval, false))));
   map.add(std::make_unique<Comparison>(std::make_unique<IURef>(a), Const::create(SqlValue::fromInteger(3, integerType)), Comparison::Mode::GreaterOrEqual, nullptr));
   std::string text = planText(map);
   // The round trip alone would also pass if writer and reader agreed on some other format, so one
   // expression is pinned to its exact text. The constant's value is left open because the search
   // ends at its opening.
   EXPECT_NE(text.find(R"({"expression": "comparison", "mode": ">=", "left": {"expression": "iuref", "iu": "v"}, "right": {"expression": "const", )"), std::string::npos) << text;
   auto plan = read(text);
   EXPECT_EQ(planText(*plan), text);
   // The casts are unchecked and rely on the root being a map over a scan, as it was built above.
   auto& readMap = static_cast<TestMap&>(*plan);
   auto& readScan = static_cast<TestScan&>(*readMap.getInput());
   EXPECT_EQ(readScan.getStoredCardinality(), 0);
   auto& reference = static_cast<IURef&>(*readMap.expressions[0]);
   // Compares pointers: the reference has to lead to the column of the scan that was just read,
   // not to an equal IU made for the reference or to the original column.
   EXPECT_EQ(reference.getIU(), readScan.column(0));
   EXPECT_EQ(reference.getType(), integerType);
}

TEST_F(PlanReaderTest, PendingIUTakesTheDefinitionsType) {
   // A project has its values before its input, so both references come before the definition of
   // x. The first brings a type along and makes x pending, which lets the second give the bare
   // name. The definition then says nullable, unlike the first reference, so the two types can be
   // told apart below.
   auto plan = read(R"({"operator":"project","values":[{"expression":"iuref","iu":["x",["Integer"]]},{"expression":"iuref","iu":"x"}],)"
                    R"("missing":null,"input":{"operator":"tablescan","values":[["x",["Integer","nullable"]]]}})");
   auto& project = static_cast<TestProject&>(*plan);
   const IU* column = static_cast<TestScan&>(*project.getInput()).column(0);
   // Both references end up at the scan's own IU, although neither could know it when it was read.
   EXPECT_EQ(static_cast<IURef&>(*project.values[0]).getIU(), column);
   EXPECT_EQ(static_cast<IURef&>(*project.values[1]).getIU(), column);
   EXPECT_EQ(project.missing, nullptr);
   // References read while the IU was pending keep the type they were read with.
   EXPECT_EQ(project.values[0]->getType(), Type(TypeTag::Integer, false));
   EXPECT_EQ(column->getType(), Type(TypeTag::Integer, true));
}

TEST_F(PlanReaderTest, ForwardOperatorReferenceIsResolved) {
   // The builder names operator 2 while the input that carries this id is still unread, so the
   // pointer can be filled in only once that operator exists.
   auto plan = read(R"({"operator":"earlyprobe","operatorId":1,"builder":2,"input":{"operator":"tablescan","operatorId":2,"values":[]}})");
   auto& probe = static_cast<TestProbe&>(*plan);
   EXPECT_EQ(probe.builder.get(), probe.getInput().get());
   // The opposite order: the left input with id 5 is complete before the right one refers to it.
   // The reference crosses from one branch to the other, so ids hold for the whole plan and not
   // just for one subtree.
   auto backward = read(R"({"operator":"iteration","left":{"operator":"tablescan","operatorId":5,"values":[]},)"
                        R"("right":{"operator":"earlyprobe","builder":5,"input":null}})");
   auto& binary = static_cast<TestBinary&>(*backward);
   EXPECT_EQ(static_cast<TestProbe&>(*binary.getRight()).builder.get(), binary.getLeft().get());
}

TEST_F(PlanReaderTest, SharedOperatorIsReadOnceAndShared) {
   auto shared = share(std::make_unique<TestScan>(std::vector<Type>{integerType}));
   // Both scans refer to one operator. The text holds it in full under the left scan and as a bare
   // id under the right one.
   TestBinary root{std::make_unique<TestSharedScan>(shared), std::make_unique<TestSharedScan>(shared)};
   std::string text = planText(root);
   auto plan = read(text);
   auto& binary = static_cast<TestBinary&>(*plan);
   auto& left = static_cast<TestSharedScan&>(*binary.getLeft());
   auto& right = static_cast<TestSharedScan&>(*binary.getRight());
   // Two separate copies of the source would look alike, so the identity of the source is checked
   // besides the text.
   EXPECT_EQ(left.source, right.source);
   EXPECT_EQ(planText(*plan), text);
}

// The message is compared as a whole, so a changed wording needs a change here too.
struct ErrorCase {
   const char* plan;
   const char* message;
};

TEST_F(PlanReaderTest, MalformedPlansAreRefused) {
   // Neighbouring cases often show which check comes first. With null operands, mode "~" fails on
   // the mode while "=" gets as far as the missing expression. A bare "x" fails at once for want
   // of a type, but ["x",["Integer"]] is accepted as pending and fails only because no definition
   // follows. The number cases lie beyond the ranges of their types: 10000000000 is above
   // 2147483647 and 40000 above 32767.
   const ErrorCase cases[] = {
      {"{", "malformed plan"},
      {"[1]", "object expected"},
      {R"({"operator":"nosuch"})", "unknown operator nosuch"},
      {R"({"operator":"cursorscan"})", "The required key 'values' is missing"},
      {R"({"operator":"cursorcreate","input":{"operator":"tablescan","values":[]}})", "The required key 'values' is missing"},
      {R"({"operator":"window"})", "The required key 'input' is missing"},
      {R"({"operatorId":1})", "entry operator missing"},
      {R"({"operator":"tablescan"})", "The required key 'values' is missing"},
      {R"({"operator":"earlyprobe","builder":"x","input":null})", "id expected"},
      {R"({"operator":"explicitscan","source":7})", "unknown operator 7"},
      {R"({"operator":"explicitscan","source":{"operator":"tablescan","values":[]}})", "operator id missing"},
      {R"({"operator":"explicitscan","source":[]})", "operator expected"},
      {R"({"operator":"earlyprobe","builder":9,"input":null})", "unresolved forward operator references for operator 9"},
      {R"({"operator":"map","values":[1],"input":null,"computed":[]})", "expression expected"},
      {R"({"operator":"map","values":[{"expression":"binaryfunction"}],"input":null,"computed":[]})", "unknown expression binaryfunction"},
      {R"({"operator":"map","values":[{"expression":"nosuch"}],"input":null,"computed":[]})", "unknown expression nosuch"},
      {R"({"operator":"map","values":[{"iu":"x"}],"input":null,"computed":[]})", "entry expression missing"},
      {R"({"operator":"map","values":[{"expression":"iuref","iu":5}],"input":null,"computed":[]})", "iu expected"},
      {R"({"operator":"map","values":[{"expression":"comparison","mode":"~","left":null,"right":null}],"input":null,"computed":[]})", "unknown enum value '~'"},
      {R"({"operator":"map","values":[{"expression":"comparison","mode":"=","left":null,"right":null}],"input":null,"computed":[]})", "expression expected"},
      {R"({"operator":"map","values":[{"expression":"iuref","iu":["x"]}],"input":null,"computed":[]})", "malformed iu reference"},
      {R"({"operator":"map","values":[{"expression":"iuref","iu":"x"}],"input":null,"computed":[]})", "IU 'x' is referenced before it is introduced with a type"},
      {R"({"operator":"map","values":[{"expression":"iuref","iu":["x",["Integer"]]}],"input":null,"computed":[]})", "unresolved IU 'x'"},
      {R"({"operator":"map","values":[{"expression":"iuref"}],"input":null,"computed":[]})", "The required key 'iu' is missing"},
      {R"({"operator":"tablescan","values":[5]})", "iu definition expected"},
      {R"({"operator":"tablescan","values":[["x",["Integer"],1]]})", "malformed iu definition"},
      {R"({"operator":"tablescan","values":[["x",["Integer"]],["x",["Integer"]]]})", "IU 'x' is defined twice"},
      {R"({"operator":"tablescan","values":[["x",["Integer","nullable",3]]]})", "type expected"},
      {R"({"operator":"tablescan","values":[["x",["Integer",1,2,3]]]})", "type expected"},
      {R"({"operator":"tablescan","values":[["x",[5]]]})", "type expected"},
      {R"({"operator":"tablescan","values":[["x",["Integer",-1]]]})", "type expected"},
      {R"({"operator":"tablescan","values":[["x",["integer"]]]})", "unknown type integer"},
      {R"({"operator":"map","values":[{"expression":"const","value":{"type":["Integer"],"value":10000000000}}],"input":null,"computed":[]})", "value 10000000000 out of range"},
      {R"({"operator":"map","values":[{"expression":"const","value":{"type":["SmallInt"],"value":40000}}],"input":null,"computed":[]})", "value 40000 out of range"},
      {R"({"operator":"map","values":[{"expression":"const","value":{"type":["Integer"],"value":1.5}}],"input":null,"computed":[]})", "integer expected for type Integer"},
      {R"({"operator":"map","values":[{"expression":"const","value":{"type":["Varchar",3],"value":"abcd"}}],"input":null,"computed":[]})", "string longer than the length of type Varchar"},
      {R"({"operator":"map","values":[{"expression":"const","value":{"type":["Bool"],"value":1}}],"input":null,"computed":[]})", "boolean expected for type Bool"},
      {R"({"operator":"map","values":[{"expression":"const","value":{"type":["Integer"],"null":true}}],"input":null,"computed":[]})", "NULL value of the non-nullable type Integer"},
   };
   for (const ErrorCase& c : cases) {
      try {
         read(c.plan);
         // Reached only if the plan was accepted. The failure is not fatal, so the remaining cases
         // still run; an exception of another type would instead end the whole test.
         ADD_FAILURE() << "no error for " << c.plan;
      } catch (const JSONException& e) {
         EXPECT_STREQ(e.what(), c.message) << c.plan;
      }
   }
}

TEST_F(PlanReaderTest, VarcharWithinItsLengthCountsCharacters) {
   // Three characters of two bytes each make 6 bytes, which still fit Varchar 3. The literal is
   // not raw because the byte escapes have to be processed. Such an escape takes all hex digits
   // that follow it, so no letter from a to f may come directly after one.
   auto plan = read("{\"operator\":\"map\",\"values\":[{\"expression\":\"const\",\"value\":{\"type\":[\"Varchar\",3],\"value\":\"\xC3\xA9\xC3\xA9\xC3\xA9\"}}],\"input\":null,\"computed\":[]}");
   auto& map = static_cast<TestMap&>(*plan);
   EXPECT_EQ(map.expressions[0]->evaluate().getPayload(), "\xC3\xA9\xC3\xA9\xC3\xA9");
}

// A client's plan names tables freely, so only a superuser's session has it read.
TEST_F(PlanReaderTest, OnlyASuperuserHasAClientsPlanRead) {
   const std::string plan = planText(TestScan(std::vector<Type>{integerType}));
   // Declared before the globals and the sessions built on it, and therefore destroyed after them.
   norda::test::TransactionEnvironment environment;
   norda::test::TestGlobals globals{environment};
   struct Case {
      const char* name;
      // An empty optional stands for a reader without a transaction, which is a different case
      // from a user who is not a superuser.
      std::optional<bool> superuser;
   } cases[] = {{"without a session", std::nullopt}, {"an ordinary user", false}, {"a superuser", true}};
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Session session{globals, SessionId{7}};
      // The user is set before the transaction starts. In the case without a session this user
      // exists too, but the reader is given no transaction through which to find it.
      session.setAuthenticatedUser({"alice", 10, c.superuser.value_or(false)});
      Transaction transaction(session);
      PlanReader reader(c.superuser.has_value() ? &transaction : nullptr);
      // An empty optional does not equal true, so the case without a session goes on to the
      // refusal below together with the ordinary user.
      if (c.superuser == true) {
         EXPECT_EQ(planText(*reader.readClientPlan(plan)), plan);
         continue;
      }
      try {
         reader.readClientPlan(plan);
         ADD_FAILURE() << "read";
      } catch (const RuntimeException& error) {
         // Both refusals must give the same state and message, so a missing session is treated
         // like a missing privilege and not as an internal error.
         EXPECT_EQ(toString(error.state), "42501");
         EXPECT_STREQ(error.message.original(), "permission denied: only a superuser may run a query plan given as text");
      }
   }
}

}
}
