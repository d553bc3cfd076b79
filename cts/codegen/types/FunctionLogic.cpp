// Unary, binary and n-ary function implementations over booleans, numbers, strings and dates and timestamps, with their implicit promotions,
// and the common type of two types that lists and conditional expressions are typed as.
#include "cts/codegen/types/FunctionLogic.hpp"
#include "cts/codegen/types/TypeLogic.hpp"

#include "rts/runtime/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/NumericScales.hpp"

#include <algorithm>
#include <cstddef>

namespace norda::codegen {

namespace {

using namespace functionnumbers;

// Integers widen to each other; the wider of two wins.
int integerRank(TypeTag tag) {
   switch (tag) {
      case TypeTag::SmallInt: return 1;
      case TypeTag::Integer: return 2;
      case TypeTag::BigInt: return 3;
      default: return 0;
   }
}

bool isNumber(TypeTag tag) { return integerRank(tag) != 0 || tag == TypeTag::Double; }

// The common type of two numbers under the implicit promotions: the wider integer, or double.
TypeTag commonNumber(TypeTag a, TypeTag b) {
   if (a == TypeTag::Double || b == TypeTag::Double) return TypeTag::Double;
   return integerRank(a) >= integerRank(b) ? a : b;
}

Type parameter(TypeTag tag, Type argument) { return Type(tag, argument.isNullable()); }

bool isNumeric(TypeTag tag) { return tag == TypeTag::Numeric; }

// An integer as the numeric that holds every value of its type.
Type integerAsNumeric(Type integer) {
   uint32_t digits = integer.getTag() == TypeTag::SmallInt ? 5 : integer.getTag() == TypeTag::Integer ? 10 : 18;
   return Type(TypeTag::Numeric, integer.isNullable(), digits, 0);
}

// The digits before the point of a numeric type.
uint32_t numericIntegerDigits(Type type) { return type.getFirstModifier() - type.getSecondModifier(); }

// The type of a sum, difference, quotient, remainder or power of two numerics: the larger scale, room for
// the larger integer part, at most 18 digits.
Type numericSumType(Type a, Type b) {
   uint32_t scale = numericscales::sumScale(a.getSecondModifier(), b.getSecondModifier());
   uint32_t digits = std::max(numericIntegerDigits(a), numericIntegerDigits(b));
   return Type(TypeTag::Numeric, a.isNullable() || b.isNullable(), std::min<uint32_t>(digits + scale, 18), static_cast<uint16_t>(scale));
}

// The type of a product of two numerics: the exact scale of the product, but no more than the larger
// scale or 8, whichever is more.
Type numericProductType(Type a, Type b) {
   uint32_t scale = numericscales::productScale(a.getSecondModifier(), b.getSecondModifier());
   uint32_t digits = std::max(numericIntegerDigits(a), numericIntegerDigits(b));
   return Type(TypeTag::Numeric, a.isNullable() || b.isNullable(), std::min<uint32_t>(digits + scale, 18), static_cast<uint16_t>(scale));
}

// The parameters of an arithmetic function with a numeric operand: a double makes both double; an
// integer beside a numeric becomes bigint where the numeric function takes one (the right operand of
// mul, div, idiv and mod) and else the numeric that holds it.
bool matchNumericArithmetic(uint32_t functionId, Type left, Type right, Type& leftParameter, Type& rightParameter) {
   TypeTag l = left.getTag(), r = right.getTag();
   if (!(isNumeric(l) || isNumeric(r))) return false;
   if (!(isNumeric(l) || isNumber(l)) || !(isNumeric(r) || isNumber(r))) return false;
   if (l == TypeTag::Double || r == TypeTag::Double) {
      if (functionId != Add && functionId != Sub && functionId != Mul && functionId != Div) return false;
      leftParameter = parameter(TypeTag::Double, left);
      rightParameter = parameter(TypeTag::Double, right);
      return true;
   }
   leftParameter = isNumeric(l) ? left : integerAsNumeric(left);
   bool bigIntRight = isNumeric(l) && integerRank(r) && (functionId == Mul || functionId == Div || functionId == IDiv || functionId == Mod);
   rightParameter = isNumeric(r) ? right : bigIntRight ? parameter(TypeTag::BigInt, right) : integerAsNumeric(right);
   return true;
}

constexpr UnaryFunctionLogic unaryLogic[] = {{Abs, ResultSpread::FollowsFirst}, {Neg, ResultSpread::FollowsFirst}, {Ceil, ResultSpread::FollowsFirst},
                                             {Floor, ResultSpread::FollowsFirst}, {Sign, ResultSpread::Unestimated}, {ExtractYear, ResultSpread::Unestimated}, {FalseOrNull, ResultSpread::TruthValue}, {IsNotNull, ResultSpread::TruthValue},
                                             {IsNull, ResultSpread::TruthValue}, {Not, ResultSpread::Negation},         {TrueOrNull, ResultSpread::TruthValue}, {ToLower, ResultSpread::FollowsFirst},
                                             {ToUpper, ResultSpread::FollowsFirst}};

constexpr BinaryFunctionLogic binaryLogic[] = {
   {Add, ResultSpread::FollowsVaryingArgument},  {Div, ResultSpread::FollowsVaryingArgument},  {Int4Larger, ResultSpread::FollowsVaryingArgument},
   {Int4Smaller, ResultSpread::FollowsVaryingArgument}, {Int8Larger, ResultSpread::FollowsVaryingArgument}, {Int8Smaller, ResultSpread::FollowsVaryingArgument},
   {Mod, ResultSpread::FollowsVaryingArgument},  {Mul, ResultSpread::FollowsVaryingArgument},  {Sub, ResultSpread::FollowsVaryingArgument},
   {Trunc, ResultSpread::FollowsFirst},          {Round, ResultSpread::FollowsFirst},          {IDiv, ResultSpread::FollowsVaryingArgument},
   {Power, ResultSpread::FollowsVaryingArgument}};

template <typename Logic, std::size_t N>
const Logic* logicOf(const Logic (&table)[N], uint32_t functionId) {
   for (const Logic& logic : table)
      if (logic.functionId == functionId) return &logic;
   return nullptr;
}

// The parameter types of the direct argument order; false when the function does not take them.
bool matchBinary(uint32_t functionId, Type left, Type right, Type& leftParameter, Type& rightParameter) {
   TypeTag l = left.getTag(), r = right.getTag();
   if (functionId == Add || functionId == Sub || functionId == Mul || functionId == Div || functionId == Mod || functionId == IDiv ||
       functionId == Power)
      if (matchNumericArithmetic(functionId, left, right, leftParameter, rightParameter)) return true;
   switch (functionId) {
      case Add:
      case Sub:
      case Mul:
      case Div: {
         if (!isNumber(l) || !isNumber(r)) return false;
         TypeTag common = commonNumber(l, r);
         leftParameter = parameter(common, left);
         rightParameter = parameter(common, right);
         return true;
      }
      case Mod: {
         if (!integerRank(l) || !integerRank(r)) return false;
         TypeTag common = commonNumber(l, r);
         leftParameter = parameter(common, left);
         rightParameter = parameter(common, right);
         return true;
      }
      case Int4Larger:
      case Int4Smaller:
         if (integerRank(l) == 0 || integerRank(l) > 2 || integerRank(r) == 0 || integerRank(r) > 2) return false;
         leftParameter = parameter(TypeTag::Integer, left);
         rightParameter = parameter(TypeTag::Integer, right);
         return true;
      case Int8Larger:
      case Int8Smaller:
         if (!integerRank(l) || !integerRank(r)) return false;
         leftParameter = parameter(TypeTag::BigInt, left);
         rightParameter = parameter(TypeTag::BigInt, right);
         return true;
      case Round:
         if (!isNumeric(l) || integerRank(r) == 0 || integerRank(r) > 2) return false;
         leftParameter = left;
         rightParameter = parameter(TypeTag::Integer, right);
         return true;
      case Trunc:
         if (!(isNumber(l) || isNumeric(l)) || integerRank(r) == 0 || integerRank(r) > 2) return false;
         leftParameter = parameter(l, left);
         rightParameter = parameter(TypeTag::Integer, right);
         return true;
      default: return false;
   }
}

bool isCommutative(uint32_t functionId) { return functionId == Add || functionId == Mul; }


bool isString(TypeTag tag) { return tag == TypeTag::Char || tag == TypeTag::Varchar || tag == TypeTag::Clob; }

// Connectives take any number of truth values as they are.
bool acceptsTruthValues(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost) {
   if (!std::all_of(arguments.begin(), arguments.end(), [](Type t) { return t.getTag() == TypeTag::Bool; })) return false;
   parameters.assign(arguments.begin(), arguments.end());
   cost = 0;
   return true;
}

// The substring tests compare two strings.
bool acceptsTwoStrings(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost) {
   if (arguments.size() != 2 || !isString(arguments[0].getTag()) || !isString(arguments[1].getTag())) return false;
   parameters.assign(arguments.begin(), arguments.end());
   cost = 0;
   return true;
}

// A value and two bounds of one type.
bool acceptsSameTypeBounds(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost) {
   if (arguments.size() != 3 || arguments[1].getTag() != arguments[0].getTag() || arguments[2].getTag() != arguments[0].getTag()) return false;
   parameters.assign(arguments.begin(), arguments.end());
   cost = 0;
   return true;
}

// A value and two bounds that are all numbers or all strings, compared as their common type: double
// when one is, else numeric when one is, else the widest integer; strings as they are. Each argument
// that converts costs one.
bool acceptsComparableBounds(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost) {
   if (arguments.size() != 3) return false;
   if (std::all_of(arguments.begin(), arguments.end(), [](Type t) { return isString(t.getTag()); })) {
      parameters.assign(arguments.begin(), arguments.end());
      cost = 0;
      return true;
   }
   auto isNumeric = [](Type t) { return t.getTag() == TypeTag::Numeric; };
   if (!std::all_of(arguments.begin(), arguments.end(), [&](Type t) { return isNumber(t.getTag()) || isNumeric(t); })) return false;
   Type common = arguments[0];
   for (Type t : arguments) {
      if (common.getTag() == TypeTag::Double || t.getTag() == TypeTag::Double)
         common = Type(TypeTag::Double, false);
      else if (isNumeric(common) || isNumeric(t))
         common = isNumeric(common) ? common : t;
      else
         common = Type(commonNumber(common.getTag(), t.getTag()), false);
   }
   parameters.clear();
   cost = 0;
   for (Type t : arguments) {
      parameters.push_back(common.withNullable(t.isNullable()));
      if (t.getTag() != common.getTag()) ++cost;
   }
   return true;
}

// Two or more strings as they are: nested calls of an associative function flatten into one.
bool acceptsStrings(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost) {
   if (arguments.size() < 2 || !std::all_of(arguments.begin(), arguments.end(), [](Type t) { return isString(t.getTag()); })) return false;
   parameters.assign(arguments.begin(), arguments.end());
   cost = 0;
   return true;
}

// Unbounded text, NULL when a part may be.
Type concatenatedText(std::span<const Type> parameters) {
   return Type(TypeTag::Varchar, std::any_of(parameters.begin(), parameters.end(), [](Type t) { return t.isNullable(); }));
}

constexpr NaryFunctionLogic naryLogic[] = {{And, acceptsTruthValues},
                                           {Or, acceptsTruthValues},
                                           {Between, acceptsSameTypeBounds},
                                           {Between, acceptsComparableBounds},
                                           {BetweenSymmetric, acceptsSameTypeBounds},
                                           {BetweenSymmetric, acceptsComparableBounds},
                                           {Concat, acceptsStrings, concatenatedText},
                                           {Contains, acceptsTwoStrings},
                                           {EndsWith, acceptsTwoStrings},
                                           {StartsWith, acceptsTwoStrings}};


// The common type of two types.

// Decimal digits before the point; 0 for types that are no exact number.
uint32_t integerDigits(Type type) {
   switch (type.getTag()) {
      case TypeTag::SmallInt: return 5;
      case TypeTag::Integer: return 10;
      case TypeTag::BigInt: return 19;
      case TypeTag::Numeric: return type.getFirstModifier() - type.getSecondModifier();
      default: return 0;
   }
}

constexpr uint32_t maxNumericPrecision = 18;

// numeric with room for both: the larger integer part and the larger scale, within the precision limit.
Type commonNumeric(Type a, Type b) {
   uint32_t scale = std::max<uint32_t>(a.getTag() == TypeTag::Numeric ? a.getSecondModifier() : 0,
      b.getTag() == TypeTag::Numeric ? b.getSecondModifier() : 0);
   uint32_t digits = std::max(integerDigits(a), integerDigits(b));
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
            uint32_t length = a.getFirstModifier() && b.getFirstModifier() ? std::max(a.getFirstModifier(), b.getFirstModifier()) : 0;
            common = Type(x, false, length);
            return true;
         }
         default:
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
      uint32_t l = stringLength(a), r = stringLength(b);
      common = Type(TypeTag::Varchar, false, l && r ? std::max(l, r) : 0);
      return true;
   }
   if ((x == TypeTag::Date && y == TypeTag::Timestamp) || (x == TypeTag::Timestamp && y == TypeTag::Date))
      return common = Type(TypeTag::Timestamp, false), true;
   return false;
}

}

