// The common type of two types: what a list of values of both types, or the branches of a
// conditional expression, is typed as.
#include "cts/codegen/types/TypeLogic.hpp"

#include <algorithm>

namespace norda::codegen {

namespace {

// Decimal digits before the point; 0 for types that are no exact number.
uint32_t integerDigits(Type type) {
   // The integer entries are the digit counts of the largest values, such as 32767 with 5 digits.
   // For numeric the scale is taken off the precision, so numeric(10,2) has 8.
   switch (type.getTag()) {
      case TypeTag::SmallInt: return 5;
      case TypeTag::Integer: return 10;
      case TypeTag::BigInt: return 19;
      case TypeTag::Numeric: return type.getFirstModifier() - type.getSecondModifier();
      default: return 0;
   }
}

// The order in which integers widen. 0 stands for every tag that is no integer, so callers also
// use the rank as a test.
int integerRank(TypeTag tag) {
   switch (tag) {
      case TypeTag::SmallInt: return 1;
      case TypeTag::Integer: return 2;
      case TypeTag::BigInt: return 3;
      default: return 0;
   }
}

constexpr uint32_t maxNumericPrecision = 18;

// numeric with room for both: the larger integer part and the larger scale, within the precision limit.
Type commonNumeric(Type a, Type b) {
   // Only numeric contributes a scale, because an integer's modifiers say nothing about decimals.
   uint32_t scale = std::max<uint32_t>(a.getTag() == TypeTag::Numeric ? a.getSecondModifier() : 0,
      b.getTag() == TypeTag::Numeric ? b.getSecondModifier() : 0);
   uint32_t digits = std::max(integerDigits(a), integerDigits(b));
   // numeric(10,2) and numeric(8,4) need 8 digits before the point and 4 after it, which gives
   // numeric(12,4). When the limit cuts in, the integer part gives way and the scale stays:
   // integer with numeric(18,10) would need 20 digits and becomes numeric(18,10).
   uint32_t precision = std::min(maxNumericPrecision, digits + scale);
   scale = std::min(scale, precision);
   return Type(TypeTag::Numeric, false, precision, static_cast<uint16_t>(scale));
}

bool isStringTag(TypeTag tag) { return tag == TypeTag::Char || tag == TypeTag::Varchar || tag == TypeTag::Clob || tag == TypeTag::Char1; }

// The length a string type bounds its values to; 0 for unbounded.
uint32_t stringLength(Type type) {
   switch (type.getTag()) {
      case TypeTag::Char1: return 1;
      case TypeTag::Clob: return 0;
      default: return type.getFirstModifier();
   }
}

bool commonOfTags(Type a, Type b, Type& common) {
   TypeTag x = a.getTag(), y = b.getTag();
   if (x == y) {
      switch (x) {
         case TypeTag::Numeric: common = commonNumeric(a, b); return true;
         case TypeTag::Char: common = Type(x, false, std::max(a.getFirstModifier(), b.getFirstModifier())); return true;
         case TypeTag::Varchar: {
            // 0 means unbounded, so a plain maximum would be wrong: varchar with varchar(10) must
            // stay unbounded, not become varchar(10).
            uint32_t length = a.getFirstModifier() && b.getFirstModifier() ? std::max(a.getFirstModifier(), b.getFirstModifier()) : 0;
            common = Type(x, false, length);
            return true;
         }
         default:
            // Other types have no rule for merging modifiers, so these must be equal. The
            // nullability copied from a does not matter, since findCommonType sets it afterwards.
            if (a.getFirstModifier() != b.getFirstModifier() || a.getSecondModifier() != b.getSecondModifier()) return false;
            common = a;
            return true;
      }
   }
   if (x == TypeTag::Double && (integerRank(y) || y == TypeTag::Numeric)) return common = Type(TypeTag::Double, false), true;
   if (y == TypeTag::Double && (integerRank(x) || x == TypeTag::Numeric)) return common = Type(TypeTag::Double, false), true;
   if (integerRank(x) && integerRank(y)) return common = Type(integerRank(x) > integerRank(y) ? x : y, false), true;
   if ((x == TypeTag::Numeric && integerRank(y)) || (y == TypeTag::Numeric && integerRank(x))) return common = commonNumeric(a, b), true;
   if (isStringTag(x) && isStringTag(y)) {
      if (x == TypeTag::Clob || y == TypeTag::Clob) return common = Type(TypeTag::Clob, false), true;
      // Strings of different kinds meet in varchar: char(5) with varchar(10) gives varchar(10).
      // One unbounded side makes the result unbounded.
      uint32_t l = stringLength(a), r = stringLength(b);
      common = Type(TypeTag::Varchar, false, l && r ? std::max(l, r) : 0);
      return true;
   }
   if ((x == TypeTag::Date && y == TypeTag::Timestamp) || (x == TypeTag::Timestamp && y == TypeTag::Date))
      return common = Type(TypeTag::Timestamp, false), true;
   return false;
}

}

bool TypeLogic::findCommonType(Type a, Type b, Type& common) {
   Type result;
   // The result is built in a local, so common keeps its old value when there is no common type.
   if (!commonOfTags(a, b, result)) return false;
   common = result.withNullable(a.isNullable() || b.isNullable());
   return true;
}

}
