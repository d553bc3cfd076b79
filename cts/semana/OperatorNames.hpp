// The operators written by name: their text mapped to a code that tells the analysers what the
// operator means between two operands, as a prefix or postfix, and in ANY / ALL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norda {

namespace sqlparser {
struct Node;
}

enum class OperatorCode : uint8_t {
   Plus = 0,
   Minus = 1,
   Mul = 2,
   Div = 3,
   Mod = 4,
   Power = 5,
   SquareRoot = 6,
   CubeRoot = 7,
   PrefixFactorial = 8,
   Factorial = 9,
   Less = 10,
   LessOrEqual = 11,
   Equal = 12,
   NotEqual = 13,
   Abs = 14,
   Greater = 15,
   GreaterOrEqual = 16,
   BitOr = 17,
   BitAnd = 18,
   BitXor = 19,
   ShiftLeft = 20,
   ShiftRight = 21,
   Concat = 22,
   RegexFind = 23,
   RegexFindInsensitive = 24,
   NotRegexFind = 25,
   NotRegexFindInsensitive = 26,
   Traverse = 27,
   TraverseDeref = 28,
   Like = 29,
   ILike = 30,
   NotLike = 31,
   NotILike = 32
};

// None for a text that names no operator.
std::optional<OperatorCode> lookupOperatorName(std::string_view text);

// The text of an operator node: a token, or a qualified OPERATOR(schema.op) name whose
// "pg_catalog." prefix is dropped.
std::string getOperatorName(const sqlparser::Node& node);

}
