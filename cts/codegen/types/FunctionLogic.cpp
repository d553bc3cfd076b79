// Unary, binary and n-ary function implementations over booleans, numbers, strings and dates and timestamps, with their implicit promotions,
// and the common type of two types that lists and conditional expressions are typed as.
#include "cts/codegen/types/FunctionLogic.hpp"

#include "cts/codegen/types/ArrayFunctionRules.hpp"
#include "cts/codegen/types/DateTimeArithmeticLogic.hpp"
#include "cts/codegen/types/TypeLogic.hpp"

#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/numeric/NumericScales.hpp"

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

// An integer as the numeric of its digits; a numeric as it is.
Type asNumeric(Type type) {
   if (type.getTag() == TypeTag::Numeric) return type;
   return Type(TypeTag::Numeric, type.isNullable(), std::min(maxNumericPrecision, integerDigits(type)), 0);
}

bool isStringTag(TypeTag tag) { return tag == TypeTag::Char || tag == TypeTag::Varchar || tag == TypeTag::Clob || tag == TypeTag::Char1; }

// oid and the reg types, which name objects by the same identifiers.
bool isOidTag(TypeTag tag) {
   const auto value = static_cast<uint8_t>(tag);
   return value >= static_cast<uint8_t>(TypeTag::Oid) && value <= static_cast<uint8_t>(TypeTag::RegDictionary) && value % 2 == 0;
}

bool isTemporal(TypeTag tag) { return tag == TypeTag::Date || tag == TypeTag::Timestamp || tag == TypeTag::TimestampTZ; }

// The parameter type an argument of the class converts to; false when the class does not take it.
bool convertArgument(ArgumentClass takes, Type argument, Type& converted) {
   TypeTag tag = argument.getTag();
   switch (takes) {
      case ArgumentClass::Any: converted = argument; return true;
      case ArgumentClass::Bool:
         if (tag != TypeTag::Bool) return false;
         converted = argument;
         return true;
      case ArgumentClass::Number:
         if (!isNumber(tag) && tag != TypeTag::Numeric) return false;
         converted = argument;
         return true;
      case ArgumentClass::NumberOrInterval:
         if (!isNumber(tag) && tag != TypeTag::Numeric && tag != TypeTag::Interval) return false;
         converted = argument;
         return true;
      case ArgumentClass::RoundedNumberOrInterval:
         if (tag == TypeTag::Interval) return converted = argument, true;
         [[fallthrough]];
      case ArgumentClass::RoundedNumber:
         if (integerRank(tag)) return converted = parameter(TypeTag::Double, argument), true;
         if (tag != TypeTag::Double && tag != TypeTag::Numeric) return false;
         converted = argument;
         return true;
      case ArgumentClass::Float:
         if (!isNumber(tag) && tag != TypeTag::Numeric) return false;
         converted = parameter(TypeTag::Double, argument);
         return true;
      case ArgumentClass::String:
         if (!isStringTag(tag)) return false;
         converted = argument;
         return true;
      case ArgumentClass::Integer:
         if (integerRank(tag) == 0 || integerRank(tag) > 2) return false;
         converted = parameter(TypeTag::Integer, argument);
         return true;
      case ArgumentClass::ExactInteger:
         if (!integerRank(tag)) return false;
         converted = argument;
         return true;
      case ArgumentClass::AnyInteger:
         if (!integerRank(tag)) return false;
         converted = parameter(tag == TypeTag::BigInt ? TypeTag::BigInt : TypeTag::Integer, argument);
         return true;
      case ArgumentClass::Temporal:
         if (!isTemporal(tag)) return false;
         converted = argument;
         return true;
      // A time of day is taken as the interval since midnight, which truncates as the time would.
      case ArgumentClass::TemporalOrInterval:
         if (tag == TypeTag::Time) {
            converted = parameter(TypeTag::Interval, argument);
            return true;
         }
         if (!isTemporal(tag) && tag != TypeTag::Interval) return false;
         converted = argument;
         return true;
      case ArgumentClass::TemporalTimeOrInterval:
         if (!isTemporal(tag) && tag != TypeTag::Time && tag != TypeTag::Interval) return false;
         converted = argument;
         return true;
      case ArgumentClass::Interval:
         if (tag != TypeTag::Interval) return false;
         converted = argument;
         return true;
      case ArgumentClass::Oid:
         if (!isOidTag(tag) && !integerRank(tag)) return false;
         converted = parameter(TypeTag::Oid, argument);
         return true;
      case ArgumentClass::Bytea:
         if (tag != TypeTag::Bytea) return false;
         converted = argument;
         return true;
      case ArgumentClass::JSON:
         if (tag != TypeTag::JSON) return false;
         converted = argument;
         return true;
      case ArgumentClass::Geography:
         if (tag != TypeTag::Geography) return false;
         converted = argument;
         return true;
      case ArgumentClass::Text:
         if (!isStringTag(tag)) return false;
         converted = parameter(TypeTag::Varchar, argument);
         return true;
      case ArgumentClass::Timestamp:
         if (!isTemporal(tag)) return false;
         converted = parameter(TypeTag::Timestamp, argument);
         return true;
   }
   return false;
}

// The result type of the class for the parameter types, NULL when one of them may be.
Type resultOf(ResultClass gives, std::span<const Type> parameters) {
   bool nullable = std::any_of(parameters.begin(), parameters.end(), [](Type t) { return t.isNullable(); });
   switch (gives) {
      case ResultClass::Same: return parameters.front().withNullable(nullable);
      case ResultClass::Bool: return Type(TypeTag::Bool, nullable);
      case ResultClass::NotNullBool: return Type(TypeTag::Bool, false);
      case ResultClass::Integer: return Type(TypeTag::Integer, nullable);
      case ResultClass::Double: return Type(TypeTag::Double, nullable);
      case ResultClass::NullableDouble: return Type(TypeTag::Double, true);
      case ResultClass::Text: return Type(TypeTag::Varchar, nullable);
      case ResultClass::NullableText: return Type(TypeTag::Varchar, true);
      case ResultClass::NullableInteger: return Type(TypeTag::Integer, true);
      case ResultClass::NullableDate: return Type(TypeTag::Date, true);
      case ResultClass::NullableTimestamp: return Type(TypeTag::Timestamp, true);
      case ResultClass::TimestampTZ: return Type(TypeTag::TimestampTZ, nullable);
      case ResultClass::Interval: return Type(TypeTag::Interval, nullable);
      case ResultClass::Bytea: return Type(TypeTag::Bytea, nullable);
      case ResultClass::NullableJSON: return Type(TypeTag::JSON, true);
      case ResultClass::NullableGeography: return Type(TypeTag::Geography, true);
   }
   return Type();
}

