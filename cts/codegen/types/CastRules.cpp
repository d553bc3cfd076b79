// Cast rules of bool, the integer types, numeric, double precision, the string types and date.
#include "cts/codegen/types/CastRules.hpp"

#include "rts/runtime/common/KernelCatalog.hpp"

namespace norda::codegen {

namespace {

// Decimal digits an integer type can hold; 0 for other types.
uint32_t integerDigits(TypeTag tag) {
   switch (tag) {
      case TypeTag::SmallInt: return 5;
      case TypeTag::Integer: return 10;
      case TypeTag::BigInt: return 19;
      default: return 0;
   }
}

bool isUnboundedString(Type type) {
   TypeTag tag = type.getTag();
   return (tag == TypeTag::Varchar || tag == TypeTag::Clob) && type.getFirstModifier() == 0;
}

bool sameValueDomain(Type from, Type to) {
   return from.getTag() == to.getTag() && from.getFirstModifier() == to.getFirstModifier() && from.getSecondModifier() == to.getSecondModifier();
}

}

bool CastRules::findCast(Type from, Type to) { return sameValueDomain(from, to) || KernelCatalog::hasCast(from, to); }

bool CastRules::isLossless(Type from, Type to) {
   // A NULL cannot enter a type that forbids it.
   if (from.isNullable() && !to.isNullable()) return false;
   if (sameValueDomain(from, to)) return true;
   uint32_t fromDigits = integerDigits(from.getTag()), toDigits = integerDigits(to.getTag());
   if (fromDigits && toDigits) return fromDigits <= toDigits;
   if (fromDigits && to.getTag() == TypeTag::Numeric) {
      // numeric(p, s) holds p - s integer digits; an integer fits only when all of its digits do.
      uint32_t precision = to.getFirstModifier();
      return precision == 0 || precision - to.getSecondModifier() >= fromDigits;
   }
   if (from.getTag() == TypeTag::Numeric && to.getTag() == TypeTag::Numeric) {
      uint32_t fromPrecision = from.getFirstModifier(), toPrecision = to.getFirstModifier();
      if (to.getSecondModifier() < from.getSecondModifier()) return false;
      if (toPrecision == 0) return true;
      return fromPrecision != 0 && toPrecision - to.getSecondModifier() >= fromPrecision - from.getSecondModifier();
   }
   // A double holds every integer of 53 bits exactly.
   if (fromDigits && to.getTag() == TypeTag::Double) return fromDigits <= 10;
   return false;
}

bool CastRules::castCannotFail(Type from, Type to) {
   if (from.isNullable() && !to.isNullable()) return false;
   if (isLossless(from, to)) return true;
   return isUnboundedString(to) && findCast(from, to);
}

}
