// Which GROUP BY, ORDER BY and DISTINCT ON items are bare constants, and the position a number names.
#include "cts/semana/ClauseConstant.hpp"

#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"

#include <algorithm>
#include <limits>
#include <string>

namespace norda {

namespace {

const sqlparser::Node* withoutParentheses(const sqlparser::Node* node) {
   while (node && node->is(astql::Indirection::kind) && node->variant() == astql::Indirection::Base && !node->child(astql::Indirection::indirection))
      node = node->child(astql::Indirection::value);
   return node;
}

// Numbers beyond any select list are capped at 2^32, which no list reaches and no 32-bit integer holds.
constexpr uint64_t positionCap = uint64_t{1} << 32;

// The value of an integer literal's digits, capped at positionCap.
uint64_t integerLiteralValue(const sqlparser::Node& literal) {
   std::string digits = ASTHelper::getLiteralText(literal.child(astql::Literal::value));
   size_t first = digits.find_first_not_of('0');
   if (first == std::string::npos) return 0;
   if (digits.size() - first > 10) return positionCap;
   return std::min<uint64_t>(std::stoull(digits.substr(first)), positionCap);
}

}

ClauseConstant classifyClauseConstant(const sqlparser::Node& item) {
   ClauseConstant result;
   bool negative = false, hasSign = false;
   const sqlparser::Node* node = withoutParentheses(&item);
   const sqlparser::Node* start = node;
   // A minus sign folds into the number it stands before, so "-1" is the constant -1 and "- (2)" is -2.
   while (node && node->is(astql::UnaryExpression::kind) && node->variant() == astql::UnaryExpression::Minus) {
      negative = !negative;
      hasSign = true;
      node = withoutParentheses(node->child(astql::UnaryExpression::value));
   }
   if (!node || !node->is(astql::Literal::kind)) return result;
   switch (node->variant()) {
      case astql::Literal::Integer: {
         // Digits beyond a 32-bit integer are read as a decimal number, which is no position.
         uint64_t value = integerLiteralValue(*node);
         if (value > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
            result.kind = ClauseConstant::Kind::NonInteger;
         } else {
            result.kind = ClauseConstant::Kind::Position;
            result.position = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
         }
         break;
      }
      case astql::Literal::Float: result.kind = ClauseConstant::Kind::NonInteger; break;
      case astql::Literal::String:
      case astql::Literal::BitString:
      case astql::Literal::True:
      case astql::Literal::False:
      case astql::Literal::Null:
         // A sign before these is an operator applied to them.
         if (hasSign) return result;
         result.kind = ClauseConstant::Kind::NonInteger;
         break;
      default: return result;
   }
   result.literal = start;
   return result;
}

std::optional<uint64_t> literalPosition(const sqlparser::Node& item) {
   if (!item.is(astql::Literal::kind) || item.variant() != astql::Literal::Integer) return std::nullopt;
   return integerLiteralValue(item);
}

}
