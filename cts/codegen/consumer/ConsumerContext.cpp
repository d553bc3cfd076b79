// The context in which generated code consumes the tuples of a pipeline: IU values and the hand-over of tuples.
#include "cts/codegen/consumer/ConsumerContext.hpp"

#include "infra/util/RuntimeException.hpp"

#include <string>
#include <vector>

namespace norda::codegen {

// Contexts form a tree through parent, and the lookups climb it towards the root. IU values follow
// getValueParent, which stops at a function's context, while common expressions follow parent and
// so cross that border. A tuple moves on when leaveOperator builds a child one position nearer the
// sink and hands it to the chain; the child lives only for that call, and through it later
// translators see the values bound so far.
ConsumerContext::IUAccess::~IUAccess() = default;

ConsumerContext::CommonExpressions::~CommonExpressions() = default;

ConsumerContext::~ConsumerContext() {
   if (!parent && expressionGraph && !expressionGraph->isEmpty()) expressionGraph->writeDotFile();
}

void ConsumerContext::setExpressionGraph(std::unique_ptr<ExpressionDotGraphBuilderBase> graph) { expressionGraph = std::move(graph); }

std::unique_ptr<ExpressionDotGraphBuilderBase> ConsumerContext::takeExpressionGraph() { return std::move(expressionGraph); }

void ConsumerContext::setIUValue(const algebra::IU& iu, const SqlValue& value) {
   // The search has to come before the insertion, or it would find the new binding itself and
   // clear on every call.
   if (!reusableValues.empty() && findIUValue(iu)) reusableValues.clear();
   values.insert_or_assign(&iu, value);
}

const SqlValue* ConsumerContext::findIUValue(const algebra::IU& iu) const {
   for (const ConsumerContext* context = this; context; context = context->getValueParent()) {
      auto found = context->values.find(&iu);
      if (found != context->values.end()) return &found->second;
   }
   return nullptr;
}

bool ConsumerContext::containsReusedSubexpression(const algebra::Expression& expression) const {
   for (const ConsumerContext* context = this; context; context = context->parent)
      if (context->commonExpressions) return context->commonExpressions->containsReusedSubexpression(expression);
   return false;
}

std::string ConsumerContext::getContextPath() const {
   // Indices are gathered from the leaf upwards, say 2 then 0, so the reversed walk yields
   // root.0.2.
   std::vector<uint32_t> indices;
   for (const ConsumerContext* context = this; context->parent; context = context->parent) indices.push_back(context->childIndex);
   std::string path = "root";
   for (auto it = indices.rbegin(); it != indices.rend(); ++it) path += "." + std::to_string(*it);
   return path;
}

void ConsumerContext::leaveOperator() {
   // Position is unsigned, so this check also keeps position - 1 from wrapping.
   if (!chain || position == 0) RuntimeException::throwAssertionFailed("a tuple left the sink of its pipeline");
   ConsumerContext next(*this, false, position - 1);
   chain->consumeAt(position - 1, next);
}

}
