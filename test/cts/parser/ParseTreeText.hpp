// Test helpers: parse a text, keep its tree with its arena, and show the tree in the notation of the grammar's rules.
#pragma once

#include "cts/parser/ParseTree.hpp"
#include "cts/parser/SQLGrammar.hpp"
#include "cts/parser/SQLLexer.hpp"
#include "infra/util/RuntimeException.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace norda::sqlparser {

struct Node;

namespace test {

// A parse of a statement text, kept with its arena.
struct Parsed {
   explicit Parsed(std::string_view text) : lexer(text) {
      SQLParser parser(lexer, arena);
      parser.parse();
   }
   const Node* root() const { return arena.getParseResult(); }

   SQLLexer lexer;
   ParserArena arena;
};

// Kind.Variant(field: value, ...) with null fields left out, a Token as its bytes, a list as [a, b].
std::string treeText(const Node* node);

// The tree text of the parse result of text read in the lexer mode (0 statement, 1 expression, 2 name).
std::string parseText(std::string_view text, uint32_t mode = 0);

// The error a parse of the text raises; fails the test when the text parses.
RuntimeException parseError(std::string_view text, uint32_t mode = 0);

}

}
