// Small tests on analysed expressions and types that the expression analysers share.
#pragma once

#include "cts/algebra/Const.hpp"
#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/types/ArrayFunctionRules.hpp"
#include "rts/types/Type.hpp"
#include "cts/codegen/types/TypeLogic.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"

#include <sstream>
#include <string>

namespace norda {

// unknown and unknown[]: an untyped parameter or NULL whose type is not fixed yet.
inline bool isUntypedTag(TypeTag tag) { return tag == TypeTag::Unknown || static_cast<uint8_t>(tag) == static_cast<uint8_t>(TypeTag::Unknown) + 1; }
inline bool isUntyped(const algebra::Expression& expression) { return isUntypedTag(expression.getType().getTag()); }

using algebra::isNullConstant;

// Whether folding the constant parts of the expression raises (see the algebra's own).
using algebra::raisesWhereFolded;

// A string constant that analysis may convert to another type: not NULL, character varying of
// any length or text, or character(n) with n other than 1.
inline bool isStringLiteral(const algebra::Expression& expression) {
   if (expression.getKind() != algebra::ExpressionKind::Const || isNullConstant(expression)) return false;
   Type type = expression.getType();
   return type.getTag() == TypeTag::Varchar || (type.getTag() == TypeTag::Char && type.getFirstModifier() != 1);
}

// smallint, integer, bigint, numeric or double precision.
inline bool isNumericalType(Type type) {
   switch (type.getTag()) {
      case TypeTag::SmallInt:
      case TypeTag::Integer:
      case TypeTag::BigInt:
      case TypeTag::Numeric:
      case TypeTag::Double: return true;
      default: return false;
   }
}

// Whether a value of the type may be stored in a column of the other: truth values and numbers convert into
// each other only where the statement says so with a cast, never by an INSERT or UPDATE alone.
inline bool isStorableAs(Type value, Type column) {
   bool fromTruth = value.getTag() == TypeTag::Bool, intoTruth = column.getTag() == TypeTag::Bool;
   return !(fromTruth && isNumericalType(column)) && !(intoTruth && isNumericalType(value));
}

// The most characters a column of the type holds: n of character(n) and character varying(n), 1 of character(1);
// 0 for every other type.
inline uint32_t characterLimit(Type column) {
   switch (column.getTag()) {
      case TypeTag::Char:
      case TypeTag::Varchar: return column.getFirstModifier();
      case TypeTag::Char1: return 1;
      default: return 0;
   }
}

// The type a parameter or an untyped value takes from the column it is stored in: for a character column of
// limited length, or one of arrays of such strings, text of any length, since a bound value that is too long must
// reach the column's length check (22001), which a conversion to the column's type would cut it short of.
inline Type storedValueHint(Type column) {
   return characterLimit(column) != 0 || codegen::arrayrules::hasLimitedStringElements(column) ? Type(TypeTag::Varchar, column.isNullable())
                                                                                              : column;
}

// smallint, integer, bigint, or numeric with scale 0.
inline bool isIntegralType(Type type) {
   switch (type.getTag()) {
      case TypeTag::SmallInt:
      case TypeTag::Integer:
      case TypeTag::BigInt: return true;
      case TypeTag::Numeric: return type.getSecondModifier() == 0;
      default: return false;
   }
}

// Object identifiers compare through their type logic alone: with each other and with integers.
inline bool areComparable(Type left, Type right) {
   auto isObjectId = [](TypeTag tag) { return tag == TypeTag::Oid || (tag >= TypeTag::RegProc && tag <= TypeTag::RegDictionary); };
   if (isObjectId(left.getTag()) || isObjectId(right.getTag()))
      return codegen::TypeLogic::get(left.getTag()).findComparison(right.getTag()) != nullptr;
   return KernelCatalog::hasComparison(left, right);
}

// The type as messages show it: with modifiers and " not null" for a type that is not nullable.
inline std::string formatType(Type type) {
   std::ostringstream out;
   type.format(out, true, true);
   return out.str();
}

}
