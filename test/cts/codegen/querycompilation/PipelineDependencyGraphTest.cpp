// Tests of the pipeline dependency graph on hand-built pipelines: table reads and writes, branches ordered after a
// pipeline, units of linked and nested pipelines, the log record, and the fixed and the shuffled execution order.
#include "cts/codegen/querycompilation/PipelineDependencyGraph.hpp"

#include "cts/codegen/builder/CodeContainer.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "infra/osdep/Thread.hpp"
#include "ir/IRCodegen.hpp"
#include "ir/VMBackend.hpp"
#include "test/ir/VMBackendTestSupport.hpp"
#include "test/cts/algebra/TestOperators.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using algebra::OperatorKind;
using algebra::test::TestScan;

// The pipelines of one compilation, numbered in creation order, with the scans their operators stand for.
class Compilation {
   public:
   Pipeline& add(Pipeline::Type type = Pipeline::Type::Normal, bool runsInsideAnotherUnit = false, uint8_t mode = 0) {
      // The id is the number of pipelines created before, so the first gets 0, the second 1 and so
      // on. The expected sets in the tests below are written in these ids. Construction also
      // enters the pipeline into the graph.
      pipelines.push_back(std::make_unique<Pipeline>(graph, queryState, container, static_cast<uint32_t>(pipelines.size()), type, mode, runsInsideAnotherUnit));
      return *pipelines.back();
   }
   Pipeline& add(std::initializer_list<OperatorKind> kinds, Pipeline::Type type = Pipeline::Type::Normal) {
      Pipeline& pipeline = add(type);
      for (OperatorKind kind : kinds) {
         operators.push_back(std::make_unique<TestScan>(std::vector<Type>{}, kind));
         pipeline.addOperator(*operators.back());
      }
      return pipeline;
   }
   std::set<uint32_t> dependencyIds(const Pipeline& pipeline) const {
      std::set<uint32_t> ids;
      // The graph's map is keyed by non-const pointers, hence the cast, which serves the lookup
      // only. at() throws for a pipeline the graph does not know, so a missing registration is not
      // mistaken for an empty set.
      for (const Pipeline* dependency : graph.getDependencies().at(const_cast<Pipeline*>(&pipeline))) ids.insert(dependency->getId());
      return ids;
   }
   // Building the graph also defines a start function per unit in the container's module, which is
   // why tests can look the functions up or compile them afterwards.
   ExecutionGraph execution() { return buildExecutionGraph(graph, Backend::nullResolver); }

   CodeContainer container;
   ir::IRCodegen& builder = container.getModule();
   QueryStateLayout queryState;
   PipelineDependencyGraph graph;
   std::vector<std::unique_ptr<algebra::Operator>> operators;
   // Pipelines are held by pointer so that references returned by add stay valid while the vector
   // grows. They are declared last and so destroyed first, before the graph, state layout and
   // container they were constructed with.
   std::vector<std::unique_ptr<Pipeline>> pipelines;
};

// The pipeline ids of every unit, and the pipeline ids of the units each waits for.
std::map<uint32_t, std::set<uint32_t>> unitDependencies(const ExecutionGraph& graph) {
   std::map<uint32_t, std::set<uint32_t>> result;
   for (size_t i = 0; i < graph.getUnitCount(); ++i) {
      // Indexing creates the entry even when a unit waits for nothing, so independent units appear
      // in the result with an empty set and units that do not exist are absent.
      std::set<uint32_t>& ids = result[graph.getUnit(i).pipelineId];
      for (const ExecutionUnit* dependency : graph.getUnit(i).dependencies) ids.insert(dependency->pipelineId);
   }
   return result;
}

std::vector<uint32_t> orderOf(const ExecutionPlan& plan) {
   std::vector<uint32_t> ids;
   for (const ExecutionUnit* unit : plan.getOrder()) ids.push_back(unit->pipelineId);
   return ids;
}

