// The drawings of consumer contexts for the expression graph, made at their first need.
#include "cts/codegen/querycompilation/ExpressionGraph.hpp"

#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/algebra/ExpressionDotGraphBuilder.hpp"
#include "infra/util/Setting.hpp"

#include <memory>
#include <string>

namespace norda::codegen {

// Gives a consumer context its drawing on demand and leaves it stored in the context, so later
// calls return the same one. With the setting off nothing is created and callers get null, which
// they must test for.
Setting<bool> dumpGeneratedExpressionGraph(SettingOptions(), "dump_generated_expression_graph",
                                           "Dump a dot graph showing generated expressions? Shows extracted expressions and reused results", false);

ExpressionDotGraphBuilderBase* expressionGraphOf(ConsumerContext& context) {
   if (!dumpGeneratedExpressionGraph.get()) return nullptr;
   if (!context.getExpressionGraph()) {
      const std::string path = context.getContextPath();
      // The recursive call first makes the drawings missing further up, so a chain of undrawn
      // contexts is built from the outermost one inwards.
      if (ConsumerContext* parent = context.getParent())
         context.setExpressionGraph(expressionGraphOf(*parent)->createChild(path.c_str()));
      else
         context.setExpressionGraph(std::make_unique<ExpressionDotGraphBuilder>(path));
   }
   return context.getExpressionGraph();
}

}