using A = ArgumentClass;
using R = ResultClass;
using S = ResultSpread;

constexpr UnaryFunctionLogic unaryLogic[] = {
   {Abs, S::FollowsFirst, A::NumberOrInterval, R::Same},
   {Neg, S::FollowsFirst, A::NumberOrInterval, R::Same},
   {Sign, S::Unestimated, A::RoundedNumberOrInterval, R::Same},
   {BitNot, S::FollowsFirst, A::ExactInteger, R::Same},
   {Factorial, S::FollowsFirst, A::AnyInteger, R::Same},
   {Ceil, S::Unestimated, A::RoundedNumber, R::Same},
   {Floor, S::Unestimated, A::RoundedNumber, R::Same},
   {Acos, S::FollowsFirst, A::Float, R::Double},
   {Asin, S::FollowsFirst, A::Float, R::Double},
   {Atan, S::FollowsFirst, A::Float, R::Double},
   {Cbrt, S::FollowsFirst, A::Float, R::Double},
   {Cos, S::Unestimated, A::Float, R::Double},
   {Cot, S::Unestimated, A::Float, R::Double},
   {Exp, S::FollowsFirst, A::RoundedNumber, R::Same},
   {Ln, S::FollowsFirst, A::RoundedNumber, R::Same},
   {Sin, S::Unestimated, A::Float, R::Double},
   {Sqrt, S::FollowsFirst, A::RoundedNumber, R::Same},
   {Tan, S::Unestimated, A::Float, R::Double},
   {KvAcos, S::FollowsFirst, A::Float, R::NullableDouble},
   {KvAsin, S::FollowsFirst, A::Float, R::NullableDouble},
   {KvCot, S::Unestimated, A::Float, R::NullableDouble},
   {KvLn, S::FollowsFirst, A::Float, R::NullableDouble},
   {KvSqrt, S::FollowsFirst, A::Float, R::NullableDouble},
   {EpochToTimestamp, S::FollowsFirst, A::Float, R::TimestampTZ},
   {ExtractYear, S::Unestimated, A::Any, R::Integer},
   {ExtractCentury, S::Unestimated, A::Any, R::Integer},
   {ExtractDay, S::Unestimated, A::Any, R::Integer},
   {ExtractDecade, S::Unestimated, A::Any, R::Integer},
   {ExtractDow, S::Unestimated, A::Any, R::Integer},
   {ExtractDoy, S::Unestimated, A::Any, R::Integer},
   {ExtractHour, S::Unestimated, A::Any, R::Integer},
   {ExtractIsoDow, S::Unestimated, A::Any, R::Integer},
   {ExtractIsoYear, S::Unestimated, A::Any, R::Integer},
   {ExtractMicroseconds, S::Unestimated, A::Any, R::Integer},
   {ExtractMillennium, S::Unestimated, A::Any, R::Integer},
   {ExtractMinute, S::Unestimated, A::Any, R::Integer},
   {ExtractMonth, S::Unestimated, A::Any, R::Integer},
   {ExtractQuarter, S::Unestimated, A::Any, R::Integer},
   {ExtractTimezone, S::Unestimated, A::Any, R::Integer},
   {ExtractTimezoneHour, S::Unestimated, A::Any, R::Integer},
   {ExtractTimezoneMinute, S::Unestimated, A::Any, R::Integer},
   {ExtractWeek, S::Unestimated, A::Any, R::Integer},
   {ExtractEpoch, S::Unestimated, A::Any, R::Double},
   {ExtractMilliseconds, S::Unestimated, A::Any, R::Double},
   {ExtractSecond, S::Unestimated, A::Any, R::Double},
   {FalseOrNull, S::TruthValue, A::Any, R::Bool},
   {TrueOrNull, S::TruthValue, A::Any, R::Bool},
   {IsNotNull, S::TruthValue, A::Any, R::NotNullBool},
   {IsNull, S::TruthValue, A::Any, R::NotNullBool},
   {Not, S::Negation, A::Bool, R::Same},
   {ToLower, S::FollowsFirst, A::String, R::Text},
   {ToUpper, S::FollowsFirst, A::String, R::Text},
   {Initcap, S::FollowsFirst, A::String, R::Text},
   {Reverse, S::FollowsFirst, A::String, R::Text},
   {Md5, S::FollowsFirst, A::String, R::Text},
   {QuoteIdent, S::FollowsFirst, A::String, R::Text},
   {QuoteLiteral, S::FollowsFirst, A::String, R::Text},
   {CurrentSetting, S::FollowsFirst, A::String, R::Text},
   {Length, S::Unestimated, A::String, R::Integer},
   {OctetLength, S::Unestimated, A::String, R::Integer},
   {BitLength, S::Unestimated, A::String, R::Integer},
   {Ascii, S::Unestimated, A::String, R::Integer},
   {KvAscii, S::Unestimated, A::String, R::NullableInteger},
   {KvDate, S::Unestimated, A::String, R::NullableDate},
   {KvDateTime, S::Unestimated, A::String, R::NullableTimestamp},
   {KvDumpSQLAst, S::Unestimated, A::String, R::NullableJSON},
   {IsDate, S::TruthValue, A::String, R::NotNullBool},
   {Chr, S::FollowsFirst, A::Integer, R::Text},
   {KvChr, S::FollowsFirst, A::Integer, R::NullableText},
   // A negative count gives NULL.
   {Space, S::FollowsFirst, A::Integer, R::NullableText},
   {ToHex, S::FollowsFirst, A::AnyInteger, R::Text},
   {JustifyDays, S::FollowsFirst, A::Interval, R::Same},
   {JustifyHours, S::FollowsFirst, A::Interval, R::Same},
   {JustifyInterval, S::FollowsFirst, A::Interval, R::Same},
   {PgFunctionIsVisible, S::TruthValue, A::Oid, R::Bool},
   {PgTableIsVisible, S::TruthValue, A::Oid, R::Bool},
   {PgGetUserById, S::FollowsFirst, A::Oid, R::Text},
   // The byte-string forms of the string functions, tried after those.
   {Length, S::Unestimated, A::Bytea, R::Integer},
   {OctetLength, S::Unestimated, A::Bytea, R::Integer},
   {BitLength, S::Unestimated, A::Bytea, R::Integer},
   {Md5, S::FollowsFirst, A::Bytea, R::Text},
   {GeoAutoVertexOrder, S::FollowsFirst, A::Geography, R::NullableGeography},
   {GeoInvertVertexOrder, S::FollowsFirst, A::Geography, R::NullableGeography}};

