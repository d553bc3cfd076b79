// The diagnostic graph of what generated code computes for which expression, drawn while the setting
// dump_generated_expression_graph is on: every consumer context gets its drawing at its first need, a context of a
// pipeline step a graph of its own (written to the log directory when the context ends), a child its part of its
// parent's.
#pragma once

namespace norda {
template <class T>
class Setting;
}

namespace norda::codegen {

class ConsumerContext;
class ExpressionDotGraphBuilderBase;

extern Setting<bool> dumpGeneratedExpressionGraph; // dump_generated_expression_graph

// The drawing of the context, made with those of its parents where missing; null while the graph is not asked for.
ExpressionDotGraphBuilderBase* expressionGraphOf(ConsumerContext& context);

}
