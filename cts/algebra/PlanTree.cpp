// Drawing plans as text trees from their terse JSON document.
#include "cts/algebra/PlanTree.hpp"

#include "infra/util/JSONException.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/LeanStringStream.hpp"

#include <algorithm>

namespace norda::algebra {

namespace {

// Fits the line to exactly width bytes: cut when longer, padded with spaces when shorter.
std::string fit(std::string line, uint32_t width) {
   line.resize(width, ' ');
   return line;
}

void forEachChild(const JSONNode& node, const std::function<void(const JSONNode&)>& visit) {
   for (const JSONNode* child = node.firstChild.get(); child; child = child->nextSibling.get()) visit(*child);
}

}

// The drawing is made from the JSON form rather than from the operators, so this code needs no
// knowledge of operator classes. The document is always terse; the verbosity asked for only
// decides whether cardinality lines appear. If the document does not parse, nothing is written.
void writePlanTree(LeanStringStreamBase& out, const Operator& root, TransactionBase* transaction, PlanWriter::Verbosity verbosity) {
   LeanStringStream<1024> json;
   writePlanJSON(json, root, transaction, PlanWriter::Verbosity::Terse);
   std::unique_ptr<JSONNode> parsed;
   try {
      parsed = JSONReader::parse(json.view());
   } catch (const JSONException&) {
      return;
   }
   std::vector<std::unique_ptr<PlanTreeNode>> nodes;
   buildPlanTree(parsed.get(), nodes, verbosity == PlanWriter::Verbosity::Detailed);
   if (nodes.empty()) return;
   for (const std::string& line : renderPlanTree(*nodes.front())) {
      out << line;
      out.put('\n');
   }
}

// Appends the topmost operators found under value. Arrays and objects without an "operator" key
// add no level of their own, so an operator nested in an expression becomes a child of the
// operator enclosing that expression.
void buildPlanTree(const JSONNode* value, std::vector<std::unique_ptr<PlanTreeNode>>& nodes, bool showCardinality) {
   if (!value) return;
   if (value->type == JSONNode::Array) {
      forEachChild(*value, [&](const JSONNode& element) { buildPlanTree(&element, nodes, showCardinality); });
      return;
   }
   // Scalars end the descent. An operator written as a bare id, such as a later occurrence of a
   // shared subplan, is therefore not drawn again.
   if (value->type != JSONNode::Object) return;
   const JSONNode* kind = value->tryFindChild("operator");
   if (!kind) {
      forEachChild(*value, [&](const JSONNode& member) { buildPlanTree(&member, nodes, showCardinality); });
      return;
   }
   auto node = std::make_unique<PlanTreeNode>();
   const JSONNode* id = value->tryFindChild("operatorId");
   std::string first = kind->asString() + "(" + (id ? id->asString() : std::string()) + ")";
   if (kind->type == JSONNode::String && kind->value == "explicitscan") {
      const JSONNode* source = value->tryFindChild("source");
      // Scan 5 reading from operator 3 is labelled "explicitscan(5)->(3)".
      if (source && source->type == JSONNode::Number) first += "->(" + source->value + ")";
   }
   node->labelLines.push_back(std::move(first));
   for (const char* key : {"into", "from", "method"})
      if (const JSONNode* line = value->tryFindChild(key)) node->labelLines.push_back(line->asString());
   if (const JSONNode* index = value->tryFindChild("indexLookup")) {
      const JSONNode* unique = value->tryFindChild("uniqueLookup");
      node->labelLines.push_back((unique && unique->readBool() ? "unique index " : "index ") + index->asString());
   }
   if (showCardinality)
      if (const JSONNode* cardinality = value->tryFindChild("cardinality")) node->labelLines.push_back("card " + cardinality->asString());
   forEachChild(*value, [&](const JSONNode& member) { buildPlanTree(&member, node->children, showCardinality); });
   for (const std::string& line : node->labelLines) node->labelWidth = std::max<uint32_t>(node->labelWidth, line.size());
   // The recursion has already completed the children, so their widths are final.
   for (const auto& child : node->children) node->childrenWidth += child->width;
   // One blank column between neighbours: children 12 and 9 wide need 12 + 9 + 1 = 22.
   if (!node->children.empty()) node->childrenWidth += node->children.size() - 1;
   node->width = std::max(node->labelWidth, node->childrenWidth);
   nodes.push_back(std::move(node));
}

// Each returned line is exactly node.width bytes long, which lets the parent join drawings row by
// row without measuring them again.
std::vector<std::string> renderPlanTree(const PlanTreeNode& node) {
   uint32_t width = node.width;
   // Centres the label block as a whole. With width 22 and a label 7 wide the pad is 15 / 2 = 7,
   // and fit adds the remaining 8 spaces on the right.
   uint32_t labelPad = (width - node.labelWidth) / 2;
   std::vector<std::string> lines;
   for (const std::string& label : node.labelLines) lines.push_back(fit(std::string(labelPad, ' ') + label, width));
   if (node.children.empty()) return lines;
   lines.push_back(std::string(width, ' '));
   std::vector<std::vector<std::string>> drawings;
   size_t rows = 0;
   for (const auto& child : node.children) {
      drawings.push_back(renderPlanTree(*child));
      rows = std::max(rows, drawings.back().size());
   }
   for (auto& drawing : drawings) {
      size_t childWidth = drawing.empty() ? 0 : drawing.front().size();
      // Shorter drawings get blank rows below, so that each has an entry for every row and the
      // columns to its right stay aligned.
      drawing.resize(rows, std::string(childWidth, ' '));
   }
   // Not zero only when the label is wider than the children: label 20 over children 9 gives 11 /
   // 2 = 5.
   uint32_t childrenPad = (width - node.childrenWidth) / 2;
   for (size_t row = 0; row < rows; ++row) {
      std::string line(childrenPad, ' ');
      for (size_t i = 0; i < drawings.size(); ++i) {
         if (i) line += ' ';
         line += drawings[i][row];
      }
      lines.push_back(fit(std::move(line), width));
   }
   return lines;
}

}
