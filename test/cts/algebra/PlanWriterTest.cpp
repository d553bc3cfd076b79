// Tests of the plan writer: the exact JSON of small plans, IU names, operator ids, shared operators and determinism.
#include "TestOperators.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/ExpressionLog.hpp"
#include "cts/algebra/IURef.hpp"
#include "infra/util/Log.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace norda::algebra::test {
namespace {

const Type integerType(TypeTag::Integer, false);

// The plan shared by several tests: a map over a scan of two columns, computing a column reference
// and a constant. Each call builds new objects, so two results have equal content but no common
// pointers.
std::unique_ptr<TestMap> smallPlan(double scanCardinality) {
   auto scan = std::make_unique<TestScan>(std::vector<Type>{integerType, Type(TypeTag::Varchar, true, 255)});
   // Fetched while the scan is still at hand; the map owns it afterwards and keeps the column
   // alive.
   const IU* a = scan->column(0);
   scan->setStoredCardinality(scanCardinality);
   auto map = std::make_unique<TestMap>(std::move(scan));
   map->add(std::make_unique<IURef>(a));
   map->add(Const::create(SqlValue::fromInteger(1234, Type(TypeTag::Numeric, false, 18, 2))));
   return map;
}

TEST(PlanWriterTest, VerboseDocumentOfASmallPlan) {
   // The input comes before the values, so the scan has already introduced "v" with its type and
   // the reference needs only the name. The two columns take v and v2, and the computed ones
   // continue with v3 and v4. The constant is written as 1234 without a decimal point, its scale
   // of 2 being found in the type. A cardinality of 0 counts as an estimate and is written.
   EXPECT_EQ(planText(*smallPlan(0)), R"({
  "operator": "map",
  "operatorId": 1,
  "input": {
    "operator": "tablescan",
    "operatorId": 2,
    "cardinality": 0,
    "values": [["v", ["Integer"]], ["v2", ["Varchar", 255, "nullable"]]]
  },
  "values": [{"expression": "iuref", "iu": "v"}, {"expression": "const", "value": {"type": ["Numeric", 18, 2], "value": 1234}}],
  "computed": [["v3", ["Integer"]], ["v4", ["Numeric", 18, 2]]]
}
)");
}

TEST(PlanWriterTest, TerseDocumentIsOneCompactLine) {
   // Adjacent literals form one line; the final newline stands in an ordinary literal because a
   // raw one would not process the escape.
   EXPECT_EQ(planText(*smallPlan(12.5), PlanWriter::Verbosity::Terse),
             R"({"operator":"map","operatorId":1,"input":{"operator":"tablescan","operatorId":2,"cardinality":12.5,"values":[["v",["Integer"]],["v2",["Varchar",255,"nullable"]]]},)"
             R"("values":[{"expression":"iuref","iu":"v"},{"expression":"const","value":{"type":["Numeric",18,2],"value":1234}}],"computed":[["v3",["Integer"]],["v4",["Numeric",18,2]]]})"
             "\n");
}

TEST(PlanWriterTest, CardinalityOnlyWhenEstimated) {
   // NaN compares false with every number, so a test for "less than zero" alone would let it
   // through to the text.
   for (double unknown : {-1.0, -0.5, std::nan("")}) {
      TestScan scan;
      scan.setStoredCardinality(unknown);
      EXPECT_EQ(planText(scan, PlanWriter::Verbosity::Terse), R"({"operator":"tablescan","operatorId":1,"values":[]})"
                                                             "\n");
   }
}

struct TypeCase {
   Type type;
   const char* json;
};

TEST(PlanWriterTest, TypeEncoding) {
   // Zero parameters are left out, and without a length the scale goes too: Integer with 0 and 3
   // is written as plain Integer. The flag "nullable" comes last, after whatever parameters there
   // are. Tag 15 has no enumerator named here and is made by a cast; it is the array type next to
   // Varchar, which has tag 14.
   const TypeCase cases[] = {
      {Type(TypeTag::Varchar, true, 255), R"(["Varchar", 255, "nullable"])"},
      {Type(TypeTag::Numeric, false, 18, 2), R"(["Numeric", 18, 2])"},
      {Type(TypeTag::Bool, false), R"(["Bool"])"},
      {Type(TypeTag::Varchar, true), R"(["Varchar", "nullable"])"},
      {Type(TypeTag::Integer, false, 0, 3), R"(["Integer"])"},
      {Type(static_cast<TypeTag>(15), false, 10), R"(["Varchar-array", 10])"},
      {Type(TypeTag::Geography, true), R"(["Geography", "nullable"])"},
      {Type(TypeTag::Char1, false), R"(["Char1"])"},
   };
   for (const TypeCase& c : cases) {
      LeanStringStream<64> out;
      JSONDocWriter writer(out, JSONWriter::AllowOverride::Yes, JSONWriter::Style::SingleLine);
      PlanWriter::writeType(writer, c.type);
      EXPECT_EQ(out.str(), c.json);
   }
   // Wrapped in a string so that the characters are compared and not the addresses of two
   // literals.
   EXPECT_EQ(getTypeName(14), std::string("Varchar"));
   EXPECT_EQ(getTypeName(69), std::string("Geography-array"));
   // 69 is the last tag with a name. A tag beyond it gives null, which must not be turned into a
   // string.
   EXPECT_EQ(getTypeName(70), nullptr);
   EXPECT_EQ(findTypeTag("Timestamp-array"), 25);
   // The search distinguishes upper and lower case, and -1 reports that no type has the name.
   EXPECT_EQ(findTypeTag("varchar"), -1);
}

