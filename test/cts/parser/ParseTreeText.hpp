// Test helpers: parse a text and show its tree in the notation of the grammar's rules.
#pragma once

#include "infra/util/RuntimeException.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace norda::sqlparser {

struct Node;

namespace test {

// Kind.Variant(field: value, ...) with null fields left out, a Token as its bytes, a list as [a, b].
std::string treeText(const Node* node);

// The tree text of the parse result of text read in the lexer mode (0 statement, 1 expression, 2 name).
std::string parseText(std::string_view text, uint32_t mode = 0);

// The error a parse of the text raises; fails the test when the text parses.
RuntimeException parseError(std::string_view text, uint32_t mode = 0);

}

}