// Functions with rules of their own (matchBinary) leave their classes at their defaults.
constexpr BinaryFunctionLogic binaryLogic[] = {
   {Add, S::FollowsVaryingArgument},
   {Div, S::FollowsVaryingArgument},
   {Int4Larger, S::FollowsVaryingArgument},
   {Int4Smaller, S::FollowsVaryingArgument},
   {Int8Larger, S::FollowsVaryingArgument},
   {Int8Smaller, S::FollowsVaryingArgument},
   {Mod, S::FollowsVaryingArgument},
   {Mul, S::FollowsVaryingArgument},
   {Sub, S::FollowsVaryingArgument},
   {Trunc, S::FollowsFirst},
   {Round, S::FollowsFirst},
   {KvRound, S::FollowsFirst},
   {IntegerDiv, S::FollowsVaryingArgument},
   {BitAnd, S::FollowsVaryingArgument},
   {BitOr, S::FollowsVaryingArgument},
   {BitXor, S::FollowsVaryingArgument},
   {ShiftLeft, S::FollowsFirst},
   {ShiftRight, S::FollowsFirst},
   {Power, S::FollowsVaryingArgument, A::Float, A::Float, R::Double},
   {KvPower, S::FollowsVaryingArgument, A::Float, A::Float, R::NullableDouble},
   {Atan2, S::FollowsVaryingArgument, A::Float, A::Float, R::Double},
   {Log, S::FollowsVaryingArgument, A::Float, A::Float, R::Double},
   {KvLog, S::FollowsVaryingArgument, A::Float, A::Float, R::NullableDouble},
   {Left, S::FollowsFirst, A::String, A::Integer, R::Text},
   {Right, S::FollowsFirst, A::String, A::Integer, R::Text},
   {KvLeft, S::FollowsFirst, A::String, A::Integer, R::NullableText},
   {KvRight, S::FollowsFirst, A::String, A::Integer, R::NullableText},
   {Repeat, S::FollowsFirst, A::String, A::Integer, R::Text},
   {TrimBoth, S::FollowsFirst, A::String, A::String, R::Text},
   {TrimLeading, S::FollowsFirst, A::String, A::String, R::Text},
   {TrimTrailing, S::FollowsFirst, A::String, A::String, R::Text},
   {RegexFind, S::TruthValue, A::String, A::String, R::Bool},
   {RegexFindInsensitive, S::TruthValue, A::String, A::String, R::Bool},
   {KvRegexpMatch, S::TruthValue, A::String, A::String, R::Bool},
   {FormatType, S::Unestimated, A::Oid, A::Integer, R::Text},
   {ColDescription, S::SingleValue, A::Oid, A::Integer, R::NullableText},
   {ObjDescription, S::SingleValue, A::Oid, A::Text, R::NullableText},
   {ShObjDescription, S::SingleValue, A::Oid, A::Text, R::NullableText},
   // The text of a date/time value under an empty pattern is NULL; a number's is empty.
   {ToChar, S::FollowsFirst, A::TemporalTimeOrInterval, A::String, R::NullableText},
   {ToChar, S::FollowsFirst, A::Any, A::String, R::Text},
   {ToTimestamp, S::FollowsFirst, A::String, A::String, R::TimestampTZ},
   {Age, S::FollowsVaryingArgument, A::Temporal, A::Temporal, R::Interval},
   // The unit is read as text, from a character(1) too.
   {DatePart, S::Unestimated, A::TemporalTimeOrInterval, A::Text, R::Double},
   {DateTrunc, S::Unestimated, A::TemporalOrInterval, A::Text, R::Same},
   // The byte-string form of the string function, tried after that.
   {TrimBoth, S::FollowsFirst, A::Bytea, A::Bytea, R::Same},
   // A json document's member by name or element by index, as json or as text.
   {Traverse, S::Unestimated, A::JSON, A::Text, R::NullableJSON},
   {Traverse, S::Unestimated, A::JSON, A::Integer, R::NullableJSON},
   {TraverseDeref, S::Unestimated, A::JSON, A::Text, R::NullableText},
   {TraverseDeref, S::Unestimated, A::JSON, A::Integer, R::NullableText}};

template <typename Logic, std::size_t N>
const Logic* logicOf(const Logic (&table)[N], uint32_t functionId) {
   for (const Logic& logic : table)
      if (logic.functionId == functionId) return &logic;
   return nullptr;
}

