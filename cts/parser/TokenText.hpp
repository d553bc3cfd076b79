// The text of a Token leaf, decoded by the lexer's rule for its text form.
#pragma once

#include <string>

namespace norda::sqlparser {

struct Node;

// The decoded text; raises 42601 for a bad escape.
std::string decodeTokenText(const Node& token);

// The decoded text of a literal: refused with 42601 "literal exceeds max literal length" when its
// source text, quotes and escapes included, is longer than 1 MiB.
std::string decodeLiteralText(const Node& token);

}