// Plans measure the stack their dependencies take from the thread's marked base.
struct PipelineDependencyGraphTest : testing::Test {
   void SetUp() override { Thread::markStackBase(); }
};

// A write waits for the previous writer of the same table, and a read waits for the latest writer
// only: reader depends on pipeline 1 and reaches 0 through it. Table 8 has no writer, so its
// reader waits for nothing.
TEST_F(PipelineDependencyGraphTest, TableWritesAndReadsOrderThePipelines) {
   Compilation c;
   Pipeline &first = c.add(), &second = c.add(), &reader = c.add(), &unrelated = c.add(), &own = c.add();
   first.registerTableWrite(7);
   second.registerTableWrite(7);
   reader.registerTableRead(7);
   unrelated.registerTableRead(8);
   own.registerTableWrite(9);
   own.registerTableRead(9);
   EXPECT_EQ(c.dependencyIds(first), std::set<uint32_t>{});
   EXPECT_EQ(c.dependencyIds(second), std::set<uint32_t>{0});
   EXPECT_EQ(c.dependencyIds(reader), std::set<uint32_t>{1});
   EXPECT_EQ(c.dependencyIds(unrelated), std::set<uint32_t>{});
   // Reading what it wrote itself: the pipeline waits for itself, which gives its unit no dependency.
   EXPECT_EQ(c.dependencyIds(own), std::set<uint32_t>{4});
   ExecutionGraph graph = c.execution();
   EXPECT_EQ(unitDependencies(graph), (std::map<uint32_t, std::set<uint32_t>>{{0, {}}, {1, {0}}, {2, {1}}, {3, {}}, {4, {}}}));
}

// A read registered after the write runs before it, unless it consumes what the writing pipeline produced, directly
// or through another pipeline; a read registered before keeps its own order, and so does the writer's own read.
TEST_F(PipelineDependencyGraphTest, ReadsRegisteredAfterAWriteRunBeforeItUnlessTheyConsumeItsData) {
   Compilation c;
   // The ids follow the declaration order: early 0, writer 1, late 2, direct 3, through 4, below
   // 5, other 6.
   Pipeline &early = c.add(), &writer = c.add(), &late = c.add(), &direct = c.add(), &through = c.add(), &below = c.add(), &other = c.add();
   early.registerTableRead(7);
   writer.registerTableWrite(7);
   writer.registerTableRead(7);
   late.registerTableRead(7);
   direct.registerTableRead(7);
   through.registerTableRead(7);
   other.registerTableRead(8);
   // Data flow, declared after the registrations: direct probes what the writer built, through what below built from it.
   writer.addDependency(early);
   direct.addDependency(writer);
   below.addDependency(writer);
   through.addDependency(below);
   // Has to run after the data flow is declared, because the dependencies on the writer decide
   // which later reads stay behind it. For late there is no such path, so its wait is turned
   // round.
   c.graph.orderReadsBeforeWrites();
   EXPECT_EQ(c.dependencyIds(early), std::set<uint32_t>{});
   // 0 is the declared dependency on early, 1 the writer's read of its own table, and 2 the
   // reversed order with late.
   EXPECT_EQ(c.dependencyIds(writer), (std::set<uint32_t>{0, 1, 2}));
   EXPECT_EQ(c.dependencyIds(late), std::set<uint32_t>{});
   EXPECT_EQ(c.dependencyIds(direct), std::set<uint32_t>{1});
   // 1 comes from the table read and 5 from the data flow through below.
   EXPECT_EQ(c.dependencyIds(through), (std::set<uint32_t>{1, 5}));
   EXPECT_EQ(c.dependencyIds(other), std::set<uint32_t>{});
   ExecutionGraph graph = c.execution();
   // At first 0, 2 and 6 are ready and the smallest goes first, so 0 and 2 run and release 1. Then
   // 3, 5 and 6 are ready; 3 and 5 run, 5 releases 4, and 4 still precedes 6.
   EXPECT_EQ(orderOf(pickExecutionOrder(std::move(graph))), (std::vector<uint32_t>{0, 2, 1, 3, 5, 4, 6}));
}

