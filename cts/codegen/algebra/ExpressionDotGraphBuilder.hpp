// The dot graph of the expressions generated in a pipeline's consumer contexts: one node per generated expression,
// edges to its operands, dashed edges to reused values and to extracted functions, one cluster per context.
#pragma once

#include "cts/codegen/consumer/ExpressionDotGraphBuilderBase.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace norda::codegen {

class ExpressionDotGraphBuilder final : public ExpressionDotGraphBuilderBase {
   public:
   // A root builder; children come from createChild.
   explicit ExpressionDotGraphBuilder(std::string name, ExpressionDotGraphBuilder* parent = nullptr);
   // A child that has drawn something folds its cluster and edges into its parent.
   ~ExpressionDotGraphBuilder() override;

   std::unique_ptr<ExpressionDotGraphBuilderBase> createChild(const char* name) override;
   void markBoundary() override { boundary = true; }
   void pushExpression(const algebra::Expression& expression) override { stack.push_back(&expression); }
   void addReusedExpression(const algebra::Expression& cached, bool style) override;
   void mergeExtractedFunction(uint32_t functionId, std::unique_ptr<ExpressionDotGraphBuilderBase> builder) override;
   // Raises std::out_of_range for a function id that was never merged.
   void addExtractedUse(uint32_t functionId, bool style) override;
   void addExpressionNode(bool style) override;
   std::string getGraphText() const override;
   bool isEmpty() const override { return empty; }
   // Writes "expression_graph" + the process-wide file number + ".dot" into the log directory and logs its path
   // ("expression-graph"); a file that cannot be written is skipped silently.
   void writeDotFile() override;
   std::string getClusterText() const override;

   private:
   // The name of the expression's node in this builder, numbered at first need.
   std::string nodeName(const algebra::Expression& expression);
   // The node new edges start from: the innermost expression in evaluation up to a boundary, else the outer point.
   std::string currentNode();
   const algebra::Expression& popExpression();
   ExpressionDotGraphBuilder& root();

   ExpressionDotGraphBuilder* parent;
   std::string nodeText;
   std::string edgeText;
   std::string clusterText;
   std::string name;
   std::unordered_map<const algebra::Expression*, uint64_t> nodeNumbers;
   // In a root: the cluster name of each merged extracted function.
   std::unordered_map<uint32_t, std::string> extractedClusters;
   std::vector<const algebra::Expression*> stack;
   bool usesOuterNode = false;
   bool empty = true;
   bool boundary = false;
};

}
