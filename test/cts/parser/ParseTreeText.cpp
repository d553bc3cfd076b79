// Test helpers that parse texts and write their trees in the notation of the grammar's rules.
#include "ParseTreeText.hpp"

#include "cts/parser/ASTDescriptors.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/SQLGrammar.hpp"
#include "cts/parser/SQLLexer.hpp"

#include <gtest/gtest.h>

namespace norda::sqlparser::test {

std::string treeText(const Node* node) {
   if (!node) return "null";
   // A token shows its source bytes undecoded, quotes included, so the parsed text must still be
   // alive when the tree is written.
   if (node->isToken()) return std::string(node->begin, node->end);
   // Values nodes are walked through the same head and tail slots as list entries. The loop
   // follows the tails and recurses only into the heads, so a long list does not deepen the
   // recursion.
   if (node->is(astql::ListEntry::kind) || node->is(astql::Values::kind)) {
      std::string text = "[";
      for (const Node* entry = node; entry; entry = entry->child(astql::ListEntry::tail)) {
         if (entry != node) text += ", ";
         text += treeText(entry->child(astql::ListEntry::head));
      }
      return text + "]";
   }
   const ASTKindDescriptor& descriptor = describeKind(node->kind());
   std::string text = descriptor.name;
   if (!descriptor.variants.empty()) text += std::string(".") + descriptor.variants[node->variant()];
   text += "(";
   bool first = true;
   // The index selects both the child and its field name, so skipped null children do not shift
   // the names.
   for (uint32_t i = 0; i < node->childCount(); ++i) {
      if (!node->child(i)) continue;
      if (!first) text += ", ";
      first = false;
      text += std::string(descriptor.fields[i]) + ": " + treeText(node->child(i));
   }
   return text + ")";
}

std::string parseText(std::string_view text, uint32_t mode) {
   SQLLexer lexer(text, static_cast<SQLLexer::Mode>(mode));
   ParserArena arena;
   SQLParser parser(lexer, arena);
   EXPECT_EQ(parser.parse(), 0);
   // The returned string owns its text and stays valid after the arena and its nodes are gone.
   return treeText(arena.getParseResult());
}

RuntimeException parseError(std::string_view text, uint32_t mode) {
   try {
      parseText(text, mode);
   } catch (const RuntimeException& error) {
      return error;
   }
   ADD_FAILURE() << "parsed: " << text;
   // This is reached only after the failure has been recorded; the empty error merely gives the
   // caller something to inspect.
   return RuntimeException();
}

}