// A branch asked to run after a previous pipeline (a union's later input below a limit: its probing pipeline, the
// pipeline building what it probes, and one run inside the probe's unit) waits for it, unless a pipeline outside
// the branch and its consumers reads the branch's results, one of its pipelines runs inside an outside unit, the wait
// closes a cycle, or the graph holds an iteration.
TEST_F(PipelineDependencyGraphTest, BranchesRunAfterThePreviousPipelineWhereNothingElseReadsThem) {
   struct Pipelines {
      Pipeline *previous, *probe, *build, *inside, *last, *outside;
   };
   struct Case {
      const char* name;
      void (*change)(Compilation&, Pipelines&);
      bool ordered;
   };
   // Each case makes one change to the same six pipelines. In the cycle case previous already
   // waits for build, so making build wait for previous would close a loop.
   const Case cases[] = {
      {"alone", [](Compilation&, Pipelines&) {}, true},
      {"read outside", [](Compilation&, Pipelines& p) { p.outside->addDependency(*p.build); }, false},
      {"cycle", [](Compilation&, Pipelines& p) { p.previous->addDependency(*p.build); }, false},
      {"run by an outside unit", [](Compilation&, Pipelines& p) { p.build->linkInto(*p.outside); }, false},
      {"iteration", [](Compilation& c, Pipelines&) { c.add({OperatorKind::Iteration}); }, false},
   };
   for (const Case& test : cases) {
      Compilation c;
      // Braced initialisers are evaluated from left to right, which fixes the ids: previous 0,
      // probe 1, build 2, inside 3, last 4, outside 5.
      Pipelines p{&c.add(), &c.add(), &c.add(), &c.add(Pipeline::Type::Normal, true), &c.add(), &c.add()};
      p.probe->addDependency(*p.build);
      // The consumers wait for the branch by order only.
      p.last->addDependency(*p.probe);
      p.last->addDependency(*p.previous);
      test.change(c, p);
      // Taken after the case's change, since that may add dependencies of its own, and before the
      // branch is ordered, so that any difference later stems from the ordering.
      const std::set<uint32_t> probeBefore = c.dependencyIds(*p.probe), buildBefore = c.dependencyIds(*p.build);
      bool called = false;
      // The first list is the branch and the second holds the pipelines allowed to read its
      // results. The request alone is not the end of it: applyBranchOrders below comes after all
      // other dependencies are in place, and the callback is checked only then.
      c.graph.orderBranchAfter({p.probe, p.build, p.inside}, {p.previous, p.probe, p.last}, *p.previous, [&] { called = true; });
      c.graph.orderReadsBeforeWrites();
      c.graph.applyBranchOrders();
      EXPECT_EQ(called, test.ordered) << test.name;
      std::set<uint32_t> probeAfter = probeBefore, buildAfter = buildBefore;
      if (test.ordered) {
         // 0 is the id of previous. Both probe and build must wait for it; were only the probe
         // ordered, the build could still run ahead of the previous pipeline.
         probeAfter.insert(0);
         buildAfter.insert(0);
      }
      EXPECT_EQ(c.dependencyIds(*p.probe), probeAfter) << test.name;
      EXPECT_EQ(c.dependencyIds(*p.build), buildAfter) << test.name;
      // A pipeline run inside another unit waits through that unit.
      EXPECT_EQ(c.dependencyIds(*p.inside), std::set<uint32_t>{}) << test.name;
      if (test.ordered) {
         // 1 comes after 2 because the probe waits for its build, and 3 is absent because it has
         // no unit of its own.
         EXPECT_EQ(orderOf(pickExecutionOrder(c.execution())), (std::vector<uint32_t>{0, 2, 1, 4, 5})) << test.name;
      }
   }
}