TEST(PlanWriterTest, IUNamesAreMadeUnique) {
   LeanStringStream<64> out;
   PlanWriter writer(out, nullptr, {}, PlanWriter::Verbosity::Verbose);
   // Keeps the IUs alive while the writer is in use, so no later IU can get the address of an
   // earlier one and be taken for it.
   std::vector<std::unique_ptr<IU>> ius;
   std::vector<std::string> names;
   for (int i = 0; i < 10; ++i) {
      ius.push_back(std::make_unique<IU>(integerType));
      names.push_back(writer.assignIUName(ius.back().get(), "v"));
   }
   // The first use of a name stays bare and the second gets the number 2, so there is no "v1".
   EXPECT_EQ(names, (std::vector<std::string>{"v", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9", "v10"}));
   ius.push_back(std::make_unique<IU>(integerType));
   EXPECT_EQ(writer.assignIUName(ius.back().get(), "name"), "name");
   ius.push_back(std::make_unique<IU>(integerType));
   // Numbering starts afresh for another base name, although eleven names are already in use.
   EXPECT_EQ(writer.assignIUName(ius.back().get(), "name"), "name2");
}

TEST(PlanWriterTest, LargePlansContinueNamesFromTheCountOfNames) {
   LeanStringStream<64> out;
   PlanWriter writer(out, nullptr, {}, PlanWriter::Verbosity::Verbose);
   std::vector<std::unique_ptr<IU>> ius;
   // Makes a new IU for each call and keeps it, since naming the same IU again would not add to
   // the names in use.
   auto name = [&](const char* base) {
      ius.push_back(std::make_unique<IU>(integerType));
      return writer.assignIUName(ius.back().get(), base);
   };
   for (const char* base : {"a", "b", "c", "d", "e"}) name(base);
   // The first of these is the bare "v", so nine rounds end at "v9" and not at "v10". With the
   // five names above this makes 14.
   for (int i = 0; i < 9; ++i) name("v");
   // 14 names are used and "v" to "v9" are taken: the candidate after "v9" is "v14".
   EXPECT_EQ(name("v"), "v14");
}

TEST(PlanWriterTest, OperatorIdsFollowFirstMentionAndReferencesBeforeObjects) {
   auto scan = std::make_unique<TestScan>();
   // Kept in a variable because the order in which arguments are evaluated is not fixed:
   // scan.get() written in the same call as the move could already give null.
   Operator* scanPtr = scan.get();
   TestProbe probe(std::move(scan), scanPtr);
   // The builder is written before the input and is the first mention of the scan, so the id 2 is
   // given out there. The object that follows has to carry the same id for the reference to lead
   // to it.
   EXPECT_EQ(planText(probe, PlanWriter::Verbosity::Terse),
             R"({"operator":"earlyprobe","operatorId":1,"builder":2,"input":{"operator":"tablescan","operatorId":2,"values":[]}})"
             "\n");
}

TEST(PlanWriterTest, SharedOperatorIsWrittenOnceInFull) {
   auto shared = share(std::make_unique<TestScan>());
   // The shared scan is mentioned three times at two depths. The leftmost mention is reached first
   // and gets the full object with id 3; the two in the nested iteration give just this number.
   TestBinary root{std::make_unique<TestSharedScan>(shared), std::make_unique<TestBinary>(std::make_unique<TestSharedScan>(shared), std::make_unique<TestSharedScan>(shared))};
   EXPECT_EQ(planText(root, PlanWriter::Verbosity::Terse),
             R"({"operator":"iteration","operatorId":1,"left":{"operator":"explicitscan","operatorId":2,"source":{"operator":"tablescan","operatorId":3,"values":[]}},)"
             R"("right":{"operator":"iteration","operatorId":4,"left":{"operator":"explicitscan","operatorId":5,"source":3},"right":{"operator":"explicitscan","operatorId":6,"source":3}}})"
             "\n");
}

TEST(PlanWriterTest, IUReferencedBeforeItsDefinitionKeepsItsName) {
   auto scan = std::make_unique<TestScan>(std::vector<Type>{integerType});
   const IU* column = scan->column(0);
   // Used instead of the map because it writes its values before its input, so the references
   // precede the definition of the column.
   TestProject map(std::move(scan));
   map.values.push_back(std::make_unique<IURef>(column));
   map.values.push_back(std::make_unique<IURef>(column));
   // An empty slot is written as null and keeps its place in the list.
   map.values.push_back(nullptr);
   EXPECT_EQ(planText(map, PlanWriter::Verbosity::Terse),
             R"({"operator":"project","operatorId":1,"values":[{"expression":"iuref","iu":["v",["Integer"]]},{"expression":"iuref","iu":"v"},null],"missing":null,)"
             R"("input":{"operator":"tablescan","operatorId":2,"values":[["v",["Integer"]]]}})"
             "\n");
}

TEST(PlanWriterTest, OperatorHookAddsKeysAtTheEndOfEveryOperator) {
   auto plan = smallPlan(-1);
   LeanStringStream<256> out;
   // Called while the operator's object is still open, after its own keys. The hook therefore has
   // to write a key followed by its value, or the document is no longer well formed.
   writePlanJSON(out, *plan, nullptr, PlanWriter::Verbosity::Terse, [](PlanWriter& writer, const Operator& op) {
      writer.objectEntry("kind");
      writer.intValue(static_cast<int64_t>(op.getKind()));
   });
   std::string text = out.str();
   // The search includes the closing brace, which shows that the added key is the last one. The
   // numbers are values of the enumeration, so renumbering the kinds changes them here as well.
   EXPECT_NE(text.find(R"("values":[["v",["Integer"]],["v2",["Varchar",255,"nullable"]]],"kind":48})"), std::string::npos) << text;
   EXPECT_NE(text.find(R"(["v4",["Numeric",18,2]]],"kind":31})"), std::string::npos) << text;
}

TEST(PlanWriterTest, OutputDoesNotDependOnAddresses) {
   // This plan is a temporary and gone after the statement; only its text is kept for the
   // comparisons.
   std::string first = planText(*smallPlan(3));
   // A second build whose objects land elsewhere: other objects allocated in between and the
   // first plan kept alive.
   std::vector<std::unique_ptr<IU>> padding;
   for (int i = 0; i < 1000; ++i) padding.push_back(std::make_unique<IU>(integerType));
   auto kept = smallPlan(3);
   std::vector<std::unique_ptr<char[]>> bytes;
   // Blocks from 7 to 1393 bytes, so that allocations of different sizes lie between the two plans
   // compared below.
   for (int i = 1; i < 200; ++i) bytes.push_back(std::make_unique<char[]>(i * 7));
   auto second = smallPlan(3);
   EXPECT_EQ(planText(*second), first);
   EXPECT_EQ(planText(*kept), first);
}

TEST(PlanWriterTest, LoggedExpressionIsRawJSON) {
   auto constant = Const::create(SqlValue::fromInteger(5, integerType));
   // Has to exist before the logs are used, or their records would not be captured.
   norda::test::LogCapture capture;
   {
      // The first argument switches the log off. Writing an expression to it must be harmless and
      // leave no record, which is checked further down.
      logging::Log inactive(false, logging::Level::error, "test-inactive");
      inactive << *constant;
   }
   {
      logging::Log log(logging::Level::error, "test-expression");
      // The expression is written as a bare value, so the key it belongs to must be opened first.
      log.writer().objectEntry("e");
      log << *constant;
   }
   EXPECT_TRUE(capture.records("test-inactive").empty());
   auto record = capture.only("test-expression");
   // The expression appears as a nested object. Had it been logged as text, it would be one quoted
   // string with escaped quotes.
   EXPECT_EQ(record->findChild("v").print(), R"({"e": {"expression": "const", "value": {"type": ["Integer"], "value": 5}}})");
}

TEST(PlanWriterTest, PrintPlanWritesToAStandardStream) {
   std::ostringstream out;
   // Two separately built plans are compared, which works because the text does not depend on
   // where the objects lie.
   printPlan(*smallPlan(1), out, nullptr, PlanWriter::Verbosity::Terse);
   EXPECT_EQ(out.str(), planText(*smallPlan(1), PlanWriter::Verbosity::Terse));
}

}
}
