// Tests of the expression graph: node labels, numbering, the edges of evaluation, reuse and extraction, the
// folding of nested clusters and the graph files with their log records.
#include "cts/codegen/algebra/ExpressionDotGraphBuilder.hpp"

#include "cts/algebra/BinaryExpression.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace norda::codegen {
namespace {

using algebra::Const;
using algebra::Expression;

// Shared by most of the constants here, which therefore differ only in value and object identity.
const Type integerType(TypeTag::Integer, false);
// These ids are tied to the labels expected below: 79 has to resolve to "add" and 0 to "abs", so
// renumbering the functions breaks the text comparisons.
constexpr uint32_t addFunction = 79;
constexpr uint32_t absFunction = 0;

// Takes the raw 128-bit pattern, so a case can state exactly which bits are stored instead of
// going through a conversion from int.
std::unique_ptr<Const> constantOf(Type type, data128_t data, bool null = false) {
   return std::make_unique<Const>(SqlValue::fromData(data, null, type));
}

// Draws one expression generated without operands of its own.
void drawLeaf(ExpressionDotGraphBuilderBase& builder, const Expression& expression, bool style = true) {
   // The push has to come first, because addExpressionNode takes no expression and draws the
   // innermost one still open. Drawing also closes it, so whatever was pushed before becomes
   // current again.
   builder.pushExpression(expression);
   // True gives style=solid and false gives style=bold.
   builder.addExpressionNode(style);
}

bool contains(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

TEST(ExpressionDotGraphBuilderTest, ConstantsAreLabelledByTheirBasicType) {
   uint64_t doubleBits;
   double oneThird = 1.0 / 3.0;
   // Copies the bit pattern, since converting the double to an integer would yield 0 instead of
   // the stored representation.
   std::memcpy(&doubleBits, &oneThird, sizeof doubleBits);
   // The low word comes first in data, as the interval {5, 7} with label 5:7 shows. Narrow types
   // must be read at their own width and signedness: 0xFFFF as SmallInt is -1 and 0xFFFFFFFE as
   // Integer is -2, while the Date 0xFFFFFFFF stays unsigned and prints 4294967295.
   struct Case {
      Type type;
      data128_t data;
      bool null;
      std::string label;
   } cases[] = {
      {Type(TypeTag::Integer, true), {}, true, "NULL"},
      {Type(), {}, false, "void"},
      {Type(TypeTag::Bool, false), {1, 0}, false, "true"},
      {Type(TypeTag::Bool, false), {0, 0}, false, "false"},
      {Type(TypeTag::SmallInt, false), {0xFFFF, 0}, false, "-1"},
      {Type(TypeTag::Date, false), {0xFFFFFFFF, 0}, false, "4294967295"},
      {Type(TypeTag::Integer, false), {0xFFFFFFFE, 0}, false, "-2"},
      {Type(TypeTag::Timestamp, false), {~uint64_t{0}, 0}, false, "18446744073709551615"},
      {Type(TypeTag::BigInt, false), {~uint64_t{0} - 2, 0}, false, "-3"},
      {Type(TypeTag::Double, false), {doubleBits, 0}, false, "0.333333"},
      {Type(TypeTag::Varchar, false), {}, false, "<string>"},
      {Type(TypeTag::Interval, false), {5, 7}, false, "5:7"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      auto constant = constantOf(c.type, c.data, c.null);
      // A fresh builder for each case restarts the numbering, so the expected name is root-0 every
      // time.
      ExpressionDotGraphBuilder builder("root");
      drawLeaf(builder, *constant);
      EXPECT_TRUE(contains(builder.getClusterText(), "\"root-0\"[label=\"" + c.label + "\" style=solid shape=\"octagon\"];\n"))
         << builder.getClusterText();
   }
}

TEST(ExpressionDotGraphBuilderTest, ALeafOfTheRootHangsFromTheOuterPoint) {
   algebra::IU iu(integerType);
   algebra::IURef reference(&iu);
   ExpressionDotGraphBuilder builder("root");
   EXPECT_TRUE(builder.isEmpty());
   drawLeaf(builder, reference, false);
   EXPECT_FALSE(builder.isEmpty());
   // Comparing the whole text also pins the order: nodes and the outer point inside the cluster,
   // then the edge after its closing brace.
   EXPECT_EQ(builder.getGraphText(),
             "graph \"expression-codegen-graph\" {\nnewrank=true;\n"
             "subgraph \"cluster_root\" {\nlabel=\"root\";\nstyle=\"solid\";\ncolor=\"black\";\n"
             "\"root-0\"[label=\"iuref\" style=bold];\n"
             "\"root-outer\"[shape=point];\n"
             "}\n"
             "\"root-outer\" -- \"root-0\";\n"
             "}\n");
}

TEST(ExpressionDotGraphBuilderTest, OperandsHangFromTheExpressionInEvaluationAndKeepTheirNumbers) {
   auto left = Const::createInt(1, integerType);
   auto right = Const::createInt(2, integerType);
   // Equal in value to left but a separate object. It must get its own node, because nodes belong
   // to expression objects and not to values.
   auto twin = Const::createInt(1, integerType);
   algebra::UnaryExpression negation(absFunction);
   ExpressionDotGraphBuilder builder("root");
   // Stays open until the last addExpressionNode, so each leaf drawn in between hangs from it. The
   // edges follow this nesting of calls, not the operands stored in the expression, which has none
   // here.
   builder.pushExpression(negation);
   drawLeaf(builder, *left);
   drawLeaf(builder, *right);
   // Drawing the same object again reuses root-0 but still adds another edge.
   drawLeaf(builder, *left);
   drawLeaf(builder, *twin);
   builder.addExpressionNode(true);
   std::string text = builder.getGraphText();
   // A node is numbered when first needed: the leaf before the expression it hangs from.
   EXPECT_TRUE(contains(text, "\"root-0\"[label=\"1\""));
   // Number 1 is already taken: drawing left needs node 0 for itself and then node 1 for the open
   // expression at the other end of its edge. That leaves 2 for right and 3 for twin.
   EXPECT_TRUE(contains(text, "\"root-2\"[label=\"2\""));
   EXPECT_TRUE(contains(text, "\"root-3\"[label=\"1\""));
   EXPECT_FALSE(contains(text, "\"root-4\""));
   EXPECT_TRUE(contains(text, "\"root-1\"[label=\"abs\" style=solid];\n"));
   std::string edges = "\"root-1\" -- \"root-0\";\n\"root-1\" -- \"root-2\";\n\"root-1\" -- \"root-0\";\n\"root-1\" -- \"root-3\";\n"
                       "\"root-outer\" -- \"root-1\";\n";
   EXPECT_TRUE(contains(text, edges)) << text;
}

TEST(ExpressionDotGraphBuilderTest, ReuseDrawsADashedEdgeExceptForColumnsAndConstants) {
   algebra::IU iu(integerType);
   auto sum = std::make_unique<algebra::BinaryExpression>(std::make_unique<algebra::IURef>(&iu), Const::createInt(1, integerType), addFunction);
   algebra::IURef reference(&iu);
   auto constant = Const::createInt(4, integerType);
   algebra::UnaryExpression outer(absFunction);
   ExpressionDotGraphBuilder builder("root");
   // Gives the sum a node in the root, root-0, which the child must find later. Its operands are
   // never pushed, so they get no nodes.
   drawLeaf(builder, *sum);
   auto child = builder.createChild("root.0");
   // Remains open across the four reuses below and is the source of their edges. It takes number 0
   // in the child when the first edge needs it.
   child->pushExpression(outer);
   child->pushExpression(*sum);
   // Closes the pushed sum without drawing a new node, and the dashed edge crosses from the
   // child's cluster to root-0.
   child->addReusedExpression(*sum, true);
   child->pushExpression(reference);
   // A column reference is drawn afresh as root.0-1 with a plain edge, even though it is reported
   // as reused.
   child->addReusedExpression(reference, true);
   child->pushExpression(*constant);
   child->addReusedExpression(*constant, false);
   // A cached expression without a node anywhere gives the empty name.
   algebra::UnaryExpression unseen(absFunction);
   child->pushExpression(unseen);
   child->addReusedExpression(unseen, true);
   child->addExpressionNode(true);
   // Destroying the child folds its cluster into the root, so this has to happen before the text
   // is read.
   child.reset();
   std::string text = builder.getGraphText();
   EXPECT_TRUE(contains(text, "\"root-0\"[label=\"add\" style=solid];\n"));
   EXPECT_TRUE(contains(text, "\"root.0-0\" -- \"root-0\" [style=dashed];\n")) << text;
   EXPECT_TRUE(contains(text, "\"root.0-1\"[label=\"iuref\" style=solid];\n"));
   EXPECT_TRUE(contains(text, "\"root.0-0\" -- \"root.0-1\";\n"));
   EXPECT_TRUE(contains(text, "\"root.0-2\"[label=\"4\" style=bold shape=\"octagon\"];\n"));
   EXPECT_TRUE(contains(text, "\"root.0-0\" -- \"\" [style=dashed];\n"));
   // The child's expression hangs from the root's outer point, through which the search went on.
   EXPECT_TRUE(contains(text, "\"root.0-outer\" -- \"root.0-0\";\n")) << text;
   // The child's cluster sits inside the root's.
   EXPECT_TRUE(contains(text, "subgraph \"cluster_root.0\" {\nlabel=\"root.0\";\nstyle=\"solid\";"));
   // The closing quote in the first pattern keeps it from matching the child's name. A missing
   // piece would give npos and pass as larger, which the preceding check for root.0 rules out.
   EXPECT_LT(text.find("cluster_root\""), text.find("cluster_root.0\""));
}

TEST(ExpressionDotGraphBuilderTest, AnEmptyChildAddsNothingToItsParent) {
   ExpressionDotGraphBuilder builder("root");
   // The child is destroyed without ever having an expression pushed, so there is no cluster to
   // fold.
   builder.createChild("root.0").reset();
   EXPECT_TRUE(builder.isEmpty());
   EXPECT_FALSE(contains(builder.getGraphText(), "root.0"));
}

TEST(ExpressionDotGraphBuilderTest, ExtractedFunctionsAreBoldClustersReachedFromTheirUses) {
   auto value = Const::createInt(3, integerType);
   algebra::UnaryExpression extractedExpression(absFunction);
   algebra::UnaryExpression use1(absFunction), use2(absFunction);
   ExpressionDotGraphBuilder builder("root");
   auto nested = builder.createChild("root.0");
   auto extracted = nested->createChild("root.0.0");
   extracted->markBoundary();
   extracted->pushExpression(extractedExpression);
   drawLeaf(*extracted, *value);
   extracted->addExpressionNode(false);
   // Hands over ownership and registers the function under id 5. This must precede the uses, which
   // look the id up to find the outer point they link to.
   nested->mergeExtractedFunction(5, std::move(extracted));
   // The root still reports empty after the merge, although the final text contains the extracted
   // cluster.
   EXPECT_TRUE(builder.isEmpty());
   nested->pushExpression(use1);
   nested->addExtractedUse(5, true);
   nested->pushExpression(use2);
   nested->addExtractedUse(5, false);
   nested->pushExpression(use2);
   // Id 6 was never merged, so the lookup throws instead of drawing an edge to nowhere.
   EXPECT_THROW(nested->addExtractedUse(6, true), std::out_of_range);
   nested.reset();
   std::string text = builder.getGraphText();
   EXPECT_TRUE(contains(text, "subgraph \"cluster_root.0.0\" {\nlabel=\"root.0.0\";\nstyle=\"bold\";")) << text;
   // The boundary stops the search: the extracted body hangs from its own outer point.
   EXPECT_TRUE(contains(text, "\"root.0.0-outer\"[shape=point];\n"));
   EXPECT_TRUE(contains(text, "\"root.0.0-outer\" -- \"root.0.0-1\";\n"));
   EXPECT_TRUE(contains(text, "\"root.0-0\"[label=\"extracted\" style=solid shape=\"Mdiamond\"];\n"));
   EXPECT_TRUE(contains(text, "\"root.0-1\"[label=\"extracted\" style=bold shape=\"Mdiamond\"];\n"));
   EXPECT_TRUE(contains(text, "\"root.0-0\" -- \"root.0.0-outer\" [style=dashed];\n"));
   EXPECT_TRUE(contains(text, "\"root.0-1\" -- \"root.0.0-outer\" [style=dashed];\n"));
   // Merged into the root, not into the context that asked for it.
   EXPECT_LT(text.find("cluster_root.0.0"), text.find("cluster_root.0\""));
}

TEST(ExpressionDotGraphBuilderTest, MergingANoOpBuilderDrawsNothing) {
   ExpressionDotGraphBuilder builder("root");
   builder.mergeExtractedFunction(1, std::make_unique<StubExpressionDotGraphBuilder>());
   EXPECT_TRUE(builder.isEmpty());
   builder.pushExpression(*Const::createInt(1, integerType));
   // The merge above was given id 1, but a no-op builder leaves nothing registered under it, so a
   // use fails like one with an unknown id.
   EXPECT_THROW(builder.addExtractedUse(1, true), std::out_of_range);
}

TEST(ExpressionDotGraphBuilderTest, TheNoOpBuilderDrawsNothing) {
   StubExpressionDotGraphBuilder stub;
   auto child = stub.createChild("root.0");
   // Children must be no-op builders too, so that nested generation under a stub draws nothing at
   // any depth.
   ASSERT_NE(dynamic_cast<StubExpressionDotGraphBuilder*>(child.get()), nullptr);
   auto constant = Const::createInt(1, integerType);
   drawLeaf(stub, *constant);
   EXPECT_TRUE(stub.isEmpty());
   EXPECT_EQ(stub.getGraphText(), "");
   EXPECT_EQ(stub.getClusterText(), "");
}

TEST(ExpressionDotGraphBuilderTest, GraphFilesAreNumberedProcessWideAndLogged) {
   test::LogCapture capture;
   auto constant = Const::createInt(1, integerType);
   // Both builders have the same name, so the file names can differ only by the running number.
   ExpressionDotGraphBuilder first("root"), second("root");
   drawLeaf(first, *constant);
   drawLeaf(second, *constant);
   first.writeDotFile();
   second.writeDotFile();
   auto records = capture.records("expression-graph");
   ASSERT_EQ(records.size(), 2u);
   std::string paths[2];
   for (int i = 0; i < 2; ++i) paths[i] = std::string(records[i]->findChild("v").findChild("dot-file").readString());
   auto number = [](const std::string& path) {
      std::string file = boost::filesystem::path(path).filename().string();
      EXPECT_TRUE(file.starts_with("expression_graph") && file.ends_with(".dot")) << file;
      // The prefix has 16 characters and the suffix 4, so the digits start at 16 and number size
      // minus 20. For expression_graph12.dot, with 22 characters, that leaves the two digits 12.
      return std::stoull(file.substr(16, file.size() - 20));
   };
   // Only the difference is checked, because earlier writes in the same process may already have
   // advanced the counter.
   EXPECT_EQ(number(paths[1]), number(paths[0]) + 1);
   // The capture directory is resolved first, as the logged path is expected without symbolic
   // links.
   EXPECT_EQ(boost::filesystem::path(paths[0]).parent_path(), boost::filesystem::canonical(capture.directory.path));
   std::ifstream in(paths[0]);
   std::stringstream content;
   content << in.rdbuf();
   // Relies on getGraphText giving the same text when called again after the file was written.
   EXPECT_EQ(content.str(), first.getGraphText());
}

TEST(ExpressionDotGraphBuilderTest, AFileThatCannotBeCreatedIsSkippedButLogged) {
   test::LogCapture capture;
   // Neither of the two path levels exists, so opening a file there fails as long as the writer
   // does not create directories.
   test::ScopedSetting<boost::filesystem::path> missing(logging::logFilePath, capture.directory.path / "missing" / "deeper");
   ExpressionDotGraphBuilder builder("root");
   drawLeaf(builder, *Const::createInt(1, integerType));
   EXPECT_NO_THROW(builder.writeDotFile());
   auto record = capture.only("expression-graph");
   std::string path(record->findChild("v").findChild("dot-file").readString());
   // The record names the path that was attempted, and its absence on disk shows that the write
   // really was skipped.
   EXPECT_FALSE(boost::filesystem::exists(path));
}

}
}