TEST_F(PipelineDependencyGraphTest, RegisteringTwiceKeepsTheDependencies) {
   Compilation c;
   Pipeline &a = c.add(), &b = c.add();
   b.addDependency(a);
   // The constructor has registered b already, so this is the second registration; it must not
   // replace the entry that holds the dependency on a.
   c.graph.registerPipeline(b);
   EXPECT_EQ(c.dependencyIds(b), std::set<uint32_t>{0});
}

TEST_F(PipelineDependencyGraphTest, PipelinesRunInsideOthersLendTheirDependenciesToTheUnitsThatRunThem) {
   Compilation c;
   Pipeline& build = c.add();
   Pipeline& probeA = c.add();
   Pipeline& probeB = c.add();
   Pipeline& shared = c.add();
   Pipeline& nestedInShared = c.add();
   Pipeline& consumer = c.add();
   shared.linkInto(probeA);
   shared.linkInto(probeB);
   // The nested pipeline is two levels away from a unit: it runs in shared, which in turn runs in
   // both probes. Its wait for build must therefore reach both of them.
   nestedInShared.nestInto(shared);
   nestedInShared.addDependency(build);
   consumer.addDependency(nestedInShared);
   // The materialised pipeline runs inside another's unit.
   Pipeline& fed = c.add(Pipeline::Type::Normal, true);
   fed.addDependency(build);
   EXPECT_FALSE(shared.hasOwnExecutionUnit());
   EXPECT_FALSE(fed.hasOwnExecutionUnit());
   ExecutionGraph graph = c.execution();
   // Pipelines 3, 4 and 6 have no unit. The wait of 4 for build shows up at 1 and 2, and consumer
   // 5, which waits for 4, waits for both units that run it. The wait of 6 leaves no trace here.
   EXPECT_EQ(unitDependencies(graph), (std::map<uint32_t, std::set<uint32_t>>{{0, {}}, {1, {0}}, {2, {0}}, {5, {1, 2}}}));
   ExecutionPlan plan = pickExecutionOrder(std::move(graph));
   EXPECT_EQ(orderOf(plan), (std::vector<uint32_t>{0, 1, 2, 5}));
}

TEST_F(PipelineDependencyGraphTest, UnitsCarryTheirPipelineAndANewStartFunction) {
   Compilation c;
   Pipeline& scan = c.add({OperatorKind::TableScan, OperatorKind::Map});
   Pipeline& script = c.add(Pipeline::Type::Script, false, Pipeline::parallelMode);
   // The first unit waits for the second, yet units are still numbered by pipeline: the dependency
   // affects the execution order, not the position in the graph or the function ids.
   scan.addDependency(script);
   ExecutionGraph graph = c.execution();
   ASSERT_EQ(graph.getUnitCount(), 2u);
   const ExecutionUnit& first = graph.getUnit(0);
   const ExecutionUnit& second = graph.getUnit(1);
   // Operators are named from the last added to the first, so the scan at the source ends up on
   // the right.
   EXPECT_EQ(first.name, "map --> tablescan");
   EXPECT_FALSE(first.parallel);
   EXPECT_FALSE(first.script);
   EXPECT_TRUE(second.parallel);
   EXPECT_TRUE(second.script);
   // The pipeline has no operators, so the name consists of the suffix with its leading space.
   EXPECT_EQ(second.name, " (script)");
   EXPECT_LT(first.functionId, second.functionId);
   // Under the container's id, and kept unique within the IR by the function's id.
   const std::string container = "_" + std::to_string(c.container.getId()) + "_";
   EXPECT_EQ(c.builder.function(static_cast<ir::IRFunction>(first.functionId)).name, container + "pipeline_0_start_" + std::to_string(first.functionId));
   EXPECT_EQ(c.builder.function(static_cast<ir::IRFunction>(second.functionId)).name, container + "pipeline_1_start_" + std::to_string(second.functionId));
   // Building the graph only generates the IR of the start function; the entry stays empty because
   // nothing has been compiled.
   EXPECT_FALSE(first.entry);
}

