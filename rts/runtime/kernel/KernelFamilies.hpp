// The value families of the type tags and which casts and comparisons exist between them: the one source of the
// catalog's tables and of what analysis accepts.
#pragma once

#include "rts/runtime/common/KernelCatalog.hpp"
#include "rts/runtime/oid/OidRuntime.hpp"

#include <cstdint>

namespace norda::kernelfamilies {

enum class Family { Integer, Numeric, Double, Bool, String, Char1, Date, Time, Timestamp, TimestampTZ, Interval, JSON, Bytea, UUID, AclItem, Enum, Struct, Vector, ObjectId, Array, Geography, Other };

// The tags of the catalogs: every even tag below 70 is a scalar type, every odd one the array of the tag before it.
constexpr unsigned tagCount = 70;

constexpr Family familyOf(uint8_t code) {
   if (code >= tagCount) return Family::Other;
   if (code & 1) return Family::Array;
   switch (static_cast<TypeTag>(code)) {
      case TypeTag::SmallInt:
      case TypeTag::Integer:
      case TypeTag::BigInt: return Family::Integer;
      case TypeTag::Numeric: return Family::Numeric;
      case TypeTag::Double: return Family::Double;
      case TypeTag::Bool: return Family::Bool;
      case TypeTag::Char:
      case TypeTag::Varchar:
      case TypeTag::Clob: return Family::String;
      case TypeTag::Char1: return Family::Char1;
      case TypeTag::Date: return Family::Date;
      case TypeTag::Time: return Family::Time;
      case TypeTag::Timestamp: return Family::Timestamp;
      case TypeTag::TimestampTZ: return Family::TimestampTZ;
      case TypeTag::Interval: return Family::Interval;
      case TypeTag::JSON: return Family::JSON;
      case TypeTag::Bytea: return Family::Bytea;
      case TypeTag::UUID: return Family::UUID;
      case TypeTag::Geography: return Family::Geography;
      case TypeTag::AclItem: return Family::AclItem;
      case TypeTag::Enum: return Family::Enum;
      case TypeTag::Struct: return Family::Struct;
      case TypeTag::Int2Vector:
      case TypeTag::OidVector: return Family::Vector;
      default: return OidRuntime::isObjectIdTag(static_cast<TypeTag>(code)) ? Family::ObjectId : Family::Other;
   }
}
constexpr Family familyOf(Type type) { return familyOf(type.getTagCode()); }

constexpr bool isNumber(Family family) { return family == Family::Integer || family == Family::Numeric || family == Family::Double; }
// Microsecond values of 64 bits, compared unsigned.
constexpr bool isMicroseconds(Family family) { return family == Family::Time || family == Family::Timestamp || family == Family::TimestampTZ; }
// Whether the family's values are texts: the string types and character(1).
constexpr bool isText(Family family) { return family == Family::String || family == Family::Char1; }
// The element tag of an array tag.
constexpr uint8_t elementTag(uint8_t code) { return code & ~1u; }

// The conversions between instants, local timestamps, dates and times of day, and of a time of day into the
// interval of its microseconds; the ones from a timestamptz read it in the transaction's time zone.
constexpr bool castableInTime(Family f, Family t) {
   switch (f) {
      case Family::Time: return t == Family::Interval || t == Family::Timestamp || t == Family::TimestampTZ;
      case Family::TimestampTZ: return t == Family::Date || t == Family::Time || t == Family::Timestamp;
      case Family::Timestamp: return t == Family::Date || t == Family::Time || t == Family::TimestampTZ;
      case Family::Date: return t == Family::Timestamp || t == Family::TimestampTZ;
      default: return false;
   }
}

constexpr bool castable(uint8_t from, uint8_t to) {
   Family f = familyOf(from), t = familyOf(to);
   if (f == Family::Other || t == Family::Other) return false;
   // Arrays convert from and into text, and into arrays of the same element type only.
   if (f == Family::Array || t == Family::Array) return f == t ? from == to : f == Family::String || t == Family::String;
   // character(1) converts only from and into the string types.
   if (f == Family::Char1 || t == Family::Char1) return isText(f) && isText(t);
   // Object identifiers convert among themselves, from and into the integers, and from and into text; a
   // smallint holds no identifier's 32 bits, so none becomes one.
   if (f == Family::ObjectId || t == Family::ObjectId) {
      if (f == Family::ObjectId) return t == Family::ObjectId || t == Family::String || (t == Family::Integer && to != static_cast<uint8_t>(TypeTag::SmallInt));
      return f == Family::String || f == Family::Integer;
   }
   // These convert only from and into the string types, by their text forms: bytea (hex or escape form),
   // geography (well-known text), uuid, enum labels (and into another enumeration), record literals, json text.
   for (Family textual : {Family::Bytea, Family::Geography, Family::UUID, Family::Enum, Family::Struct, Family::JSON})
      if (f == textual || t == textual) return (f == textual || f == Family::String) && (t == textual || t == Family::String);
   // aclitem is read from the string types, by its text naming the roles.
   if (f == Family::AclItem || t == Family::AclItem) return (f == Family::AclItem || f == Family::String) && t == Family::AclItem;
   // int2vector and oidvector are read from the string types, by their text of space-separated elements.
   if (f == Family::Vector || t == Family::Vector) return f == Family::String && t == Family::Vector;
   // Times, timestamps and intervals convert among themselves and from and into text.
   if (isMicroseconds(f) || isMicroseconds(t) || f == Family::Interval || t == Family::Interval)
      return f == t || f == Family::String || t == Family::String || castableInTime(f, t);
   if (f == t || f == Family::String || t == Family::String) return true;
   if (isNumber(f) && isNumber(t)) return true;
   // Booleans convert from and into integer only: smallint and bigint have no such cast.
   constexpr auto integer = static_cast<uint8_t>(TypeTag::Integer);
   return (f == Family::Bool && to == integer) || (from == integer && t == Family::Bool);
}

// Whether the cast makes a string of its own (from the query's allocator) or reads the session.
constexpr bool castNeedsResources(uint8_t from, uint8_t to) {
   Family f = familyOf(from), t = familyOf(to);
   switch (t) {
      // An array of numerics rescaled into another scale is built anew.
      case Family::Array: return f != Family::Array || familyOf(elementTag(from)) == Family::Numeric;
      case Family::Bytea:
      case Family::Geography:
      case Family::Struct: return f != t;
      case Family::Vector: return true;
      // Into another enumeration by the label's text.
      case Family::Enum: return f == Family::Enum;
      case Family::String: return !isText(f) && f != Family::JSON;
      default: return false;
   }
}

// The entry flags of a cast, or -1 where there is none.
constexpr int castRule(uint8_t from, uint8_t to) {
   if (!castable(from, to)) return -1;
   // A numeric into a numeric is rescaled by a kernel of both types' precisions and scales.
   if (familyOf(from) == Family::Numeric && familyOf(to) == Family::Numeric) return KernelFlags::ModifierList;
   return castNeedsResources(from, to) ? KernelFlags::NeedsQueryResources : 0;
}

// The entry flags of a cast-for-equality, which converts the value back to tell whether it is exact.
constexpr int castForEqualityRule(uint8_t from, uint8_t to) {
   if (!castable(from, to) || !castable(to, from)) return -1;
   // A numeric into a numeric, as its cast, by a kernel of both types' precisions and scales.
   if (familyOf(from) == Family::Numeric && familyOf(to) == Family::Numeric) return KernelFlags::ModifierList;
   return castNeedsResources(from, to) || castNeedsResources(to, from) ? KernelFlags::NeedsQueryResources : 0;
}

// The entry flags of a comparison, or -1 where there is none.
constexpr int comparisonRule(uint8_t left, uint8_t right) {
   Family l = familyOf(left), r = familyOf(right);
   // Arrays compare with arrays of their own element type only, and only where their elements compare.
   if (l == Family::Array || r == Family::Array) return left == right && elementTag(left) != static_cast<uint8_t>(TypeTag::JSON) ? 0 : -1;
   // Values of one enumeration or of one record type only.
   if (l == Family::Enum || r == Family::Enum || l == Family::Struct || r == Family::Struct) return l == r ? KernelFlags::SameFirstModifier : -1;
   // Object identifiers compare among themselves and with integers, as unsigned 32-bit numbers.
   constexpr auto integer = static_cast<uint8_t>(TypeTag::Integer);
   if (l == Family::ObjectId || r == Family::ObjectId) return (l == r || left == integer || right == integer) ? 0 : -1;
   // json and vector values have no order.
   if (l == Family::Other || l == Family::JSON || l == Family::Vector) return -1;
   // A date compares with a timestamp as the timestamp of its midnight, both with a timestamptz as instants.
   auto isDateOrInstant = [](Family f) { return f == Family::Date || f == Family::Timestamp || f == Family::TimestampTZ; };
   bool accepted = l == r || (isNumber(l) && isNumber(r)) || (isText(l) && isText(r)) || (isDateOrInstant(l) && isDateOrInstant(r));
   if (!accepted) return -1;
   // Two numerics compare through a kernel of the difference of their scales.
   return l == Family::Numeric && r == Family::Numeric ? KernelFlags::ScaleList : 0;
}

}