Type UnaryFunctionLogic::getResultType(Type argument) const {
   switch (functionId) {
      case IsNull:
      case IsNotNull: return Type(TypeTag::Bool, false);
      // NULL exactly when the operand is.
      case TrueOrNull:
      case FalseOrNull: return Type(TypeTag::Bool, argument.isNullable());
      case ExtractYear: return Type(TypeTag::Integer, argument.isNullable());
      // The sign of a numeric is a whole number.
      case Sign: return Type(TypeTag::Numeric, argument.isNullable(), argument.getFirstModifier(), 0);
      default: return argument;
   }
}

Type NaryFunctionLogic::getResultType(std::span<const Type> parameters) const {
   if (resultType) return resultType(parameters);
   return Type(TypeTag::Bool, std::any_of(parameters.begin(), parameters.end(), [](Type t) { return t.isNullable(); }));
}

Type BinaryFunctionLogic::getResultType(Type left, Type right) const {
   bool nullable = left.isNullable() || right.isNullable();
   if (left.getTag() == TypeTag::Numeric) {
      switch (functionId) {
         case IDiv: return Type(TypeTag::BigInt, nullable);
         case Add:
         case Sub:
         case Div:
         case Mod:
         case Power:
            if (right.getTag() == TypeTag::Numeric) return numericSumType(left, right);
            break;
         case Mul:
            if (right.getTag() == TypeTag::Numeric) return numericProductType(left, right);
            break;
         default: break;
      }
   }
   return left.withNullable(nullable);
}

