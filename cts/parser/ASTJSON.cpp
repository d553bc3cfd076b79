// The JSON dump of a parse tree, walked with an explicit stack so that deep trees need no deep recursion.
#include "cts/parser/AST.hpp"
#include "cts/parser/ASTDescriptors.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"

#include "infra/util/JSONWriter.hpp"

#include <string_view>
#include <vector>

namespace norda::sqlparser::AST {

namespace {

bool isList(const Node* node) { return node->kind() == astql::ListEntry::kind || node->kind() == astql::Values::kind; }

// An open array (a list, walked along its tails) or object (a node, walked by field).
struct Frame {
   const Node* node;
   uint32_t nextField;
   JSONWriter::State state;
};

}

void writeJSON(JSONWriter& writer, const Node* root) {
   std::vector<Frame> stack;
   // Writes a value; containers are opened and left on the stack for the loop below.
   auto open = [&](const Node* node) {
      if (!node) {
         writer.nullValue();
      } else if (node->isToken()) {
         writer.stringValue(std::string_view(node->begin, static_cast<size_t>(node->end - node->begin)));
      } else if (isList(node)) {
         stack.push_back({node, 0, writer.beginArray(JSONWriter::Style::SingleLine)});
      } else {
         JSONWriter::State state = writer.beginObject(JSONWriter::Style::SingleLine);
         const ASTKindDescriptor& descriptor = describeKind(node->kind());
         writer.objectEntry("t");
         writer.stringValue(descriptor.name);
         if (!descriptor.variants.empty()) {
            writer.objectEntry("s");
            writer.stringValue(descriptor.variants[node->variant()]);
         }
         stack.push_back({node, 0, state});
      }
   };
   open(root);
   while (!stack.empty()) {
      Frame& frame = stack.back();
      if (isList(frame.node)) {
         // For a list, node is the entry whose head comes next; null once the tail ran out.
         const Node* entry = frame.node;
         if (frame.nextField == 1 && !(entry = entry->child(astql::ListEntry::tail))) {
            JSONWriter::State state = frame.state;
            stack.pop_back();
            writer.endArray(state);
            continue;
         }
         frame.node = entry;
         frame.nextField = 1;
         open(entry->child(astql::ListEntry::head));
         continue;
      }
      const ASTKindDescriptor& descriptor = describeKind(frame.node->kind());
      uint32_t count = frame.node->childCount();
      while (frame.nextField < count && !frame.node->child(frame.nextField)) ++frame.nextField;
      if (frame.nextField == count) {
         JSONWriter::State state = frame.state;
         stack.pop_back();
         writer.endObject(state);
         continue;
      }
      uint32_t field = frame.nextField++;
      writer.objectEntry(descriptor.fields[field]);
      open(frame.node->child(field));
   }
}

}
