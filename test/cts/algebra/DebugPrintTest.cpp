// Tests of the debug-print and project operators read from plans: visible IUs, unnesting, cost bounds and JSON.
#include "TestOperators.hpp"

#include "cts/algebra/operator/DebugPrint.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/JSONException.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

// Plans are written by hand as JSON, read into operators and then queried for produced columns,
// costs or their text. The helpers over and scan assemble the JSON, read turns it into a plan, and
// columnsOf finds the three columns beneath the operator so that results can be compared by
// pointer. The fixture swaps the registered project for the real one and puts the test operators
// back afterwards, since the registrations are shared by all readers.
const Type integerType(TypeTag::Integer, false);

class DebugPrintTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      registerTestOperators();
      // The real operators, in place of the test project of the other tests.
      PlanReader::registerOperator(OperatorKind::Project, [](PlanReader& reader) -> std::unique_ptr<Operator> { return std::make_unique<Project>(reader); });
   }
   // Registrations outlive a fixture. Registering the test operators again undoes the changed
   // project and also the leaf that the cost test registers for tablescan.
   void TearDown() override { registerTestOperators(); }

   // A scan of three integer columns a, b and c under the operator.
   static std::string over(const std::string& op, const std::string& members) {
      // The pieces are pasted as they are, so members must be valid JSON members without the outer
      // braces.
      return R"({"operator": ")" + op + R"(", )" + members + "}";
   }
   static std::string scan() { return R"({"operator": "tablescan", "values": [["a", ["Integer"]], ["b", ["Integer"]], ["c", ["Integer"]]]})"; }
   static std::unique_ptr<Operator> read(const std::string& plan) {
      // The reader ends with this function, so the returned plan must not depend on it.
      PlanReader reader(nullptr);
      return reader.readPlan(plan);
   }
   static std::vector<const IU*> columnsOf(Operator& op) {
      // Both casts are unchecked: the operator must be unary and have the scan as its direct
      // input.
      auto& input = static_cast<TestScan&>(*static_cast<UnaryOperator&>(op).getInput());
      return {input.column(0), input.column(1), input.column(2)};
   }
};

TEST_F(DebugPrintTest, ProjectShowsTheIUsItsValuesRead) {
   auto plan = read(over("project", R"("input": )" + scan() + R"(, "values": [{"expression": "iuref", "iu": "a"}, {"expression": "iuref", "iu": "c"}])"));
   auto columns = columnsOf(*plan);
   IUSet produced;
   plan->getProduced(produced);
   EXPECT_EQ(produced.size(), 2u);
   EXPECT_TRUE(produced.contains(columns[0]));
   EXPECT_TRUE(produced.contains(columns[2]));
   // The project computes nothing new. A column that none of its values reads, here b, is hidden
   // from the operators above.
   EXPECT_FALSE(produced.contains(columns[1]));
}

TEST_F(DebugPrintTest, UnnestingKeepsReplacementsVisible) {
   auto plan = read(over("project", R"("input": )" + scan() + R"(, "values": [{"expression": "iuref", "iu": "a"}])"));
   auto columns = columnsOf(*plan);
   IU outerOne(integerType), outerTwo(integerType);
   UnnestingInfo info(nullptr);
   info.outer.insert(&outerOne);
   info.outer.insert(&outerTwo);
   // The replacement of outerOne is column a, which the project already shows, while that of
   // outerTwo is b, which it hides. Only b has to be added, so one value grows to two and not to
   // three.
   info.setReplacement(&outerOne, columns[0]);
   info.setReplacement(&outerTwo, columns[1]);
   // The owning slot is passed along, so the root could be exchanged; the project is therefore
   // taken from plan again after the call.
   plan->unnest(info, plan);
   auto& project = static_cast<Project&>(*plan);
   ASSERT_EQ(project.getValues().size(), 2u);
   EXPECT_EQ(project.getValues()[1]->firstInput(), columns[1]);
}

