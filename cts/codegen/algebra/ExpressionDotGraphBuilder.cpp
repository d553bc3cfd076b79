// Drawing generated expressions as a dot graph: node labels, the edges of evaluation, reuse and extraction,
// the nesting of clusters and the graph file in the log directory.
#include "cts/codegen/algebra/ExpressionDotGraphBuilder.hpp"

#include "cts/algebra/BinaryExpression.hpp"
#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/ExpressionKind.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogListener.hpp"
#include "infra/util/RuntimeException.hpp"

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>

namespace norda::codegen {

namespace {

// Numbers the graph files of the whole process.
std::atomic<uint64_t> nextFileNumber{0};

// Integers are read from the low word cut to their width, so a 16-bit value whose low bits are
// 0xFFFF prints as -1 when signed. A 128-bit value prints as its two words, low before high, such
// as 5:0.
std::string constantLabel(const algebra::Const& constant) {
   const SqlValue& value = constant.getValue();
   if (value.isNull()) return "NULL";
   data128_t data = value.getData();
   switch (constant.getType().getBasicType()) {
      case BasicType::Void: return "void";
      case BasicType::Bool: return (data.low & 0xFF) ? "true" : "false";
      case BasicType::Int16: return std::to_string(static_cast<int16_t>(data.low));
      case BasicType::UInt32: return std::to_string(static_cast<uint32_t>(data.low));
      case BasicType::Int32: return std::to_string(static_cast<int32_t>(data.low));
      case BasicType::UInt64: return std::to_string(data.low);
      case BasicType::Int64: return std::to_string(static_cast<int64_t>(data.low));
      case BasicType::Double: {
         // The low word holds the bits of the double, so they are copied and not converted. The
         // stream's default precision shortens the label: 3.14159265 is shown as 3.14159.
         double number;
         std::memcpy(&number, &data.low, sizeof number);
         std::ostringstream out;
         out << number;
         return out.str();
      }
      // The text stays out of the label because labels are put between quotes unescaped, and a
      // quote inside would end the label early.
      case BasicType::Varlen: return "<string>";
      case BasicType::Fixed128: return std::to_string(data.low) + ":" + std::to_string(data.high);
   }
   return {};
}

// Expressions that apply a function are labelled with the function's name, since the kind alone
// would not tell them apart; everything else except constants falls back to the name of its kind.
std::string labelOf(const algebra::Expression& expression) {
   if (auto* unary = dynamic_cast<const algebra::UnaryExpression*>(&expression))
      return algebra::FunctionDescriptor::get(unary->getFunctionId()).name;
   if (auto* binary = dynamic_cast<const algebra::BinaryExpression*>(&expression))
      return algebra::FunctionDescriptor::get(binary->getFunctionId()).name;
   if (auto* builtin = dynamic_cast<const algebra::BuiltinExpression*>(&expression))
      return algebra::FunctionDescriptor::get(builtin->getFunctionId()).name;
   if (auto* constant = dynamic_cast<const algebra::Const*>(&expression)) return constantLabel(*constant);
   return algebra::getExpressionKindName(static_cast<unsigned>(expression.getKind()));
}

const char* styleWord(bool style) { return style ? "solid" : "bold"; }

// The undirected edge sign has to match the graph keyword in getGraphText; dot does not accept it
// in a digraph.
std::string edgeLine(const std::string& from, const std::string& to, bool dashed) {
   return "\"" + from + "\" -- \"" + to + "\"" + (dashed ? " [style=dashed];\n" : ";\n");
}

}

ExpressionDotGraphBuilder::ExpressionDotGraphBuilder(std::string name, ExpressionDotGraphBuilder* parent)
   : parent(parent), name(std::move(name)) {}

// A child hands its drawing to its parent only here, so the parent must outlive it and its own
// text is complete only once its children are gone. A child that drew nothing leaves no empty
// cluster behind.
ExpressionDotGraphBuilder::~ExpressionDotGraphBuilder() {
   if (!parent || empty) return;
   parent->empty = false;
   parent->clusterText += getClusterText();
   // Edges are passed up apart from the cluster text, because dot puts a node into the subgraph
   // that mentions it first, and an edge written inside one cluster could pull in a node of
   // another.
   parent->edgeText += edgeText;
}

std::unique_ptr<ExpressionDotGraphBuilderBase> ExpressionDotGraphBuilder::createChild(const char* childName) {
   return std::make_unique<ExpressionDotGraphBuilder>(childName, this);
}

std::string ExpressionDotGraphBuilder::nodeName(const algebra::Expression& expression) {
   // The first expression gets 0, the next 1, and a known one keeps its number, so a builder named
   // scan yields scan-0 and scan-1. The key is the address, so expressions must stay alive while
   // they are drawn.
   auto [it, inserted] = nodeNumbers.try_emplace(&expression, nodeNumbers.size());
   return name + "-" + std::to_string(it->second);
}

// Finds the node that uses the expression being drawn: the innermost one still in evaluation here,
// or else in an enclosing builder.
std::string ExpressionDotGraphBuilder::currentNode() {
   for (ExpressionDotGraphBuilder* builder = this; builder; builder = builder->parent) {
      if (!builder->stack.empty()) return builder->nodeName(*builder->stack.back());
      // A boundary builder is still asked itself, but the search does not go past it to its
      // parents.
      if (builder->boundary) break;
   }
   // The fallback point belongs to the builder the search started from, and the mark makes
   // getClusterText declare it.
   usesOuterNode = true;
   return name + "-outer";
}

const algebra::Expression& ExpressionDotGraphBuilder::popExpression() {
   if (stack.empty()) RuntimeException::throwAssertionFailed("a drawing step without an expression in evaluation");
   const algebra::Expression& top = *stack.back();
   stack.pop_back();
   return top;
}

ExpressionDotGraphBuilder& ExpressionDotGraphBuilder::root() {
   ExpressionDotGraphBuilder* builder = this;
   while (builder->parent) builder = builder->parent;
   return *builder;
}

void ExpressionDotGraphBuilder::addExpressionNode(bool style) {
   // The expression is popped first, so that currentNode below names its user and not the
   // expression itself. With a sum and its operand on the stack, the edge runs from the sum to the
   // operand.
   const algebra::Expression& expression = popExpression();
   std::string node = nodeName(expression);
   nodeText += "\"" + node + "\"[label=\"" + labelOf(expression) + "\" style=" + styleWord(style);
   if (expression.getKind() == algebra::ExpressionKind::Const) nodeText += " shape=\"octagon\"";
   nodeText += "];\n";
   edgeText += edgeLine(currentNode(), node, false);
   empty = false;
}

void ExpressionDotGraphBuilder::addReusedExpression(const algebra::Expression& cached, bool style) {
   // Columns and constants cost nothing to produce again: they are drawn as nodes of their own.
   if (cached.getKind() == algebra::ExpressionKind::IURef || cached.getKind() == algebra::ExpressionKind::Const) {
      addExpressionNode(style);
      return;
   }
   std::string cachedNode;
   for (ExpressionDotGraphBuilder* builder = this; builder; builder = builder->parent) {
      // The search uses find and not nodeName, which would give the expression a number in
      // builders that never drew it.
      auto it = builder->nodeNumbers.find(&cached);
      if (it != builder->nodeNumbers.end()) {
         cachedNode = builder->name + "-" + std::to_string(it->second);
         break;
      }
   }
   // The reused expression gets no node, but it still has to leave the stack so that the dashed
   // edge starts at its user.
   popExpression();
   edgeText += edgeLine(currentNode(), cachedNode, true);
   empty = false;
}

void ExpressionDotGraphBuilder::mergeExtractedFunction(uint32_t functionId, std::unique_ptr<ExpressionDotGraphBuilderBase> builder) {
   auto* extracted = dynamic_cast<ExpressionDotGraphBuilder*>(builder.get());
   // A builder of another kind has no text to take over and is dropped.
   if (!extracted) return;
   ExpressionDotGraphBuilder& top = root();
   // The cluster goes to the root because uses in different builders may refer to it, and they
   // look its name up there by function id.
   top.clusterText += extracted->getClusterText();
   top.edgeText += extracted->edgeText;
   top.extractedClusters[functionId] = extracted->name;
   // The text has already been taken over. With its parent still set, the destructor, which runs
   // when this call is done, would add it a second time.
   extracted->parent = nullptr;
}

void ExpressionDotGraphBuilder::addExtractedUse(uint32_t functionId, bool style) {
   std::string node = nodeName(popExpression());
   nodeText += "\"" + node + "\"[label=\"extracted\" style=" + styleWord(style) + " shape=\"Mdiamond\"];\n";
   // The lookup throws for an unknown id, so mergeExtractedFunction must have run for the function
   // before its first use is drawn.
   const std::string& cluster = root().extractedClusters.at(functionId);
   edgeText += edgeLine(currentNode(), node, false);
   edgeText += edgeLine(node, cluster + "-outer", true);
   empty = false;
}

// Dot draws a subgraph as a box only if its name starts with cluster. Child clusters are written
// inside this one, which gives the nesting.
std::string ExpressionDotGraphBuilder::getClusterText() const {
   std::string text = "subgraph \"cluster_" + name + "\" {\nlabel=\"" + name + "\";\nstyle=\"" + (boundary ? "bold" : "solid") +
                      "\";\ncolor=\"black\";\n" + nodeText;
   if (usesOuterNode) text += "\"" + name + "-outer\"[shape=point];\n";
   text += clusterText;
   text += "}\n";
   return text;
}

// The edges follow the clusters, so each node already belongs to its own cluster when an edge
// mentions it.
std::string ExpressionDotGraphBuilder::getGraphText() const {
   return "graph \"expression-codegen-graph\" {\nnewrank=true;\n" + getClusterText() + edgeText + "}\n";
}

void ExpressionDotGraphBuilder::writeDotFile() {
   // The atomic increment gives each graph its own number, even when several threads draw at once.
   // Counting starts again at 0 in a new process, and files of the same name are then overwritten.
   uint64_t number = nextFileNumber.fetch_add(1);
   boost::filesystem::path path = logging::getLogDirectory() / ("expression_graph" + std::to_string(number) + ".dot");
   {
      // The inner scope closes the file before its path is logged. A file that cannot be opened is
      // skipped without an error.
      std::ofstream out(path.string(), std::ios::out | std::ios::trunc);
      if (out) out << getGraphText();
   }
   logging::Log log(logging::Level::trace, "expression-graph");
   if (log.active) {
      log.writer().objectEntry("dot-file");
      log.writer().stringValue(path.string());
   }
}

}
