// Test support: one statement's parse tree, whose text lives as long as the tree.
#pragma once

#include "cts/parser/ParseTree.hpp"
#include "cts/parser/SQLGrammar.hpp"
#include "cts/parser/SQLLexer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace norda::test {

class ParsedStatement {
   public:
   explicit ParsedStatement(std::string source) : text(std::move(source)) {
      SQLLexer lexer(text);
      sqlparser::SQLParser parser(lexer, arena);
      EXPECT_EQ(parser.parse(), 0) << text;
   }
   const sqlparser::Node& tree() const { return *arena.getParseResult(); }

   private:
   std::string text;
   sqlparser::ParserArena arena;
};

}