TEST_F(PipelineDependencyGraphTest, NamesShowThePipelinesRunInside) {
   Compilation c;
   Pipeline& outer = c.add({OperatorKind::TableScan, OperatorKind::Select});
   Pipeline& single = c.add({OperatorKind::Map});
   Pipeline& second = c.add({OperatorKind::Sort});
   Pipeline& third = c.add({OperatorKind::Window});
   Pipeline& lone = c.add({OperatorKind::GroupBy});
   Pipeline& inLone = c.add({OperatorKind::Map});
   // Nested before the two others are linked, yet it is listed last in the expected name, so the
   // order of these calls does not show in it.
   third.nestInto(outer);
   single.linkInto(outer);
   second.linkInto(outer);
   inLone.nestInto(lone);
   EXPECT_EQ(outer.getName(), "select --> tablescan ~~>{ map (linked) , sort (linked) , window (nested) } ");
   // A single inner pipeline is written without the braces that enclose several.
   EXPECT_EQ(lone.getName(), "groupby ~~> map (nested)");
   EXPECT_EQ(outer.getName(Pipeline::NameForm::Identifier), "select_tablescan_$map_linked_sort_linked_window_nested$");
   EXPECT_EQ(lone.getName(Pipeline::NameForm::Identifier), "groupby_$map_nested");
   EXPECT_EQ(c.add({OperatorKind::Map}, Pipeline::Type::Script).getName(Pipeline::NameForm::Identifier), "map_script");
   EXPECT_TRUE(outer.containsOperatorKind(static_cast<uint8_t>(OperatorKind::Select)));
   // The map belongs to a linked pipeline. The query looks at the pipeline's own operators only,
   // although the name shows both.
   EXPECT_FALSE(outer.containsOperatorKind(static_cast<uint8_t>(OperatorKind::Map)));
}

// The flag bytes of the query state after a function of one pointer ran over it.
std::vector<uint8_t> runOverState(ir::IRCodegen& builder, ir::IRFunction function, const QueryStateLayout& layout, const std::vector<uint8_t>& before) {
   VMBackend backend{Backend::nullResolver};
   backend.compile(builder, {function}, nullptr);
   std::vector<uint8_t> state = before;
   // Bytes beyond the given ones are filled with zero, so an empty vector stands for a state with
   // all flags cleared.
   state.resize(layout.getSize());
   codegen::test::runOnVMThread([&] { codegen::test::callLambda<uint8_t>(backend, function, static_cast<void*>(state.data())); });
   return state;
}

TEST_F(PipelineDependencyGraphTest, EachPipelineHasARunFlagInTheQueryState) {
   Compilation c;
   Pipeline& first = c.add();
   uint32_t before = c.queryState.declareMember("other", ir::Type::Int64);
   Pipeline& second = c.add();
   EXPECT_EQ(c.queryState.getOffset(first.getRunFlag()), 0u);
   EXPECT_EQ(c.queryState.getOffset(before), 8u);
   // The first flag takes byte 0, the Int64 is aligned to 8 and ends at 16, and the second flag
   // follows there. The size is 17: it is not rounded up to the alignment of 8.
   EXPECT_EQ(c.queryState.getOffset(second.getRunFlag()), 16u);
   EXPECT_EQ(c.queryState.getKind(second.getRunFlag()), ir::Type::Int1);
   EXPECT_EQ(c.queryState.getSize(), 17u);
   EXPECT_EQ(c.queryState.getAlignment(), 8u);
}

