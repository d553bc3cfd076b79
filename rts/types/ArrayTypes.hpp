// The array, vector and element types of a type word, and which of their equal values can differ in their bytes:
// what the run time's readers, hashes and scans and the typing rules of the array functions share.
#pragma once

#include "rts/types/Type.hpp"

#include <cstdint>

namespace norda::codegen::arrayrules {

// Whether the tag is that of an array type (every odd tag below 70).
constexpr bool isArrayTag(TypeTag tag) { return (static_cast<uint8_t>(tag) & 1) && static_cast<uint8_t>(tag) < 70; }
// The element type of an array type, nullable, with the array's modifiers.
constexpr Type elementOf(Type arrayType) {
   return Type(static_cast<TypeTag>(arrayType.getTagCode() & ~1u), true, arrayType.getFirstModifier(), arrayType.getSecondModifier());
}
// Whether the type is an array of character(n) or character varying(n) (n not 0): a cast cuts its long elements, while a text
// stored in a column of it is read by the array's input function, which refuses them.
constexpr bool hasLimitedStringElements(Type type) {
   const TypeTag element = elementOf(type).getTag();
   return isArrayTag(type.getTag()) &&
          (element == TypeTag::Char1 || ((element == TypeTag::Varchar || element == TypeTag::Char) && type.getFirstModifier() != 0));
}
// Whether the tag is that of one of the catalog's vector types, int2vector and oidvector.
constexpr bool isVectorTag(TypeTag tag) { return tag == TypeTag::Int2Vector || tag == TypeTag::OidVector; }
// The element type of a vector type, nullable: smallint for int2vector, oid for oidvector.
constexpr Type vectorElementOf(Type vectorType) {
   return Type(vectorType.getTag() == TypeTag::Int2Vector ? TypeTag::SmallInt : TypeTag::Oid, true);
}
// The array type of an element type, not nullable.
constexpr Type arrayOf(Type elementType) {
   return Type(static_cast<TypeTag>(elementType.getTagCode() | 1), false, elementType.getFirstModifier(), elementType.getSecondModifier());
}
// Whether the type is an array whose equal values can differ in their bytes, as their elements can: doubles (-0.0
// and 0.0, NaNs) and intervals (1 day and 24 hours).
constexpr bool hasLooselyEqualElements(Type type) {
   return type.getTag() == arrayOf(Type(TypeTag::Double, false)).getTag() || type.getTag() == arrayOf(Type(TypeTag::Interval, false)).getTag();
}
// Whether equal values of the type can differ in their bytes and so hash and match by value through the run time:
// the arrays above, records (their fields can be doubles, intervals, records or such arrays; the bytes of a NULL
// field do not count) and arrays of records.
constexpr bool comparesByValue(Type type) {
   return hasLooselyEqualElements(type) || type.getTag() == TypeTag::Struct || type.getTag() == arrayOf(Type(TypeTag::Struct, false)).getTag();
}
// Whether values of the type that compare equal can differ in their bytes and their text: doubles, intervals, and
// the arrays and records above. A value found equal to a constant is then not the constant.
constexpr bool hasLooselyEqualValues(Type type) {
   return type.getTag() == TypeTag::Double || type.getTag() == TypeTag::Interval || comparesByValue(type);
}

}
