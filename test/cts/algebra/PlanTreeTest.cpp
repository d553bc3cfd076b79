// Tests of the plan text tree: labels, widths, centring, padding of shorter drawings and the cardinality lines.
#include "TestOperators.hpp"

#include "cts/algebra/PlanTree.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONReader.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

// Parses the text, lets buildPlanTree append the nodes and draws the first one. A document that
// yields no node gives an empty list instead of an access to a missing front. The returned lines
// are strings of their own and do not need the parsed document any more.
std::vector<std::string> draw(std::string_view json, bool showCardinality = false) {
   auto root = JSONReader::parse(json);
   std::vector<std::unique_ptr<PlanTreeNode>> nodes;
   buildPlanTree(root.get(), nodes, showCardinality);
   return nodes.empty() ? std::vector<std::string>{} : renderPlanTree(*nodes.front());
}

// Every label line of a node is shifted by the same amount, the one that centres the widest.
TEST(PlanTreeTest, SingleOperatorDrawsItsLabelsOnly) {
   // The first line is 12 bytes wide, so "t" gets 11 spaces on its right. It is not centred on its
   // own.
   EXPECT_EQ(draw(R"({"operator":"tablescan","operatorId":1,"from":"t"})"), (std::vector<std::string>{"tablescan(1)", "t           "}));
}

TEST(PlanTreeTest, ParentOverTwoWiderChildren) {
   // The children are 12 and 14 wide with one space between them, 27 in all. The 9 bytes of
   // select(1) therefore get 9 spaces on each side. The left child has one line and the right one
   // two, so the left is filled up with 12 blanks at the bottom.
   auto lines = draw(R"({"operator":"select","operatorId":1,"input":[{"operator":"tablescan","operatorId":2},)"
                     R"({"operator":"tablescan","operatorId":3,"from":"abcdefghijklmn"}]})");
   EXPECT_EQ(lines, (std::vector<std::string>{
                       "         select(1)         ",
                       "                           ",
                       "tablescan(2) tablescan(3)  ",
                       "             abcdefghijklmn",
                    }));
}

TEST(PlanTreeTest, WideParentCentresItsChildren) {
   // Here the parent is the wider one with 20 bytes, and map(2) with 6 gets 7 spaces on each side.
   auto lines = draw(R"({"operator":"select","operatorId":1,"method":"a rather long method","input":{"operator":"map","operatorId":2}})");
   EXPECT_EQ(lines, (std::vector<std::string>{
                       "select(1)           ",
                       "a rather long method",
                       "                    ",
                       "       map(2)       ",
                    }));
}

TEST(PlanTreeTest, LabelKeysInFixedOrderAndCardinalityOnRequest) {
   // The keys are deliberately in another order than the labels: into, from, method and
   // cardinality come out in this order wherever they stand in the object.
   const char* json = R"({"operator":"insert","operatorId":1,"method":"m","cardinality":7,"from":"f","into":"i"})";
   EXPECT_EQ(draw(json, true), (std::vector<std::string>{"insert(1)", "i        ", "f        ", "m        ", "card 7   "}));
   EXPECT_EQ(draw(json, false), (std::vector<std::string>{"insert(1)", "i        ", "f        ", "m        "}));
}

TEST(PlanTreeTest, LaterExplicitScansNameTheirSource) {
   // The first scan holds its source as an object and gets a child; the second has just the id 3,
   // which becomes the suffix ->(3). The row is 15 + 1 + 20 = 36 wide. For join(1) 29 bytes are
   // left over, and the odd one goes to the right: 14 before, 15 after.
   auto lines = draw(R"({"operator":"join","operatorId":1,"left":{"operator":"explicitscan","operatorId":2,"source":{"operator":"temp","operatorId":3}},)"
                     R"("right":{"operator":"explicitscan","operatorId":4,"source":3}})");
   // The shorter drawing of the right input is padded at the bottom with a row of its width.
   EXPECT_EQ(lines, (std::vector<std::string>{
                       "              join(1)               ",
                       "                                    ",
                       "explicitscan(2) explicitscan(4)->(3)",
                       "                                    ",
                       "    temp(3)                         ",
                    }));
}

TEST(PlanTreeTest, WidthsCountBytes) {
   // On a screen these characters take about half as many columns as bytes, so the padding of the
   // other line follows the bytes and not what is seen.
   auto lines = draw("{\"operator\":\"tablescan\",\"operatorId\":1,\"into\":\"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\"}");
   // Seven two-byte characters make a 14-byte line, wider than the 12-byte first line.
   EXPECT_EQ(lines[0], "tablescan(1)  ");
   EXPECT_EQ(lines[1].size(), 14u);
}

TEST(PlanTreeTest, WritePlanTreeFromOperators) {
   auto left = std::make_unique<TestScan>();
   // The other scan has no cardinality set, so it gets no such line even in the detailed drawing.
   left->setStoredCardinality(10);
   TestBinary root{std::move(left), std::make_unique<TestMap>(std::make_unique<TestScan>())};
   // The overview leaves the cardinality out although the left scan has one. Both inputs are 12
   // wide, which makes 25 with the gap, and the 12 bytes of the root get 6 spaces before and 7
   // after.
   EXPECT_EQ(planText(root, PlanWriter::Verbosity::Overview),
             "      iteration(1)       \n"
             "                         \n"
             "tablescan(2)    map(3)   \n"
             "                         \n"
             "             tablescan(4)\n");
   // The cardinality takes up a row that was padding before, so the drawing does not grow.
   EXPECT_EQ(planText(root, PlanWriter::Verbosity::Detailed),
             "      iteration(1)       \n"
             "                         \n"
             "tablescan(2)    map(3)   \n"
             "card 10                  \n"
             "             tablescan(4)\n");
}

}
}