TEST_F(PipelineDependencyGraphTest, StartFunctionsOfIterativeQueriesClearTheirRunFlag) {
   for (bool iterations : {false, true}) {
      SCOPED_TRACE(iterations);
      Compilation c;
      c.add({OperatorKind::TableScan});
      // The iteration sits in another pipeline than the scan whose start function is run, so the
      // effect has to come from the compilation as a whole.
      if (iterations) c.add({OperatorKind::Iteration});
      ExecutionGraph graph = c.execution();
      ASSERT_GE(graph.getUnitCount(), 1u);
      auto start = static_cast<ir::IRFunction>(graph.getUnit(0).functionId);
      // All bytes start as 1, so a cleared flag can be told from one that the function did not
      // touch.
      std::vector<uint8_t> state = runOverState(c.builder, start, c.queryState, std::vector<uint8_t>(c.queryState.getSize(), 1));
      EXPECT_EQ(state[c.queryState.getOffset(c.pipelines[0]->getRunFlag())], iterations ? 0 : 1);
      if (iterations) {
         // A start function may clear its own flag only; the iteration's pipeline has not started
         // and must keep its flag.
         EXPECT_EQ(state[c.queryState.getOffset(c.pipelines[1]->getRunFlag())], 1);
      }
   }
}

TEST_F(PipelineDependencyGraphTest, RunFlagsAreSetForThePipelinesWithTheirOwnUnits) {
   Compilation c;
   Pipeline& scan = c.add({OperatorKind::TableScan});
   Pipeline& inside = c.add(Pipeline::Type::Normal, true);
   Pipeline& linked = c.add();
   linked.linkInto(scan);
   Pipeline& script = c.add(Pipeline::Type::Script);
   const ir::ParameterInfo parameter{"queryState", ir::Type::Ptr, 0};
   ir::IRFunction set = c.builder.defineFunction("set", ir::Type::Int8, {&parameter, 1});
   c.builder.currentBlock = c.builder.createBlock("entry", set);
   // Emits the stores into the current block, so the function and its entry block have to exist
   // before and the return has to follow.
   setRunFlags(c.graph, c.builder.getArgument(0), true);
   c.builder.ret(c.builder.constInt8(0));
   // Starts from an all-zero state: scan and script must turn to 1, while inside and linked, which
   // run in other units, must stay 0.
   std::vector<uint8_t> state = runOverState(c.builder, set, c.queryState, {});
   for (const Pipeline* pipeline : {&scan, &inside, &linked, &script})
      EXPECT_EQ(state[c.queryState.getOffset(pipeline->getRunFlag())], pipeline->hasOwnExecutionUnit() ? 1 : 0) << pipeline->getId();
}

TEST_F(PipelineDependencyGraphTest, IterationsAreFoundInAnyPipeline) {
   Compilation c;
   c.add({OperatorKind::TableScan});
   EXPECT_FALSE(containsIteration(c.graph));
   // The iteration is neither in the first pipeline nor the first operator of its own, and the
   // pipeline is a nested one, so the search has to cover every operator of every pipeline.
   c.add({OperatorKind::Map, OperatorKind::Iteration}, Pipeline::Type::Nested);
   EXPECT_TRUE(containsIteration(c.graph));
}

TEST_F(PipelineDependencyGraphTest, ACompilationWithoutOwnUnitsHasAnEmptyGraphAndOrder) {
   Compilation c;
   c.add(Pipeline::Type::Normal, true);
   Pipeline& linked = c.add();
   // Linked into a pipeline that itself runs inside another unit, so following the links leads to
   // no unit at all.
   linked.linkInto(c.add(Pipeline::Type::Normal, true));
   ExecutionPlan plan = pickExecutionOrder(c.execution());
   EXPECT_EQ(plan.getGraph().getUnitCount(), 0u);
   EXPECT_TRUE(plan.getOrder().empty());
}

TEST_F(PipelineDependencyGraphTest, TheFixedOrderRunsReadyUnitsBySmallestFunctionId) {
   Compilation c;
   Pipeline &p0 = c.add(), &p1 = c.add(), &p2 = c.add(), &p3 = c.add();
   c.add();
   p0.addDependency(p3);
   p1.addDependency(p2);
   p2.addDependency(p0);
   ExecutionPlan plan = pickExecutionOrder(c.execution());
   // 3 and 4 are ready first and 3 has the smaller id. It releases 0, which releases 2, which
   // releases 1; each of these is smaller than 4, so the independent unit 4 waits until the end.
   EXPECT_EQ(orderOf(plan), (std::vector<uint32_t>{3, 0, 2, 1, 4}));
}

