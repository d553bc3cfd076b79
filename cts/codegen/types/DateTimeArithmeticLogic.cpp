// Date/time arithmetic by operand types: date ± integer, date - date, date/timestamp/timestamptz/time ±
// interval, date/timestamp/timestamptz ± time, differences of timestamps and times, sums of intervals and
// intervals scaled by numbers; the types EXTRACT takes for each field, and its fields as numerics, as
// PostgreSQL gives them.
#include "cts/codegen/types/DateTimeArithmeticLogic.hpp"

#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/datetime/DateTimeFields.hpp"

namespace norda::codegen {

namespace {

using namespace functionnumbers;

bool isSmallInteger(TypeTag tag) { return tag == TypeTag::SmallInt || tag == TypeTag::Integer; }
bool isNumber(TypeTag tag) {
   return tag == TypeTag::SmallInt || tag == TypeTag::Integer || tag == TypeTag::BigInt || tag == TypeTag::Numeric || tag == TypeTag::Double;
}
bool isString(TypeTag tag) { return tag == TypeTag::Char || tag == TypeTag::Varchar || tag == TypeTag::Clob; }
bool isInstant(TypeTag tag) { return tag == TypeTag::Timestamp || tag == TypeTag::TimestampTZ; }

// The result tag of the operation on the parameter tags; Void when there is none.
TypeTag resultOf(uint32_t functionId, TypeTag l, TypeTag r) {
   switch (functionId) {
      case Add:
         if (l == TypeTag::Date && r == TypeTag::Integer) return TypeTag::Date;
         if (l == TypeTag::Date && r == TypeTag::Interval) return TypeTag::Timestamp;
         if (l == TypeTag::Date && r == TypeTag::Time) return TypeTag::Timestamp;
         if ((isInstant(l) || l == TypeTag::Time || l == TypeTag::Interval) && r == TypeTag::Interval) return l;
         if (isInstant(l) && r == TypeTag::Time) return l;
         return TypeTag::Void;
      case Sub:
         if (l == TypeTag::Date && r == TypeTag::Integer) return TypeTag::Date;
         if (l == TypeTag::Date && r == TypeTag::Date) return TypeTag::Integer;
         if (l == TypeTag::Date && (r == TypeTag::Interval || r == TypeTag::Time)) return TypeTag::Timestamp;
         if ((isInstant(l) || l == TypeTag::Time || l == TypeTag::Interval) && r == TypeTag::Interval) return l;
         if (isInstant(l) && r == TypeTag::Time) return l;
         if ((isInstant(l) || l == TypeTag::Time) && r == l) return TypeTag::Interval;
         return TypeTag::Void;
      case Mul: return l == TypeTag::Interval && (r == TypeTag::Double || r == TypeTag::BigInt) ? TypeTag::Interval : TypeTag::Void;
      case Div: return l == TypeTag::Interval && r == TypeTag::Double ? TypeTag::Interval : TypeTag::Void;
      default: return TypeTag::Void;
   }
}

}

bool matchDateTimeArithmetic(uint32_t functionId, Type left, Type right, Type& leftParameter, Type& rightParameter) {
   TypeTag l = left.getTag(), r = right.getTag();
   // date_trunc of a date truncates the timestamptz of its midnight, as PostgreSQL does; the unit is read as text.
   if (functionId == DateTrunc && l == TypeTag::Date && (isString(r) || r == TypeTag::Char1)) {
      leftParameter = Type(TypeTag::TimestampTZ, left.isNullable());
      rightParameter = Type(TypeTag::Varchar, right.isNullable());
      return true;
   }
   // Day counts are integers; an interval times a whole number scales each part exactly, by other factors and
   // divisors as a double, whose fractions carry into the smaller parts.
   if (l == TypeTag::Date && isSmallInteger(r)) r = TypeTag::Integer;
   // The difference of a date and an instant, or of instants with and without a zone, is taken between instants
   // of the same kind: a date is its midnight, and with a zone on either side both sides have one.
   bool instants = (isInstant(l) || l == TypeTag::Date) && (isInstant(r) || r == TypeTag::Date) && l != r;
   if (functionId == Sub && instants && (isInstant(l) || isInstant(r)))
      l = r = l == TypeTag::TimestampTZ || r == TypeTag::TimestampTZ ? TypeTag::TimestampTZ : TypeTag::Timestamp;
   if (l == TypeTag::Interval && isNumber(r) && (functionId == Mul || functionId == Div)) {
      bool whole = isSmallInteger(r) || r == TypeTag::BigInt || (r == TypeTag::Numeric && right.getSecondModifier() == 0);
      r = functionId == Mul && whole ? TypeTag::BigInt : TypeTag::Double;
   }
   if (resultOf(functionId, l, r) == TypeTag::Void) return false;
   leftParameter = Type(l, left.isNullable());
   rightParameter = Type(r, right.isNullable());
   return true;
}

bool dateTimeArithmeticResult(uint32_t functionId, Type left, Type right, Type& result) {
   TypeTag tag = resultOf(functionId, left.getTag(), right.getTag());
   if (tag == TypeTag::Void) return false;
   result = Type(tag, left.isNullable() || right.isNullable());
   return true;
}

bool isDateTimeField(uint32_t functionId, Type argument, bool& applies) {
   DateTimeFieldFunctions::Unit unit = DateTimeFieldFunctions::unitOfExtraction(functionId);
   if (unit == DateTimeFieldFunctions::Unit::None) return false;
   applies = DateTimeFieldFunctions::extracts(unit, argument.getTag());
   return true;
}

bool dateTimeFieldResult(uint32_t functionId, Type argument, Type& result) {
   TypeTag tag = argument.getTag();
   DateTimeFieldFunctions::Unit unit = DateTimeFieldFunctions::unitOfExtraction(functionId);
   if (unit == DateTimeFieldFunctions::Unit::None || !DateTimeFieldFunctions::extracts(unit, tag)) return false;
   result = DateTimeFieldFunctions::extractResultType(unit, tag, argument.isNullable());
   return true;
}

}
