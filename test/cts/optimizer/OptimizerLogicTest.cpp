// Tests of the choice of the join-order search: the setting "optimizer" and its names, the search each value runs,
// the records of the graph, of the adaptive choice and of refused exhaustive searches, and the text of join trees.
#include "cts/optimizer/JoinSolver.hpp"
#include "cts/optimizer/NodeSet.hpp"
#include "cts/optimizer/OptimizerLogic.hpp"
#include "cts/optimizer/OptimizerSettings.hpp"
#include "infra/util/LocalizedString.hpp"
#include "test/cts/optimizer/QueryGraphTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace norda {
namespace {

using namespace test;

// Drives the search choice from setting text to finished plan. ScopedSetting overrides a
// process-wide setting for a block, findJoinOrder runs under it, and the test then inspects the
// plan's text, the relations under it or the captured log records. Tests that override nothing
// rely on the defaults, so an override must end with its scope. Records pile up in a LogCapture
// for a whole test, which makes the order of the searches part of what is checked.
const char* allNames = "supported optimizer algorithms are 'adaptive', 'dphyp', 'dpsize', 'dpsub', 'quickpick', 'quickpick1', 'minsel', 'goo', 'lindp'";

TEST(OptimizerSettingsTest, AlgorithmNamesMatchExactly) {
   OptimizerAlgorithmSettingInterpreter interpreter;
   struct Case {
      const char* text;
      OptimizerAlgorithm value;
   };
   // Each name must survive the round trip: text to value, value back to the same text, and value
   // to that text in JSON quotes.
   for (const Case& c : std::vector<Case>{{"adaptive", OptimizerAlgorithm::Adaptive}, {"dphyp", OptimizerAlgorithm::DPhyp},
                                          {"dpsize", OptimizerAlgorithm::DPsize}, {"dpsub", OptimizerAlgorithm::DPsub},
                                          {"goo", OptimizerAlgorithm::Goo}, {"lindp", OptimizerAlgorithm::LinDP},
                                          {"minsel", OptimizerAlgorithm::MinSel}, {"quickpick", OptimizerAlgorithm::QuickPick},
                                          {"quickpick1", OptimizerAlgorithm::QuickPick1}}) {
      auto result = interpreter.interpret(c.text);
      ASSERT_TRUE(result.isSuccess()) << c.text;
      EXPECT_EQ(result.value, c.value) << c.text;
      EXPECT_EQ(interpreter.toString(result.value), c.text);
      EXPECT_EQ(interpreter.toJSON(result.value), std::string("\"") + c.text + "\"");
   }
   // Covers wrong case, a space on either side, a mere prefix of a valid name, a number and empty
   // text. None may be accepted as a near match, and each gets the same message listing the valid
   // names.
   for (const char* text : {"DPhyp", " dphyp", "dphyp ", "quick", "1", ""}) {
      auto result = interpreter.interpret(text);
      // ASSERT rather than EXPECT, because the next line dereferences the message, which is only
      // needed on failure.
      ASSERT_FALSE(result.isSuccess()) << text;
      EXPECT_STREQ(result.message->original(), allNames) << text;
   }
}

TEST(OptimizerSettingsTest, TheDefaultIsAdaptive) {
   EXPECT_EQ(optimizerAlgorithm.get(), OptimizerAlgorithm::Adaptive);
   EXPECT_EQ(optimizerAlgorithm.toString(), "adaptive");
   EXPECT_EQ(optimizerAlgorithm.toJSON(), "\"adaptive\"");
   // The algorithm setting must not carry the Public option, whereas the three logging flags below
   // must.
   EXPECT_FALSE(optimizerAlgorithm.getOptions().has(SettingOptions::Public));
   for (const Setting<bool>* flag : {&logQueryGraph, &logJoinPlan, &logAdaptiveOptimization}) {
      EXPECT_FALSE(flag->get());
      EXPECT_TRUE(flag->getOptions().has(SettingOptions::Public));
      EXPECT_TRUE(flag->getOptions().has(SettingOptions::Mutable));
   }
}

std::string joinTree(const PlanEntry* entry) {
   std::ostringstream out;
   writeJoinTree(entry, out);
   return out.str();
}

TEST(OptimizerLogicTest, JoinTreesPrintTheirRelationsAndEstimates) {
   EXPECT_EQ(joinTree(nullptr), "NULL");
   Graph pair = makeGraph({100, 50}, {edge(set({0}), set({1}), 1.0)});
   OptimizerLogic<BitSet64> logic;
   const PlanEntry* plan = logic.findJoinOrder(pair);
   ASSERT_NE(plan, nullptr);
   // A leaf prints as its relation with the row count in brackets, a join as both inputs in
   // parentheses followed by its estimate: 100 * 50 * 1.0 = 5000.
   EXPECT_EQ(joinTree(plan), "(0[100])join(1[50])[5000]");
   Graph single = makeGraph({42}, {});
   EXPECT_EQ(joinTree(logic.findJoinOrder(single)), "0[42]");
   ScopedSetting<OptimizerAlgorithm> minsel(optimizerAlgorithm, OptimizerAlgorithm::MinSel);
   Graph chain = makeGraph({1e6, 10, 1000}, {edge(set({0}), set({1}), 0.1), edge(set({1}), set({2}), 0.001)});
   // The edge 1-2 has the lower selectivity and goes first: 10 * 1000 * 0.001 = 10 rows. Joining
   // relation 0 then gives 10 * 1e6 * 0.1 = 1e6. The joined pair stands on the left, and large
   // numbers appear in the stream's default short form.
   EXPECT_EQ(joinTree(logic.findJoinOrder(chain)), "((1[10])join(2[1000])[10])join(0[1e+06])[1e+06]");
}

TEST(OptimizerLogicTest, EveryAlgorithmOrdersAGraph) {
   std::mt19937_64 random(7);
   // C++ leaves open which of the two arguments draws from the generator first, so one seed can
   // give different graphs on different compilers. The checks below therefore hold for any graph
   // of six relations.
   Graph graph = makeGraph(randomCardinalities(random, 6), randomEdges(random, 6, 2));
   for (OptimizerAlgorithm algorithm : {OptimizerAlgorithm::Adaptive, OptimizerAlgorithm::DPhyp, OptimizerAlgorithm::DPsize, OptimizerAlgorithm::DPsub,
                                        OptimizerAlgorithm::Goo, OptimizerAlgorithm::LinDP, OptimizerAlgorithm::MinSel, OptimizerAlgorithm::QuickPick,
                                        OptimizerAlgorithm::QuickPick1}) {
      ScopedSetting<OptimizerAlgorithm> chosen(optimizerAlgorithm, algorithm);
      OptimizerLogic<BitSet64> logic;
      const PlanEntry* plan = logic.findJoinOrder(graph);
      ASSERT_NE(plan, nullptr) << optimizerAlgorithm.toString();
      double cost = 0;
      // relationsOf also expects the two inputs of every join to be disjoint, so a full range
      // means each relation occurs exactly once. Costs are not compared, since the heuristics may
      // return dearer plans.
      EXPECT_EQ(relationsOf(*plan, cost), BitSet64::range(6)) << optimizerAlgorithm.toString();
   }
}

TEST(OptimizerLogicTest, GraphRecordsFollowTheSettingAndRefusals) {
   LogCapture capture;
   Graph small = makeGraph({10, 20}, {edge(set({0}), set({1}), 0.1)});
   OptimizerLogic<BitSet64> logic;
   ASSERT_NE(logic.findJoinOrder(small), nullptr);
   EXPECT_TRUE(capture.records("query-join-graph").empty());
   {
      ScopedSetting<bool> logged(logQueryGraph, true);
      ScopedSetting<OptimizerAlgorithm> goo(optimizerAlgorithm, OptimizerAlgorithm::Goo);
      ASSERT_NE(logic.findJoinOrder(small), nullptr);
   }
   auto record = capture.only("query-join-graph");
   EXPECT_EQ(record->findChild("v").findChild("original-graph").readString(), text(small));
   // A single member shows that the greedy search adds neither a simplified graph nor a refusal.
   EXPECT_EQ(record->findChild("v").size(), 1u);
   EXPECT_EQ(record->findChild("sev").readString(), "info");
   {
      // An exhaustive search records the graph it searches beside the original one.
      ScopedSetting<bool> logged(logQueryGraph, true);
      ScopedSetting<OptimizerAlgorithm> dpsize(optimizerAlgorithm, OptimizerAlgorithm::DPsize);
      ASSERT_NE(logic.findJoinOrder(small), nullptr);
   }
   auto exhaustive = capture.records("query-join-graph");
   ASSERT_EQ(exhaustive.size(), 2u);
   // Two relations need no simplification, so both texts are equal. Index 0 still holds the record
   // of the greedy run above.
   EXPECT_EQ(exhaustive[1]->findChild("v").findChild("simplified-graph").readString(), text(small));
   EXPECT_EQ(exhaustive[1]->findChild("sev").readString(), "info");
   // A clique of 17 relations is simplified for the exhaustive searches; without a request nothing is recorded.
   std::vector<Graph::Edge> cliqueEdges;
   for (unsigned i = 0; i < 17; ++i)
      for (unsigned j = i + 1; j < 17; ++j) cliqueEdges.push_back(edge(set({i}), set({j}), 0.1));
   Graph clique = makeGraph(std::vector<double>(17, 100), cliqueEdges);
   for (OptimizerAlgorithm algorithm : {OptimizerAlgorithm::DPhyp, OptimizerAlgorithm::DPsize}) {
      ScopedSetting<OptimizerAlgorithm> chosen(optimizerAlgorithm, algorithm);
      const PlanEntry* plan = logic.findJoinOrder(clique);
      ASSERT_NE(plan, nullptr);
      double cost = 0;
      EXPECT_EQ(relationsOf(*plan, cost), BitSet64::range(17));
   }
   // Still the two earlier records: the flag went back to off with its block, and simplifying the
   // clique is no reason to log by itself.
   EXPECT_EQ(capture.records("query-join-graph").size(), 2u);
   // Beyond 16 relations the subset-driven search would visit 3^n pairs: the graph is ordered greedily, with a
   // warning, whatever its shape.
   std::vector<Graph::Edge> chainEdges;
   for (unsigned i = 1; i < 17; ++i) chainEdges.push_back(edge(set({i - 1}), set({i}), 0.1));
   Graph chain = makeGraph(std::vector<double>(17, 100), chainEdges);
   // The chain has only 17 * 18 / 2 = 153 connected subgraphs, far fewer than the clique, yet is
   // refused as well: the number of relations decides.
   for (const Graph* graph : {&clique, &chain}) {
      ScopedSetting<OptimizerAlgorithm> chosen(optimizerAlgorithm, OptimizerAlgorithm::DPsub);
      ASSERT_NE(logic.findJoinOrder(*graph), nullptr);
   }
   auto records = capture.records("query-join-graph");
   ASSERT_EQ(records.size(), 4u);
   for (size_t i = 2; i < records.size(); ++i) {
      // Records keep the order of the searches, so index 2 belongs to the clique and index 3 to
      // the chain.
      EXPECT_EQ(records[i]->findChild("v").findChild("original-graph").readString(), text(i == 2 ? clique : chain));
      EXPECT_NE(records[i]->findChild("v").tryFindChild("simplified-graph"), nullptr);
      EXPECT_NE(records[i]->findChild("v").tryFindChild("refused"), nullptr);
      // These appear although logQueryGraph is off: a refusal is recorded without a request, and
      // as a warning.
      EXPECT_EQ(records[i]->findChild("sev").readString(), "warning");
   }
}

TEST(OptimizerLogicTest, TheAdaptiveChoiceIsLoggedOnRequestAndWheneverTheGraphIsHard) {
   LogCapture capture;
   std::vector<Graph::Edge> chainEdges, cliqueEdges;
   for (unsigned i = 1; i < 14; ++i) chainEdges.push_back(edge(set({i - 1}), set({i}), 0.1));
   for (unsigned i = 0; i < 14; ++i)
      for (unsigned j = i + 1; j < 14; ++j) cliqueEdges.push_back(edge(set({i}), set({j}), 0.1));
   Graph chain = makeGraph(std::vector<double>(14, 100), chainEdges);
   Graph clique = makeGraph(std::vector<double>(14, 100), cliqueEdges);
   Graph small = makeGraph({10, 20}, {edge(set({0}), set({1}), 0.1)});
   OptimizerLogic<BitSet64> logic;
   ASSERT_NE(logic.findJoinOrder(chain), nullptr);
   // With the flag still off, the chain before leaves no record but this clique does, because its
   // search falls back to the linearized one.
   ASSERT_NE(logic.findJoinOrder(clique), nullptr);
   {
      ScopedSetting<bool> logged(logAdaptiveOptimization, true);
      ASSERT_NE(logic.findJoinOrder(chain), nullptr);
      ASSERT_NE(logic.findJoinOrder(small), nullptr);
   }
   auto records = capture.records("adaptive-optimization");
   ASSERT_EQ(records.size(), 3u);
   struct Expected {
      int64_t complexity, size;
      bool linearized;
   };
   // In order of logging: the clique, then the chain and the small graph on request. The clique
   // has 2^14 - 1 = 16383 connected subgraphs, but counting stops at 10000. The chain has 14 * 15
   // / 2 = 105. The pair reports 0 although it has three, so that value is not a real count.
   std::vector<Expected> expected = {{10000, 14, true}, {105, 14, false}, {0, 2, false}};
   for (size_t i = 0; i < records.size(); ++i) {
      const JSONNode& v = records[i]->findChild("v");
      EXPECT_EQ(v.findChild("graph-complexity").readInt(), expected[i].complexity) << i;
      EXPECT_EQ(v.findChild("graph-size").readInt(), expected[i].size) << i;
      EXPECT_EQ(v.findChild("use-lindp").readBool(), expected[i].linearized) << i;
   }
}

}
}