TEST_F(PipelineDependencyGraphTest, TheShuffledOrderRespectsEveryDependency) {
   norda::test::ScopedSetting<bool> shuffled(shufflePipelineExecution, true);
   std::set<std::vector<uint32_t>> seen;
   // Each round builds a new compilation with the same chain, 0 before 2 before 1, and two free
   // units, so different orders can only come from the shuffling.
   for (int round = 0; round < 200; ++round) {
      Compilation c;
      Pipeline &p0 = c.add(), &p1 = c.add(), &p2 = c.add();
      c.add();
      c.add();
      p2.addDependency(p0);
      p1.addDependency(p2);
      std::vector<uint32_t> order = orderOf(pickExecutionOrder(c.execution()));
      ASSERT_EQ(order.size(), 5u);
      auto at = [&](uint32_t id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
      EXPECT_LT(at(0), at(2));
      EXPECT_LT(at(2), at(1));
      seen.insert(order);
   }
   // Twenty orders respect the dependencies; two hundred uniform draws all alike would be a fixed order.
   EXPECT_GT(seen.size(), 1u);
}

TEST_F(PipelineDependencyGraphTest, ACycleOfUnitsIsAnInternalError) {
   Compilation c;
   Pipeline &a = c.add(), &b = c.add();
   a.addDependency(b);
   b.addDependency(a);
   // Neither unit ever becomes ready. The lambda covers both building the graph and picking the
   // order, so the error may arise in either step.
   EXPECT_EQ(norda::test::sqlstateOf([&] { pickExecutionOrder(c.execution()); }), "XX000");
}

TEST_F(PipelineDependencyGraphTest, TheLogListsEveryPipelineWithItsDependencies) {
   // Declared first so that the capture is already in place when the graph is logged.
   norda::test::LogCapture capture;
   Compilation c;
   Pipeline& scan = c.add({OperatorKind::TableScan});
   Pipeline& linked = c.add({OperatorKind::Map});
   Pipeline& script = c.add(Pipeline::Type::Script);
   linked.linkInto(scan);
   scan.registerTableWrite(1);
   // Reading after its own write makes the scan wait for itself. The log keeps this entry, hence
   // the {0} expected below, although a unit would drop it.
   scan.registerTableRead(1);
   script.addDependency(linked);
   script.addDependency(scan);
   Session session(norda::test::UnusedGlobalInfrastructure::get(), SessionId{3});
   c.graph.logGraph(session);
   auto record = capture.only("pipeline-dependency-graph");
   const JSONNode& nodes = record->findChild("v").findChild("nodes");
   // The linked pipeline is listed as well: the log shows pipelines, not units, and the script
   // names 1 itself as a dependency instead of the pipeline that runs it.
   ASSERT_EQ(nodes.size(), 3u);
   struct Expected {
      int64_t id;
      std::string type, name;
      std::vector<int64_t> dependencies;
   } expected[] = {{0, "Normal", "tablescan ~~> map (linked)", {0}}, {1, "Linked", "map (linked)", {}}, {2, "Script", " (script)", {0, 1}}};
   size_t i = 0;
   for (const JSONNode* node = nodes.firstChild.get(); node; node = node->nextSibling.get(), ++i) {
      SCOPED_TRACE(i);
      // Stops the test before expected would be indexed out of its bounds.
      ASSERT_LT(i, 3u);
      EXPECT_EQ(node->findChild("id").readInt(), expected[i].id);
      EXPECT_EQ(node->findChild("type").readString(), expected[i].type);
      EXPECT_EQ(node->findChild("name").readString(), expected[i].name);
      std::vector<int64_t> ids;
      for (const JSONNode* d = node->findChild("dependencies").firstChild.get(); d; d = d->nextSibling.get()) ids.push_back(d->findChild("id").readInt());
      EXPECT_EQ(ids, expected[i].dependencies);
   }
}

}
}
