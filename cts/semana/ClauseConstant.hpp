// Clause items written as bare constants. A DISTINCT ON item is a select-list position when it is a whole
// number that fits a 32-bit integer, an error when it is any other constant; parentheses and minus signs over
// a number do not make it an expression, a plus sign, a cast or a typed literal does. A GROUP BY or ORDER BY
// item is a position only when it is an integer literal as written, without parentheses or signs; any other
// constant there is an ordinary constant expression.
#pragma once

#include <cstdint>
#include <optional>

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

// The position a GROUP BY or ORDER BY item written as an integer literal names; none for every other item.
// Numbers beyond any select list are capped at 2^32, which no list reaches.
std::optional<uint64_t> literalPosition(const sqlparser::Node& item);

}
