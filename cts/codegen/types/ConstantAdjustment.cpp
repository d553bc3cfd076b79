// Adjusting a constant compared with values of another type to that type, so that the comparison
// runs in the type of the values and ranges and fractions settle it at compile time.
#include "cts/codegen/types/TypeLogic.hpp"
#include "rts/runtime/oid/OidRuntime.hpp"

#include <cmath>
#include <cstring>
#include <limits>

namespace norda::codegen {

namespace {

using Outcome = TypeLogic::AdjustOutcome;
using Direction = TypeLogic::ComparisonDirection;

bool isIntegerTag(TypeTag tag) { return tag == TypeTag::SmallInt || tag == TypeTag::Integer || tag == TypeTag::BigInt; }

// The range of an integer type, exact in long double also for bigint (2^63 itself lies above it).
static_assert(std::numeric_limits<long double>::digits >= 64, "the bigint range needs a 64-bit mantissa");
void rangeOf(TypeTag tag, long double& low, long double& high) {
   switch (tag) {
      case TypeTag::SmallInt:
         low = std::numeric_limits<int16_t>::min();
         high = std::numeric_limits<int16_t>::max();
         break;
      case TypeTag::Integer:
         low = std::numeric_limits<int32_t>::min();
         high = std::numeric_limits<int32_t>::max();
         break;
      default:
         low = static_cast<long double>(std::numeric_limits<int64_t>::min());
         high = static_cast<long double>(std::numeric_limits<int64_t>::max());
         break;
   }
}

int64_t readInteger(const TypeLogic::Constant& constant) {
   const void* bytes = &constant.data;
   switch (constant.type.getBasicType()) {
      case BasicType::Int16: {
         int16_t v;
         std::memcpy(&v, bytes, 2);
         return v;
      }
      case BasicType::Int32: {
         int32_t v;
         std::memcpy(&v, bytes, 4);
         return v;
      }
      default: {
         int64_t v;
         std::memcpy(&v, bytes, 8);
         return v;
      }
   }
}

void storeInteger(TypeLogic::Constant& constant, int64_t value, Type target) {
   // Stored in the type's width, the bytes above it zero.
   unsigned bits = target.getTag() == TypeTag::SmallInt ? 16 : target.getTag() == TypeTag::Integer ? 32 : 64;
   constant.data = data128_t();
   constant.data.low = bits == 64 ? static_cast<uint64_t>(value) : static_cast<uint64_t>(value) & ((uint64_t{1} << bits) - 1);
   constant.type = target.withNullable(false);
}

// The constant's value as a number, exact for integers and numerics of up to 18 digits; a NaN double
// counts as above every number, as the order of doubles puts it; false for constants that are no number.
bool readNumber(const TypeLogic::Constant& constant, long double& value) {
   TypeTag tag = constant.type.getTag();
   if (isIntegerTag(tag)) {
      value = static_cast<long double>(readInteger(constant));
      return true;
   }
   if (tag == TypeTag::Numeric) {
      long double unscaled = static_cast<long double>(readInteger(constant));
      value = unscaled / std::pow(10.0L, static_cast<long double>(constant.type.getSecondModifier()));
      return true;
   }
   if (tag == TypeTag::Double) {
      double d;
      std::memcpy(&d, &constant.data, 8);
      value = std::isnan(d) ? std::numeric_limits<long double>::infinity() : d;
      return true;
   }
   return false;
}

// From 2^53 on a bigint is compared as the nearest double, which neighbouring bigints share (9007199254740993
// equals 9007199254740992.0, and 9223372036854775807 equals 2^63): no one bigint stands for such a double.
bool isSharedByBigInts(const TypeLogic::Constant& constant, long double value, Type target) {
   return target.getTag() == TypeTag::BigInt && constant.type.getTag() == TypeTag::Double && std::fabs(value) >= 0x1p53L &&
      std::fabs(value) <= 0x1p63L;
}

Outcome adjustToInteger(Direction direction, TypeLogic::Constant& constant, Type target) {
   long double value = 0;
   if (!readNumber(constant, value) || isSharedByBigInts(constant, value, target)) return Outcome::Unchanged;
   long double low = 0, high = 0;
   rangeOf(target.getTag(), low, high);
   // Past an end of the range every value lies on one side of the constant.
   if (value > high) return direction == Direction::Less ? Outcome::AlwaysHolds : Outcome::NeverHolds;
   if (value < low) return direction == Direction::Greater ? Outcome::AlwaysHolds : Outcome::NeverHolds;
   long double down = std::floor(value);
   if (down == value) {
      storeInteger(constant, static_cast<int64_t>(down), target);
      return Outcome::Exact;
   }
   if (direction == Direction::Greater) {
      storeInteger(constant, static_cast<int64_t>(std::ceil(value)), target);
      return Outcome::RoundedUp;
   }
   storeInteger(constant, static_cast<int64_t>(down), target);
   return Outcome::RoundedDown;
}

// A date compared with a timestamp: the constant's day, exact at midnight; another instant lies between two
// days, as a fraction between two integers.
Outcome adjustToDate(Direction direction, TypeLogic::Constant& constant, Type target) {
   if (constant.type.getTag() != TypeTag::Timestamp) return Outcome::Unchanged;
   constexpr uint64_t microsecondsPerDay = 86400000000ull;
   uint64_t day = constant.data.low / microsecondsPerDay;
   bool exact = constant.data.low % microsecondsPerDay == 0;
   if (!exact && direction == Direction::Greater) ++day;
   constant.data = data128_t{day, 0};
   constant.type = target.withNullable(false);
   if (exact) return Outcome::Exact;
   return direction == Direction::Greater ? Outcome::RoundedUp : Outcome::RoundedDown;
}

}

TypeLogic::AdjustOutcome TypeLogic::adjustConstantForComparison(ComparisonDirection direction, Constant& constant, Type target, bool nullSafe, bool asPredicate) {
   if (constant.null) {
      constant.type = target.withNullable(true);
      constant.data = data128_t();
      if (nullSafe && direction == Direction::Equality && target.isNullable()) return Outcome::Exact;
      return asPredicate ? Outcome::NeverHolds : Outcome::Null;
   }
   if (constant.type.withNullable(false) == target.withNullable(false)) {
      constant.type = target.withNullable(false);
      return Outcome::Exact;
   }
   if (isIntegerTag(target.getTag())) return adjustToInteger(direction, constant, target);
   if (target.getTag() == TypeTag::Date) return adjustToDate(direction, constant, target);
   // A bigint compared with identifiers is the identifier it names; one that names none raises here, whether or
   // not any row is compared.
   if (OidRuntime::isObjectIdTag(target.getTag()) && constant.type.getTag() == TypeTag::BigInt) {
      constant.data = data128_t{OidRuntime::oidFromBigInt(readInteger(constant)), 0};
      constant.type = target.withNullable(false);
      return Outcome::Exact;
   }
   return Outcome::Unchanged;
}

}
