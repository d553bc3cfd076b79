// The drawing interface that every consumer context of the code generator holds: what it generated for which
// expression, what it reused and which extracted functions it called, for a diagnostic dot graph.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace norda::algebra {
class Expression;
}

namespace norda::codegen {

class ExpressionDotGraphBuilderBase {
   public:
   ExpressionDotGraphBuilderBase() = default;
   ExpressionDotGraphBuilderBase(const ExpressionDotGraphBuilderBase&) = delete;
   ExpressionDotGraphBuilderBase& operator=(const ExpressionDotGraphBuilderBase&) = delete;
   virtual ~ExpressionDotGraphBuilderBase();

   // The builder of a nested consumer context; this builder must outlive it.
   virtual std::unique_ptr<ExpressionDotGraphBuilderBase> createChild(const char* name) = 0;
   // Marks the builder of an extracted function's context.
   virtual void markBoundary() = 0;
   // The expression whose evaluation begins; the expression must outlive the builder.
   virtual void pushExpression(const algebra::Expression& expression) = 0;
   // The evaluation that began last ends by reusing the value of the cached expression.
   virtual void addReusedExpression(const algebra::Expression& cached, bool style) = 0;
   // Takes over the builder of the function extracted under the IR function id.
   virtual void mergeExtractedFunction(uint32_t functionId, std::unique_ptr<ExpressionDotGraphBuilderBase> builder) = 0;
   // The evaluation that began last ends by calling the extracted function.
   virtual void addExtractedUse(uint32_t functionId, bool style) = 0;
   // The evaluation that began last ends with newly generated code.
   virtual void addExpressionNode(bool style) = 0;
   // The whole dot document.
   virtual std::string getGraphText() const = 0;
   // Nothing has been drawn.
   virtual bool isEmpty() const = 0;
   virtual void writeDotFile() = 0;
   // This builder's cluster.
   virtual std::string getClusterText() const = 0;
};

// The builder of contexts that draw nothing, when the graph is not asked for.
class StubExpressionDotGraphBuilder final : public ExpressionDotGraphBuilderBase {
   public:
   std::unique_ptr<ExpressionDotGraphBuilderBase> createChild(const char*) override;
   void markBoundary() override {}
   void pushExpression(const algebra::Expression&) override {}
   void addReusedExpression(const algebra::Expression&, bool) override {}
   void mergeExtractedFunction(uint32_t, std::unique_ptr<ExpressionDotGraphBuilderBase>) override {}
   void addExtractedUse(uint32_t, bool) override {}
   void addExpressionNode(bool) override {}
   std::string getGraphText() const override { return {}; }
   bool isEmpty() const override { return true; }
   void writeDotFile() override {}
   std::string getClusterText() const override { return {}; }
};

}