TEST_F(DebugPrintTest, DebugPrintReadsReplacementsInItsOutputs) {
   auto plan = read(over("debugprint", R"("outputNames": ["x"], "output": [{"expression": "iuref", "iu": ["b", ["Integer"]]}], "input": )" + scan()));
   auto columns = columnsOf(*plan);
   UnnestingInfo info(nullptr);
   // Column b itself plays the outer column here, which makes the reference in the output
   // something that must be redirected to its replacement c.
   info.outer.insert(columns[1]);
   info.setReplacement(columns[1], columns[2]);
   plan->unnest(info, plan);
   auto& print = static_cast<DebugPrint&>(*plan);
   EXPECT_EQ(static_cast<const IURef&>(*print.getOutput()[0]).getIU(), columns[2]);
   IUSet produced;
   plan->getProduced(produced);
   // Printing passes its whole input on: all three columns are visible although the output reads
   // just one.
   EXPECT_EQ(produced.size(), 3u);
}

// A leaf with fixed cost bounds.
class CostedLeaf final : public TestOperatorBase<LeafOperator> {
   public:
   void enumerateExpressions(const ExpressionSlotCallback&) override {}
   void getProduced(IUSet&) const override {}
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>&) override {}
   void estimateCostBounds(double& lower, double& upper) const override {
      lower = 10;
      upper = 100;
   }
   // The leaf reports the kind of a table scan because it is registered under that kind below.
   OperatorKind getKind() const override { return OperatorKind::TableScan; }
   // Nothing is read, so the plans below can name a tablescan without listing any columns.
   void read(json::IO&) override {}
   void write(json::IO&) const override {}
};

TEST_F(DebugPrintTest, PrintingCostsTheRowsOnce) {
   PlanReader::registerOperator(OperatorKind::TableScan, [](PlanReader&) -> std::unique_ptr<Operator> { return std::make_unique<CostedLeaf>(); });
   double lower = 0, upper = 0;
   auto print = read(R"({"operator": "debugprint", "outputNames": [], "output": [], "input": {"operator": "tablescan"}})");
   print->estimateCostBounds(lower, upper);
   EXPECT_EQ(lower, 10);
   // Printing adds 10 to the upper bound, 100 + 10 = 110, and leaves the lower bound at 10. The
   // project below adds nothing to either bound.
   EXPECT_EQ(upper, 110);
   auto project = read(R"({"operator": "project", "input": {"operator": "tablescan"}, "values": []})");
   project->estimateCostBounds(lower, upper);
   EXPECT_EQ(lower, 10);
   EXPECT_EQ(upper, 100);
}

TEST_F(DebugPrintTest, JSONRoundTripAndRequiredMembers) {
   std::string print = over("debugprint", R"("outputNames": ["first", "second"], "output": [{"expression": "iuref", "iu": ["a", ["Integer"]]}, {"expression": "iuref", "iu": ["c", ["Integer"]]}], "input": )" + scan());
   auto plan = read(print);
   std::string written = planText(*plan);
   EXPECT_NE(written.find(R"("outputNames": ["first", "second"])"), std::string::npos) << written;
   // The text from the first writing is the reference, not the handwritten plan, whose layout may
   // differ. Reading and writing it again must change nothing.
   EXPECT_EQ(planText(*read(written)), written);
   EXPECT_EQ(static_cast<DebugPrint&>(*plan).getOutputNames(), (std::vector<std::string>{"first", "second"}));

   auto project = read(over("project", R"("input": )" + scan() + R"(, "values": [{"expression": "iuref", "iu": "b"}])"));
   std::string projectText = planText(*project);
   EXPECT_EQ(planText(*read(projectText)), projectText);

   struct Case {
      std::string plan;
      const char* message;
   };
   // The first two plans lack a required member. The third has its values, but a constant reads no
   // column and a project can only show columns, so it is refused as well.
   const Case cases[] = {
      {over("debugprint", R"("output": [], "input": )" + scan()), "The required key 'outputNames' is missing"},
      {over("project", R"("input": )" + scan()), "The required key 'values' is missing"},
      {over("project", R"("input": )" + scan() + R"(, "values": [{"expression": "const", "value": {"type": ["Integer"], "value": 1}}])"), "projected value reads no iu"},
   };
   for (const Case& c : cases) {
      // The message tells the cases apart, so it is searched after the catch, and a plan that is
      // accepted gets reported with its text.
      try {
         read(c.plan);
         ADD_FAILURE() << "accepted " << c.plan;
      } catch (const JSONException& e) {
         EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      }
   }
}

}
}