const UnaryFunctionLogic* findUnaryFunction(uint32_t functionId, Type operand, Type& argument) {
   const UnaryFunctionLogic* logic = logicOf(unaryLogic, functionId);
   if (!logic) return nullptr;
   TypeTag tag = operand.getTag();
   switch (functionId) {
      case IsNull:
      case IsNotNull:
      case TrueOrNull:
      case FalseOrNull: argument = operand; return logic;
      case Abs:
      case Neg:
         if (isNumeric(tag)) {
            argument = operand;
            return logic;
         }
         if (!isNumber(tag)) return nullptr;
         argument = Type(tag, operand.isNullable());
         return logic;
      case Ceil:
      case Floor:
      case Sign:
         if (!isNumeric(tag)) return nullptr;
         argument = operand;
         return logic;
      case ExtractYear:
         if (tag != TypeTag::Date && tag != TypeTag::Timestamp && tag != TypeTag::TimestampTZ) return nullptr;
         argument = operand;
         return logic;
      case ToLower:
      case ToUpper:
         if (!isString(tag)) return nullptr;
         argument = operand;
         return logic;
      default:
         if (tag != TypeTag::Bool) return nullptr;
         argument = operand;
         return logic;
   }
}

const BinaryFunctionLogic* findBinaryFunction(uint32_t functionId, Type left, Type right, Type& leftParameter, Type& rightParameter, bool& swapped) {
   const BinaryFunctionLogic* logic = logicOf(binaryLogic, functionId);
   if (!logic) return nullptr;
   swapped = false;
   if (matchBinary(functionId, left, right, leftParameter, rightParameter)) return logic;
   if (isCommutative(functionId) && matchBinary(functionId, right, left, rightParameter, leftParameter)) {
      swapped = true;
      return logic;
   }
   return nullptr;
}

const NaryFunctionLogic* findNaryFunction(uint32_t functionId, std::span<const Type> arguments, std::vector<Type>& parameters) {
   const NaryFunctionLogic* best = nullptr;
   unsigned bestCost = 0;
   std::vector<Type> candidate;
   for (const NaryFunctionLogic& logic : naryLogic) {
      unsigned cost = 0;
      if (logic.functionId != functionId || !logic.accepts(arguments, candidate, cost)) continue;
      if (best && cost >= bestCost) continue;
      best = &logic;
      bestCost = cost;
      parameters = candidate;
   }
   return best;
}

bool TypeLogic::findCommonType(Type a, Type b, Type& common) {
   Type result;
   if (!commonOfTags(a, b, result)) return false;
   common = result.withNullable(a.isNullable() || b.isNullable());
   return true;
}

}
