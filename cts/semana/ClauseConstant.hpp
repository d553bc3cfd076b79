// A GROUP BY, ORDER BY or DISTINCT ON item written as a bare constant: a select-list position when it is a
// whole number that fits a 32-bit integer, an error when it is any other constant. Parentheses and minus
// signs over a number do not make it an expression; a plus sign, a cast or a typed literal does.
#pragma once

#include <cstdint>

namespace norda::sqlparser {
struct Node;
}

namespace norda {

struct ClauseConstant {
   enum class Kind : uint8_t { Expression, Position, NonInteger };
   Kind kind = Kind::Expression;
   // The position named, when kind is Position.
   int64_t position = 0;
   // The constant with its signs, where an error points.
   const sqlparser::Node* literal = nullptr;
};

ClauseConstant classifyClauseConstant(const sqlparser::Node& item);

}