// The parameter types of the direct argument order; false when the function does not take them.
bool matchBinary(uint32_t functionId, Type left, Type right, Type& leftParameter, Type& rightParameter) {
   if (matchDateTimeArithmetic(functionId, left, right, leftParameter, rightParameter)) return true;
   TypeTag l = left.getTag(), r = right.getTag();
   switch (functionId) {
      case Add:
      case Sub:
      case Mul:
      case Div: {
         if ((l == TypeTag::Numeric && (integerRank(r) || r == TypeTag::Numeric)) || (r == TypeTag::Numeric && integerRank(l))) {
            // Sums and differences take the common numeric type (the larger scale); a product and a
            // quotient keep each operand's own type, from which their result scale follows. A whole divisor
            // stays a bigint: as a numeric it would have to fit 18 digits, which a quotient by it never needs.
            if (functionId == Div && l == TypeTag::Numeric && integerRank(r)) {
               leftParameter = left;
               rightParameter = parameter(TypeTag::BigInt, right);
               return true;
            }
            if (functionId == Mul || functionId == Div) {
               leftParameter = asNumeric(left);
               rightParameter = asNumeric(right);
               return true;
            }
            Type common = commonNumeric(left, right);
            leftParameter = common.withNullable(left.isNullable());
            rightParameter = common.withNullable(right.isNullable());
            return true;
         }
         if ((l == TypeTag::Numeric && r == TypeTag::Double) || (l == TypeTag::Double && r == TypeTag::Numeric)) {
            leftParameter = parameter(TypeTag::Double, left);
            rightParameter = parameter(TypeTag::Double, right);
            return true;
         }
         if (!isNumber(l) || !isNumber(r)) return false;
         TypeTag common = commonNumber(l, r);
         leftParameter = parameter(common, left);
         rightParameter = parameter(common, right);
         return true;
      }
      case Mod: {
         if (l == TypeTag::Numeric || r == TypeTag::Numeric) {
            // The remainder of numerics at the larger scale: 10.5 % 3 is 1.5.
            if ((!integerRank(l) && l != TypeTag::Numeric) || (!integerRank(r) && r != TypeTag::Numeric)) return false;
            Type common = commonNumeric(left, right);
            leftParameter = common.withNullable(left.isNullable());
            rightParameter = common.withNullable(right.isNullable());
            return true;
         }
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
      case Trunc:
      case Round:
      case KvRound:
         if ((!isNumber(l) && l != TypeTag::Numeric) || integerRank(r) == 0 || integerRank(r) > 2) return false;
         leftParameter = left;
         rightParameter = parameter(TypeTag::Integer, right);
         return true;
      // The bitwise operators take two integers at the wider width; a shift takes its count as an integer.
      case BitAnd:
      case BitOr:
      case BitXor:
         if (!integerRank(l) || !integerRank(r)) return false;
         leftParameter = parameter(commonNumber(l, r), left);
         rightParameter = parameter(commonNumber(l, r), right);
         return true;
      // age of two dates or timestamps as timestamps, as timestamptz values when one is.
      case Age: {
         if (!isTemporal(l) || !isTemporal(r)) return false;
         TypeTag common = l == TypeTag::TimestampTZ || r == TypeTag::TimestampTZ ? TypeTag::TimestampTZ : TypeTag::Timestamp;
         leftParameter = parameter(common, left);
         rightParameter = parameter(common, right);
         return true;
      }
      case ShiftLeft:
      case ShiftRight:
         if (!integerRank(l) || integerRank(r) == 0 || integerRank(r) > 2) return false;
         leftParameter = left;
         rightParameter = parameter(TypeTag::Integer, right);
         return true;
      case IntegerDiv:
         if (l == TypeTag::Numeric && integerRank(r)) {
            leftParameter = left;
            rightParameter = parameter(TypeTag::BigInt, right);
            return true;
         }
         if (l == TypeTag::Numeric || r == TypeTag::Numeric) {
            if ((!integerRank(l) && l != TypeTag::Numeric) || (!integerRank(r) && r != TypeTag::Numeric)) return false;
            Type common = commonNumeric(left, right);
            leftParameter = common.withNullable(left.isNullable());
            rightParameter = common.withNullable(right.isNullable());
            return true;
         }
         // div() of integers is a numeric, as that of numerics is; an integer divisor of a numeric stays a bigint,
         // so that one beyond 18 digits still divides. A bigint dividend keeps the bigint quotient: a numeric
         // holds 18 digits, fewer than a bigint's.
         if (!integerRank(l) || !integerRank(r)) return false;
         if (l == TypeTag::BigInt) {
            leftParameter = parameter(TypeTag::BigInt, left);
            rightParameter = parameter(TypeTag::BigInt, right);
            return true;
         }
         leftParameter = asNumeric(left);
         rightParameter = parameter(TypeTag::BigInt, right);
         return true;
      // A power of numerics, or of a numeric and an integer, is a numeric: the integer becomes the numeric
      // of its digits. Any other power is one of doubles. A logarithm to a base takes numerics, integers
      // among them, as PostgreSQL's only form does; with a double it stays one of doubles.
      case Log:
         if (integerRank(l) && integerRank(r)) {
            leftParameter = asNumeric(left);
            rightParameter = asNumeric(right);
            return true;
         }
         [[fallthrough]];
      case Power:
         if ((l == TypeTag::Numeric && (integerRank(r) || r == TypeTag::Numeric)) || (r == TypeTag::Numeric && integerRank(l))) {
            leftParameter = asNumeric(left);
            rightParameter = asNumeric(right);
            return true;
         }
         [[fallthrough]];
      default: {
         const BinaryFunctionLogic* logic = logicOf(binaryLogic, functionId);
         return logic && convertArgument(logic->left, left, leftParameter) && convertArgument(logic->right, right, rightParameter);
      }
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

// A date, timestamp or timestamptz between bounds of any of these kinds: each bound is compared with the value
// as it is (a date as its midnight, a timestamp as the instant it names in the session's zone).
bool acceptsInstantBounds(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost) {
   auto instant = [](Type t) { return t.getTag() == TypeTag::Date || t.getTag() == TypeTag::Timestamp || t.getTag() == TypeTag::TimestampTZ; };
   if (arguments.size() != 3 || !std::all_of(arguments.begin(), arguments.end(), instant)) return false;
   parameters.assign(arguments.begin(), arguments.end());
   cost = 0;
   return true;
}

// A value and two bounds that are all numbers or all strings. Strings, and integers and numerics (whose exact
// comparisons align the scales, so a bigint beyond a numeric's range needs no conversion), are compared as
// they are; with a double all are compared as doubles. Each argument that converts costs one.
bool acceptsComparableBounds(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost) {
   if (arguments.size() != 3) return false;
   auto isNumeric = [](Type t) { return t.getTag() == TypeTag::Numeric; };
   auto isExact = [&](Type t) { return isNumeric(t) || (isNumber(t.getTag()) && t.getTag() != TypeTag::Double); };
   // character(1) compares with the strings and with itself, as character(n) does.
   auto isCharacter = [](Type t) { return isString(t.getTag()) || t.getTag() == TypeTag::Char1; };
   if (std::all_of(arguments.begin(), arguments.end(), isCharacter) || std::all_of(arguments.begin(), arguments.end(), isExact)) {
      parameters.assign(arguments.begin(), arguments.end());
      cost = 0;
      return true;
   }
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

// An identifier or an integer between identifiers or integers, one of them at least an identifier: each bound
// compares with the value as the plain comparison of the two does (an integer and an identifier as unsigned 32-bit
// numbers). Beside an identifier value an integer bound becomes an identifier of the value's type, as its cast
// reads it, so that the bounds also order as the value sees them; each such bound costs one.
bool acceptsIdentifierBounds(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost) {
   if (arguments.size() != 3) return false;
   auto identifier = [](Type t) { return isOidTag(t.getTag()); };
   if (std::none_of(arguments.begin(), arguments.end(), identifier) ||
       !std::all_of(arguments.begin(), arguments.end(), [&](Type t) { return identifier(t) || integerRank(t.getTag()) != 0; }))
      return false;
   const TypeLogic& value = TypeLogic::get(arguments[0].getTag());
   if (!value.findComparison(arguments[1].getTag()) || !value.findComparison(arguments[2].getTag())) return false;
   parameters.assign(arguments.begin(), arguments.end());
   cost = 0;
   if (!identifier(arguments[0])) return true;
   for (size_t i = 1; i < 3; ++i)
      if (!identifier(arguments[i])) {
         parameters[i] = arguments[0].withNullable(arguments[i].isNullable());
         ++cost;
      }
   return true;
}

// width_bucket's operand and bounds as one type (double when one is or is a bigint, else numeric at the largest scale
// when one is, else integer) and an integer count; each argument that converts costs one.
bool acceptsBuckets(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost) {
   if (arguments.size() != 4) return false;
   auto bounds = arguments.first(3);
   if (!std::all_of(bounds.begin(), bounds.end(), [](Type t) { return isNumber(t.getTag()) || t.getTag() == TypeTag::Numeric; })) return false;
   Type count;
   if (!convertArgument(ArgumentClass::Integer, arguments[3], count)) return false;
   auto any = [&](auto test) { return std::any_of(bounds.begin(), bounds.end(), test); };
   Type common(TypeTag::Integer, false);
   if (any([](Type t) { return t.getTag() == TypeTag::Double || t.getTag() == TypeTag::BigInt; })) {
      common = Type(TypeTag::Double, false);
   } else if (any([](Type t) { return t.getTag() == TypeTag::Numeric; })) {
      common = commonNumeric(commonNumeric(asNumeric(bounds[0]), asNumeric(bounds[1])), asNumeric(bounds[2]));
   }
   parameters.clear();
   cost = 0;
   for (Type t : bounds) {
      parameters.push_back(common.withNullable(t.isNullable()));
      if (t.getTag() != common.getTag()) ++cost;
   }
   parameters.push_back(count);
   if (count.getTag() != arguments[3].getTag()) ++cost;
   return true;
}

// Two or more strings (character(1) among them) as they are: nested calls of an associative function flatten into one.
bool acceptsStrings(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost) {
   if (arguments.size() < 2 || !std::all_of(arguments.begin(), arguments.end(), [](Type t) { return isStringTag(t.getTag()); })) return false;
   parameters.assign(arguments.begin(), arguments.end());
   cost = 0;
   return true;
}

// Two or more byte strings as they are.
bool acceptsByteas(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost) {
   if (arguments.size() < 2 || !std::all_of(arguments.begin(), arguments.end(), [](Type t) { return t.getTag() == TypeTag::Bytea; })) return false;
   parameters.assign(arguments.begin(), arguments.end());
   cost = 0;
   return true;
}

// One or more geographies as they are.
bool acceptsGeographies(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost) {
   if (arguments.empty() || !std::all_of(arguments.begin(), arguments.end(), [](Type t) { return t.getTag() == TypeTag::Geography; })) return false;
   parameters.assign(arguments.begin(), arguments.end());
   cost = 0;
   return true;
}

// The privilege inquiries: ([role,] object, privileges), the role and the object as text or as an identifier,
// the privileges as text; each argument that converts costs one.
bool acceptsPrivilegeArguments(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost) {
   if (arguments.size() != 2 && arguments.size() != 3) return false;
   parameters.clear();
   cost = 0;
   for (size_t i = 0; i < arguments.size(); ++i) {
      const TypeTag tag = arguments[i].getTag();
      Type converted;
      const bool last = i + 1 == arguments.size();
      if (!convertArgument(isStringTag(tag) || last ? ArgumentClass::Text : ArgumentClass::Oid, arguments[i], converted)) return false;
      if (converted.getTag() != tag) ++cost;
      parameters.push_back(converted);
   }
   return true;
}

// A truth value that may be NULL whatever the parameters.
Type nullableTruthValue(std::span<const Type>) { return Type(TypeTag::Bool, true); }

// Unbounded text, NULL when a part may be.
Type concatenatedText(std::span<const Type> parameters) {
   return Type(TypeTag::Varchar, std::any_of(parameters.begin(), parameters.end(), [](Type t) { return t.isNullable(); }));
}

// Any number of strings as they are, none included: concat and concat_ws skip the NULL values among them.
bool acceptsAnyStrings(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost) {
   if (!std::all_of(arguments.begin(), arguments.end(), [](Type t) { return isStringTag(t.getTag()); })) return false;
   parameters.assign(arguments.begin(), arguments.end());
   cost = 0;
   return true;
}

// The values and then the separator, all strings.
bool acceptsValuesAndSeparator(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost) {
   return !arguments.empty() && acceptsAnyStrings(arguments, parameters, cost);
}

// Values of any type, none included, as they are.
bool acceptsAnyValues(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost) {
   parameters.assign(arguments.begin(), arguments.end());
   cost = 0;
   return true;
}

// One record, as it is.
bool acceptsRecord(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost) {
   if (arguments.size() != 1 || arguments[0].getTag() != TypeTag::Struct) return false;
   parameters.assign(arguments.begin(), arguments.end());
   cost = 0;
   return true;
}

// A bigint that is never NULL.
Type notNullBigInt(std::span<const Type>) { return Type(TypeTag::BigInt, false); }

// Unbounded text that is never NULL.
Type notNullText(std::span<const Type>) { return Type(TypeTag::Varchar, false); }

// Unbounded text, NULL exactly when the separator (the last parameter) may be.
Type textNullableAsSeparator(std::span<const Type> parameters) { return Type(TypeTag::Varchar, parameters.back().isNullable()); }

// One argument of each class, in order; each argument that converts costs one.
template <ArgumentClass... Classes>
bool acceptsClasses(std::span<const Type> arguments, std::vector<Type>& parameters, unsigned& cost) {
   constexpr ArgumentClass classes[] = {Classes..., ArgumentClass::Any};
   if (arguments.size() != sizeof...(Classes)) return false;
   parameters.clear();
   cost = 0;
   for (size_t i = 0; i < arguments.size(); ++i) {
      Type converted;
      if (!convertArgument(classes[i], arguments[i], converted)) return false;
      if (converted.getTag() != arguments[i].getTag()) ++cost;
      parameters.push_back(converted);
   }
   return true;
}

template <ResultClass Gives>
Type resultOfClass(std::span<const Type> parameters) {
   return resultOf(Gives, parameters);
}

// A value of the tag, NULL when an argument may be.
template <TypeTag tag>
Type valueOf(std::span<const Type> parameters) {
   return Type(tag, std::any_of(parameters.begin(), parameters.end(), [](Type t) { return t.isNullable(); }));
}

Type dateOf(std::span<const Type> parameters) { return valueOf<TypeTag::Date>(parameters); }

// NULL whatever the parameters: the korvane constructors answer NULL for parts that make no value.
template <TypeTag tag>
Type nullableValueOf(std::span<const Type>) {
   return Type(tag, true);
}

constexpr NaryFunctionLogic naryLogic[] = {{And, acceptsTruthValues},
                                           {Or, acceptsTruthValues},
                                           {Between, acceptsSameTypeBounds},
                                           {Between, acceptsComparableBounds},
                                           {Between, acceptsInstantBounds},
                                           {Between, acceptsIdentifierBounds},
                                           {BetweenSymmetric, acceptsSameTypeBounds},
                                           {BetweenSymmetric, acceptsComparableBounds},
                                           {BetweenSymmetric, acceptsInstantBounds},
                                           {BetweenSymmetric, acceptsIdentifierBounds},
                                           {Concat, acceptsStrings, concatenatedText},
                                           {Concat, acceptsByteas, resultOfClass<R::Bytea>},
                                           {Concat, acceptsGeographies, valueOf<TypeTag::Geography>},
                                           {GeoBuffer, acceptsClasses<A::Geography, A::Float, A::Text>, resultOfClass<R::NullableGeography>},
                                           {GeoDistance, acceptsClasses<A::Geography, A::Geography, A::Text>, resultOfClass<R::NullableDouble>},
                                           {GeoMakeLine, acceptsClasses<A::Geography, A::Geography>, resultOfClass<R::NullableGeography>},
                                           {GeoMakePoint, acceptsClasses<A::Float, A::Float>, resultOfClass<R::NullableGeography>},
                                           {Encode, acceptsClasses<A::Bytea, A::String>, resultOfClass<R::Text>},
                                           {Decode, acceptsClasses<A::String, A::String>, resultOfClass<R::Bytea>},
                                           {GetBit, acceptsClasses<A::Bytea, A::Integer>, resultOfClass<R::Integer>},
                                           {GetByte, acceptsClasses<A::Bytea, A::Integer>, resultOfClass<R::Integer>},
                                           {SetBit, acceptsClasses<A::Bytea, A::Integer, A::Integer>, resultOfClass<R::Bytea>},
                                           {SetByte, acceptsClasses<A::Bytea, A::Integer, A::Integer>, resultOfClass<R::Bytea>},
                                           {Substring, acceptsClasses<A::Bytea, A::Integer, A::Integer>, resultOfClass<R::Bytea>},
                                           {Position, acceptsClasses<A::Bytea, A::Bytea, A::Integer, A::Integer>, resultOfClass<R::Integer>},
                                           {ConcatVar, acceptsAnyStrings, notNullText},
                                           {HashValues, acceptsAnyValues, notNullBigInt},
                                           {ConcatWS, acceptsValuesAndSeparator, textNullableAsSeparator},
                                           {Contains, acceptsTwoStrings},
                                           {EndsWith, acceptsTwoStrings},
                                           {StartsWith, acceptsTwoStrings},
                                           {Position, acceptsClasses<A::String, A::String, A::Integer, A::Integer>, resultOfClass<R::Integer>},
                                           {Substring, acceptsClasses<A::String, A::Integer, A::Integer>, resultOfClass<R::Text>},
                                           // A pattern that matches nothing gives NULL.
                                           {Substring, acceptsClasses<A::String, A::String, A::String>, resultOfClass<R::NullableText>},
                                           {Mid, acceptsClasses<A::String, A::Integer, A::Integer>, resultOfClass<R::NullableText>},
                                           {KvRegexpExtractNth, acceptsClasses<A::String, A::String, A::Integer>, resultOfClass<R::NullableText>},
                                           {KvRegexpReplace, acceptsClasses<A::String, A::String, A::String, A::String>, resultOfClass<R::Text>},
                                           {InitCapFull, acceptsClasses<A::String>, resultOfClass<R::Text>},
                                           {ToLowerFull, acceptsClasses<A::String>, resultOfClass<R::Text>},
                                           {ToUpperFull, acceptsClasses<A::String>, resultOfClass<R::Text>},
                                           {Overlay, acceptsClasses<A::String, A::String, A::Integer, A::Integer>, resultOfClass<R::Text>},
                                           {Replace, acceptsClasses<A::String, A::String, A::String>, resultOfClass<R::Text>},
                                           {Lpad, acceptsClasses<A::String, A::Integer, A::String>, resultOfClass<R::Text>},
                                           {Rpad, acceptsClasses<A::String, A::Integer, A::String>, resultOfClass<R::Text>},
                                           {SplitPart, acceptsClasses<A::String, A::String, A::Integer>, resultOfClass<R::Text>},
                                           // Field 0 and fields before the first give NULL.
                                           {KvSplitPart, acceptsClasses<A::String, A::String, A::Integer>, resultOfClass<R::NullableText>},
                                           {Like, acceptsClasses<A::String, A::String, A::String>},
                                           {SimilarTo, acceptsClasses<A::String, A::String, A::String>},
                                           {ToDate, acceptsClasses<A::String, A::String>, dateOf},
                                           {DateParse, acceptsClasses<A::String, A::String>, resultOfClass<R::NullableTimestamp>},
                                           {DateDiff, acceptsClasses<A::String, A::Timestamp, A::Timestamp>, valueOf<TypeTag::BigInt>},
                                           {RegexpLike, acceptsClasses<A::String, A::String, A::String>},
                                           {SubstringRegexp, acceptsClasses<A::String, A::String>, resultOfClass<R::NullableText>},
                                           {RegexpReplace, acceptsClasses<A::String, A::String, A::String, A::Integer, A::Integer, A::String, A::Integer>,
                                            resultOfClass<R::Text>},
                                           {RegexpCount, acceptsClasses<A::String, A::String, A::Integer, A::String>, resultOfClass<R::Integer>},
                                           {RegexpInstr, acceptsClasses<A::String, A::String, A::Integer, A::Integer, A::Integer, A::String, A::Integer>,
                                            resultOfClass<R::Integer>},
                                           {RegexpSubstr, acceptsClasses<A::String, A::String, A::Integer, A::Integer, A::String, A::Integer>,
                                            resultOfClass<R::NullableText>},
                                           {LikeInsensitive, acceptsClasses<A::String, A::String, A::String>},
                                           {Random, acceptsClasses<A::Integer>, resultOfClass<R::Integer>},
                                           {RandomDouble, acceptsClasses<>, resultOfClass<R::Double>},
                                           {NordaThreadId, acceptsClasses<>, resultOfClass<R::Integer>},
                                           {WidthBucket, acceptsBuckets, resultOfClass<R::Integer>},
                                           {MakeDate, acceptsClasses<A::Integer, A::Integer, A::Integer>, dateOf},
                                           {MakeTime, acceptsClasses<A::Integer, A::Integer, A::Float>, valueOf<TypeTag::Time>},
                                           {KvMakeDate, acceptsClasses<A::Integer, A::Integer, A::Integer>, nullableValueOf<TypeTag::Date>},
                                           {KvMakeTime, acceptsClasses<A::Integer, A::Integer, A::Integer>, nullableValueOf<TypeTag::Time>},
                                           {MakeTimestamp, acceptsClasses<A::Integer, A::Integer, A::Integer, A::Integer, A::Integer, A::Float>,
                                            valueOf<TypeTag::Timestamp>},
                                           {SetConfig, acceptsClasses<A::String, A::String, A::Bool>, resultOfClass<R::Text>},
                                           {CurrentSettingMissingOk, acceptsClasses<A::String, A::Bool>, resultOfClass<R::NullableText>},
                                           {HasDatabasePrivilege, acceptsPrivilegeArguments, nullableTruthValue},
                                           {HasFunctionPrivilege, acceptsPrivilegeArguments, nullableTruthValue},
                                           {HasSchemaPrivilege, acceptsPrivilegeArguments, nullableTruthValue},
                                           {HasTablePrivilege, acceptsPrivilegeArguments, nullableTruthValue},
                                           {PgTypeIsVisible, acceptsClasses<A::Oid>, valueOf<TypeTag::Bool>},
                                           {PgTablespaceLocation, acceptsClasses<A::Oid>, resultOfClass<R::Text>},
                                           {PgGetIndexColumn, acceptsClasses<A::Oid, A::Integer, A::Bool>, resultOfClass<R::NullableText>},
                                           {ArrayAccess, arrayrules::acceptsAccess, arrayrules::accessResult},
                                           {ArraySlice, arrayrules::acceptsSlice, arrayrules::sliceResult},
                                           {ArrayNDims, arrayrules::acceptsArray, arrayrules::nullableInteger},
                                           {ArrayDims, arrayrules::acceptsArray, arrayrules::nullableText},
                                           {ArrayLength, arrayrules::acceptsArrayAndInteger, arrayrules::nullableInteger},
                                           {ArrayLower, arrayrules::acceptsArrayAndInteger, arrayrules::nullableInteger},
                                           {ArrayUpper, arrayrules::acceptsArrayAndInteger, arrayrules::nullableInteger},
                                           {ArrayAppend, arrayrules::acceptsAppend, arrayrules::appendResult},
                                           {ArrayPrepend, arrayrules::acceptsPrepend, arrayrules::prependResult},
                                           {ArrayConcat, arrayrules::acceptsConcat, arrayrules::concatResult},
                                           {ArrayToString, arrayrules::acceptsToString, arrayrules::toStringResult},
                                           {ArrayQuantified, arrayrules::acceptsQuantified, arrayrules::quantifiedResult},
                                           {Cardinality, arrayrules::acceptsArray, arrayrules::cardinalityResult},
                                           {StringToArray, arrayrules::acceptsStringToArray, arrayrules::stringToArrayResult},
                                           {ArraySort, arrayrules::acceptsArrayAndInteger, arrayrules::sortResult},
                                           {RegexpMatch, acceptsClasses<A::String, A::String, A::String>, arrayrules::nullableTextArray},
                                           {RegexpSplitToArray, acceptsClasses<A::String, A::String, A::String>, arrayrules::textArrayResult},
                                           {RecordIsNull, acceptsRecord, resultOfClass<R::NotNullBool>},
                                           {RecordIsNotNull, acceptsRecord, resultOfClass<R::NotNullBool>}};


// The common type of two types.

// The length a string type bounds its values to; 0 for unbounded.
uint32_t stringLength(Type type) {
   switch (type.getTag()) {
      case TypeTag::Char1: return 1;
      case TypeTag::Clob: return 0;
      default: return type.getFirstModifier();
   }
}

// The length of character(n) values of two lengths in one column. character(n) pads to its n on output, so
// only one length is kept: a character(3) value among character varying(5) ones must not print five
// characters.
uint32_t commonCharacterLength(uint32_t l, uint32_t r) { return l == r ? l : 0; }

bool commonOfTags(Type a, Type b, Type& common) {
   TypeTag x = a.getTag(), y = b.getTag();
   if (x == y) {
      switch (x) {
         case TypeTag::Numeric: common = commonNumeric(a, b); return true;
         case TypeTag::Char: common = Type(x, false, commonCharacterLength(stringLength(a), stringLength(b))); return true;
         case TypeTag::Varchar: {
            uint32_t length = a.getFirstModifier() && b.getFirstModifier() ? std::max(a.getFirstModifier(), b.getFirstModifier()) : 0;
            common = Type(x, false, length);
            return true;
         }
         default:
            // Arrays of numerics of two scales or precisions meet in the array of the elements' common numeric.
            if (x == arrayrules::arrayOf(Type(TypeTag::Numeric, false)).getTag()) {
               common = arrayrules::arrayOf(commonNumeric(arrayrules::elementOf(a), arrayrules::elementOf(b)));
               return true;
            }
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
      // The first type's kind: character(n) first keeps the rule that its values hold no trailing blanks, so
      // the others lose theirs as they join them.
      uint32_t l = stringLength(a), r = stringLength(b);
      if (x == TypeTag::Char) return common = Type(TypeTag::Char, false, commonCharacterLength(l, r)), true;
      common = Type(TypeTag::Varchar, false, l && r ? std::max(l, r) : 0);
      return true;
   }
   if ((x == TypeTag::Date && y == TypeTag::Timestamp) || (x == TypeTag::Timestamp && y == TypeTag::Date))
      return common = Type(TypeTag::Timestamp, false), true;
   // A timestamp promotes to a timestamp with time zone (read as local time), not the other way.
   if ((x == TypeTag::Timestamp && y == TypeTag::TimestampTZ) || (x == TypeTag::TimestampTZ && y == TypeTag::Timestamp))
      return common = Type(TypeTag::TimestampTZ, false), true;
   return false;
}

}

Type UnaryFunctionLogic::getResultType(Type argument) const {
   if (Type field; dateTimeFieldResult(functionId, argument, field)) return field;
   // n! is a bigint whatever the integer's width.
   if (functionId == Factorial) return Type(TypeTag::BigInt, argument.isNullable());
   // The sign of an interval is an integer, that of a numeric a whole number.
   if (functionId == Sign && argument.getTag() == TypeTag::Interval) return Type(TypeTag::Integer, argument.isNullable());
   if (functionId == Sign && argument.getTag() == TypeTag::Numeric) return Type(TypeTag::Numeric, argument.isNullable(), argument.getFirstModifier(), 0);
   // The root, exponential and logarithm of a numeric are numerics of about sixteen significant digits.
   if (argument.getTag() == TypeTag::Numeric && (functionId == Sqrt || functionId == Exp || functionId == Ln)) {
      uint32_t p = argument.getFirstModifier(), s = argument.getSecondModifier();
      uint32_t scale = functionId == Sqrt ? numericscales::squareRootScale(p, s) : functionId == Exp ? numericscales::exponentialScale(p, s)
                                                                                                    : numericscales::logarithmScale(p, s);
      return Type(TypeTag::Numeric, argument.isNullable(), maxNumericPrecision, static_cast<uint16_t>(scale));
   }
   return resultOf(gives, std::span<const Type>(&argument, 1));
}

Type NaryFunctionLogic::getResultType(std::span<const Type> parameters) const {
   if (resultType) return resultType(parameters);
   return Type(TypeTag::Bool, std::any_of(parameters.begin(), parameters.end(), [](Type t) { return t.isNullable(); }));
}

Type BinaryFunctionLogic::getResultType(Type left, Type right) const {
   if (Type dateTime; dateTimeArithmeticResult(functionId, left, right, dateTime)) return dateTime;
   if (functionId == Mul && left.getTag() == TypeTag::Numeric) {
      // A product keeps its exact scale up to the larger of the factors' scales and 8, so that the
      // 64-bit value keeps room for its integer digits.
      uint32_t scale = numericscales::productScale(left.getSecondModifier(), right.getSecondModifier());
      uint32_t precision = std::min(maxNumericPrecision, std::max(scale, left.getFirstModifier() + right.getFirstModifier()));
      return Type(TypeTag::Numeric, left.isNullable() || right.isNullable(), precision, static_cast<uint16_t>(scale));
   }
   if (functionId == Div && left.getTag() == TypeTag::Numeric) {
      uint32_t p = left.getFirstModifier(), s1 = left.getSecondModifier();
      uint32_t s2 = right.getTag() == TypeTag::Numeric ? right.getSecondModifier() : 0;
      return Type(TypeTag::Numeric, left.isNullable() || right.isNullable(), numericscales::quotientPrecision(p, s1, s2),
                  static_cast<uint16_t>(numericscales::quotientScale(p, s1, s2)));
   }
   // A sum or difference of numerics can carry into one more integer digit than its operands have (9.99 + 9.99
   // is 19.98), which its precision keeps, so that a store into a column of the operands' precision checks it.
   if ((functionId == Add || functionId == Sub) && left.getTag() == TypeTag::Numeric && right.getTag() == TypeTag::Numeric) {
      Type common = commonNumeric(left, right);
      return Type(TypeTag::Numeric, left.isNullable() || right.isNullable(), std::min(maxNumericPrecision, common.getFirstModifier() + 1),
                  static_cast<uint16_t>(common.getSecondModifier()));
   }
   // A power of numerics: its integer digits follow from the exponent's value, so it claims all 18.
   if (functionId == Power && left.getTag() == TypeTag::Numeric)
      return Type(TypeTag::Numeric, left.isNullable() || right.isNullable(), maxNumericPrecision,
                  static_cast<uint16_t>(numericscales::powerScale(left.getSecondModifier(), right.getSecondModifier())));
   // log(base, x) runs as Log(x, base); its scale follows the base's.
   if (functionId == Log && left.getTag() == TypeTag::Numeric)
      return Type(TypeTag::Numeric, left.isNullable() || right.isNullable(), maxNumericPrecision,
                  static_cast<uint16_t>(numericscales::baseLogarithmScale(right.getSecondModifier())));
   // div() of numerics is the whole quotient, a numeric without fraction digits.
   if (functionId == IntegerDiv && left.getTag() == TypeTag::Numeric) {
      uint32_t digits = numericscales::quotientDigits(left.getFirstModifier(), left.getSecondModifier(), right.getSecondModifier());
      return Type(TypeTag::Numeric, left.isNullable() || right.isNullable(), std::clamp(digits, 1u, maxNumericPrecision), 0);
   }
   const Type parameters[] = {left, right};
   return resultOf(gives, parameters);
}

const UnaryFunctionLogic* findUnaryFunction(uint32_t functionId, Type operand, Type& argument) {
   // Each EXTRACT field takes the types it applies to.
   if (bool applies = false; isDateTimeField(functionId, operand, applies) && !applies) return nullptr;
   for (const UnaryFunctionLogic& logic : unaryLogic)
      if (logic.functionId == functionId && convertArgument(logic.takes, operand, argument)) return &logic;
   return nullptr;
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
   // A later entry of the function takes other argument classes (the byte-string trim).
   for (const BinaryFunctionLogic& other : binaryLogic)
      if (&other != logic && other.functionId == functionId && convertArgument(other.left, left, leftParameter) &&
          convertArgument(other.right, right, rightParameter))
         return &other;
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

bool hasFunctionImplementations(uint32_t functionId) {
   return logicOf(unaryLogic, functionId) || logicOf(binaryLogic, functionId) ||
          std::any_of(std::begin(naryLogic), std::end(naryLogic), [&](const NaryFunctionLogic& logic) { return logic.functionId == functionId; });
}

bool TypeLogic::findCommonType(Type a, Type b, Type& common) {
   Type result;
   if (!commonOfTags(a, b, result)) return false;
   common = result.withNullable(a.isNullable() || b.isNullable());
   return true;
}

bool TypeLogic::findComparisonType(Type a, Type b, Type& common) {
   auto character = [](Type type) { return type.getTag() == TypeTag::Char || type.getTag() == TypeTag::Char1; };
   // Not a common type of values (a date does not promote to a timestamp with time zone), but cutting the instant
   // down to its date would make every instant of a day equal to that day.
   auto pairOf = [&](TypeTag x, TypeTag y) { return a.getTag() == x && b.getTag() == y; };
   if (pairOf(TypeTag::Date, TypeTag::TimestampTZ) || pairOf(TypeTag::TimestampTZ, TypeTag::Date)) {
      common = Type(TypeTag::TimestampTZ, a.isNullable() || b.isNullable());
      return true;
   }
   if (character(a) == character(b) || !a.isString() || !b.isString()) return findCommonType(a, b, common);
   common = Type(TypeTag::Char, a.isNullable() || b.isNullable());
   return true;
}

}
