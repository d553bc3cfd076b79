// The drawing interface of consumer contexts and its builder that draws nothing.
#include "cts/codegen/consumer/ExpressionDotGraphBuilderBase.hpp"

namespace norda::codegen {

ExpressionDotGraphBuilderBase::~ExpressionDotGraphBuilderBase() = default;

std::unique_ptr<ExpressionDotGraphBuilderBase> StubExpressionDotGraphBuilder::createChild(const char*) {
   return std::make_unique<StubExpressionDotGraphBuilder>();
}

}
