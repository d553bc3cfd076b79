// The SQL type word: type tag, two modifiers and nullability, with the representation kind of
// its values.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace norda {

// Scalar type tags; the odd tag after each is the array of it. Tags 70-255 are not types.
enum class TypeTag : uint8_t {
   Void = 0,
   SmallInt = 2,
   Integer = 4,
   BigInt = 6,
   Numeric = 8,
   Double = 10,
   Char = 12,
   Varchar = 14,
   Clob = 16,
   Bytea = 18,
   Date = 20,
   Time = 22,
   Timestamp = 24,
   Interval = 26,
   Bool = 28,
   JSON = 30,
   Unknown = 32,
   Oid = 34,
   RegProc = 36,
   RegProcedure = 38,
   RegOper = 40,
   RegOperator = 42,
   RegClass = 44,
   RegType = 46,
   RegConfig = 48,
   RegDictionary = 50,
   AclItem = 52,
   Enum = 54,
   Struct = 56,
   UUID = 58,
   Char1 = 60,
   Int2Vector = 62,
   OidVector = 64,
   TimestampTZ = 66,
   Geography = 68
};

// The machine form of a type's values in generated code and in records.
enum class BasicType : uint8_t { Void = 0, Bool = 1, Int16 = 2, UInt32 = 3, Int32 = 4, UInt64 = 5, Int64 = 6, Double = 7, Varlen = 8, Fixed128 = 9 };

// One 64-bit word: bits 0-31 the first modifier (length, precision or type id), bits 32-47 the
// second (scale), bits 48-55 the tag, bits 56-63 the nullable flag.
class Type {
   uint32_t modifier1 = 0;
   uint16_t modifier2 = 0;
   uint8_t tag = 0;
   uint8_t nullable = 0;

   public:
   constexpr Type() = default;
   constexpr Type(TypeTag tag, bool nullable, uint32_t modifier1 = 0, uint16_t modifier2 = 0)
      : modifier1(modifier1), modifier2(modifier2), tag(static_cast<uint8_t>(tag)), nullable(nullable) {}

   constexpr TypeTag getTag() const { return static_cast<TypeTag>(tag); }
   constexpr bool isNullable() const { return nullable != 0; }
   constexpr uint32_t getFirstModifier() const { return modifier1; }
   constexpr uint16_t getSecondModifier() const { return modifier2; }
   // Array tags (odd) hold variable-size values; tags that are not types count as Void.
   constexpr BasicType getBasicType() const {
      if (tag & 1) return tag < 70 ? BasicType::Varlen : BasicType::Void;
      switch (static_cast<TypeTag>(tag)) {
         case TypeTag::Bool: return BasicType::Bool;
         case TypeTag::SmallInt: return BasicType::Int16;
         case TypeTag::Char1:
         case TypeTag::Date:
         case TypeTag::Oid:
         case TypeTag::RegProc:
         case TypeTag::RegProcedure:
         case TypeTag::RegOper:
         case TypeTag::RegOperator:
         case TypeTag::RegClass:
         case TypeTag::RegType:
         case TypeTag::RegConfig:
         case TypeTag::RegDictionary:
         case TypeTag::Enum: return BasicType::UInt32;
         case TypeTag::Integer: return BasicType::Int32;
         case TypeTag::Time:
         case TypeTag::Timestamp:
         case TypeTag::TimestampTZ: return BasicType::UInt64;
         case TypeTag::BigInt:
         case TypeTag::Numeric: return BasicType::Int64;
         case TypeTag::Double: return BasicType::Double;
         case TypeTag::Char:
         case TypeTag::Varchar:
         case TypeTag::Clob:
         case TypeTag::Bytea:
         case TypeTag::JSON:
         case TypeTag::Struct:
         case TypeTag::Int2Vector:
         case TypeTag::OidVector:
         case TypeTag::Geography: return BasicType::Varlen;
         case TypeTag::Interval:
         case TypeTag::UUID:
         case TypeTag::AclItem: return BasicType::Fixed128;
         default: return BasicType::Void;
      }
   }

   // character(n), character varying(n) or text, clob and character(1): the types that carry a collation.
   constexpr bool isString() const {
      switch (getTag()) {
         case TypeTag::Char:
         case TypeTag::Varchar:
         case TypeTag::Clob:
         case TypeTag::Char1: return true;
         default: return false;
      }
   }
   // Values are run-time strings that may live in temporary memory.
   constexpr bool isDynamicString() const { return getBasicType() == BasicType::Varlen; }
   // The value width in the engine's binary COPY format: the storage width of a fixed-width
   // type, 0 for a variable-length one (its values carry a length) and for void.
   constexpr uint32_t getNordaBinarySize() const {
      switch (getBasicType()) {
         case BasicType::Bool: return 1;
         case BasicType::Int16: return 2;
         case BasicType::UInt32:
         case BasicType::Int32: return 4;
         case BasicType::UInt64:
         case BasicType::Int64:
         case BasicType::Double: return 8;
         case BasicType::Fixed128: return 16;
         default: return 0;
      }
   }
   // The same type with the nullable flag set or cleared.
   constexpr Type withNullable(bool value) const { return Type(getTag(), value, modifier1, modifier2); }
   constexpr uint8_t getTagCode() const { return tag; }

   constexpr bool operator==(const Type&) const = default;

   // Writes the SQL name, with the length or precision and scale in parentheses when asked, and
   // " not null" for a type that is not nullable when asked.
   void format(std::ostream& out, bool withModifiers, bool withNotNull) const;

   // The first modifier of an enum or composite type: the type's number in its catalog, with this bit set when
   // that catalog is the session's own database (a temporary type), so that types of two catalogs never equal.
   static constexpr uint32_t sessionUserTypeBit = uint32_t{1} << 30;
   static constexpr uint32_t userTypeNumberMask = sessionUserTypeBit - 1;
   // A user-defined type's identifier: 10000 plus twice its number (its array the next one), with bit 31 set for
   // a type of the session's own database, as every identifier of that catalog carries it.
   static constexpr uint32_t userTypeOid(uint32_t modifier, bool array) {
      const uint32_t oid = 10000 + 2 * (modifier & userTypeNumberMask) + (array ? 1 : 0);
      return (modifier & sessionUserTypeBit) ? oid | 0x80000000u : oid;
   }

   // The nullable engine type of a PostgreSQL type identifier with its type modifier. Every identifier
   // below 10000 without an engine type is the unknown type carrying half the identifier; from 10000 up
   // a user-defined row type, even, or its array, odd, with the type's number (marked as a temporary type's
   // when bit 31 names the session's own database). Defined here, since the run time reads array literals of a type OID with it.
   static constexpr Type interpretPGType(uint32_t oid, int32_t modifier);

   // How a PostgreSQL client sees the type: its type OID (0 for none), type modifier (-1 for
   // none) and type size (-1 for a variable length, 0 for none).
   struct PGType {
      uint32_t oid = 0;
      int32_t modifier = -1;
      int16_t size = 0;
   };
   constexpr PGType getPGType() const;
};

static_assert(sizeof(Type) == 8);

constexpr Type Type::interpretPGType(uint32_t oid, int32_t modifier) {
   // The modifier of character(n) and character varying(n), and of their arrays, is n + 4; a negative one
   // (-1 is none, as getPGType reports it) gives no length.
   const uint32_t length = modifier > 3 ? static_cast<uint32_t>(modifier - 4) : 0;
   auto scalar = [](TypeTag tag, uint32_t modifier1 = 0) { return Type(tag, true, modifier1); };
   auto arrayOf = [](TypeTag element, uint32_t modifier1 = 0) {
      return Type(static_cast<TypeTag>(static_cast<uint8_t>(element) + 1), true, modifier1);
   };
   const uint32_t plain = oid & 0x7FFFFFFFu;
   if (plain >= 10000) {
      const uint32_t number = ((plain - 10000) >> 1) | ((oid & 0x80000000u) ? sessionUserTypeBit : 0);
      return (plain & 1) ? arrayOf(TypeTag::Struct, number) : scalar(TypeTag::Struct, number);
   }
   switch (oid) {
      case 0: return arrayOf(TypeTag::Unknown);
      case 16: return scalar(TypeTag::Bool);
      case 17: return scalar(TypeTag::Bytea);
      case 18: return scalar(TypeTag::Char1);
      case 20: return scalar(TypeTag::BigInt);
      case 21: return scalar(TypeTag::SmallInt);
      case 22: return scalar(TypeTag::Int2Vector);
      case 23: return scalar(TypeTag::Integer);
      case 24: return scalar(TypeTag::RegProc);
      case 25: return scalar(TypeTag::Varchar);
      case 26: return scalar(TypeTag::Oid);
      case 30: return scalar(TypeTag::OidVector);
      case 114: return scalar(TypeTag::JSON);
      case 199: return arrayOf(TypeTag::JSON);
      // real is read as double precision, which holds each of its values exactly.
      case 700:
      case 701: return scalar(TypeTag::Double);
      case 705: return scalar(TypeTag::Unknown);
      case 1000: return arrayOf(TypeTag::Bool);
      case 1001: return arrayOf(TypeTag::Bytea);
      case 1002: return arrayOf(TypeTag::Char1);
      case 1005: return arrayOf(TypeTag::SmallInt);
      case 1006: return arrayOf(TypeTag::Int2Vector);
      case 1007: return arrayOf(TypeTag::Integer);
      case 1008: return arrayOf(TypeTag::RegProc);
      case 1009: return arrayOf(TypeTag::Varchar);
      case 1013: return arrayOf(TypeTag::OidVector);
      case 1014: return arrayOf(TypeTag::Char, length);
      case 1015: return arrayOf(TypeTag::Varchar, length);
      case 1016: return arrayOf(TypeTag::BigInt);
      case 1021:
      case 1022: return arrayOf(TypeTag::Double);
      case 1028: return arrayOf(TypeTag::Oid);
      case 1033: return scalar(TypeTag::AclItem);
      case 1034: return arrayOf(TypeTag::AclItem);
      case 1042: return scalar(TypeTag::Char, length);
      case 1043: return scalar(TypeTag::Varchar, length);
      case 1082: return scalar(TypeTag::Date);
      case 1083: return scalar(TypeTag::Time);
      case 1114: return scalar(TypeTag::Timestamp);
      case 1115: return arrayOf(TypeTag::Timestamp);
      case 1182: return arrayOf(TypeTag::Date);
      case 1183: return arrayOf(TypeTag::Time);
      case 1184: return scalar(TypeTag::TimestampTZ);
      case 1185: return arrayOf(TypeTag::TimestampTZ);
      case 1186: return scalar(TypeTag::Interval);
      case 1187: return arrayOf(TypeTag::Interval);
      case 1231: return arrayOf(TypeTag::Numeric);
      case 1700: {
         // The modifier packs precision and scale after 4; below 4 (-1 included) there is none, and both stay 0.
         if (modifier < 4) return scalar(TypeTag::Numeric);
         const auto packed = static_cast<uint32_t>(modifier - 4);
         return Type(TypeTag::Numeric, true, packed >> 16, static_cast<uint16_t>(packed & 0xFFFF));
      }
      case 2202: return scalar(TypeTag::RegProcedure);
      case 2203: return scalar(TypeTag::RegOper);
      case 2204: return scalar(TypeTag::RegOperator);
      case 2205: return scalar(TypeTag::RegClass);
      case 2206: return scalar(TypeTag::RegType);
      case 2207: return arrayOf(TypeTag::RegProcedure);
      case 2208: return arrayOf(TypeTag::RegOper);
      case 2209: return arrayOf(TypeTag::RegOperator);
      case 2210: return arrayOf(TypeTag::RegClass);
      case 2211: return arrayOf(TypeTag::RegType);
      case 2278: return scalar(TypeTag::Void);
      case 2950: return scalar(TypeTag::UUID);
      case 2951: return arrayOf(TypeTag::UUID);
      case 3734: return scalar(TypeTag::RegConfig);
      case 3735: return arrayOf(TypeTag::RegConfig);
      case 3769: return scalar(TypeTag::RegDictionary);
      case 3770: return arrayOf(TypeTag::RegDictionary);
      case 5003: return scalar(TypeTag::Geography);
      case 5004: return arrayOf(TypeTag::Geography);
      default: return scalar(TypeTag::Unknown, oid >> 1);
   }
}

// In the header so that the value run-times, below the types' library, can name element types on the wire.
constexpr Type::PGType Type::getPGType() const {
   const bool array = tag & 1;
   const auto scalar = static_cast<TypeTag>(tag & ~1u);
   // The identifiers of the scalar and of its array, and the scalar's size (arrays have a variable length).
   auto pick = [&](uint32_t oid, uint32_t arrayOid, int16_t size) -> PGType {
      if (array) return {arrayOid, -1, -1};
      return {oid, -1, size};
   };
   // character(n) and character varying(n) carry n + 4, as their arrays do.
   auto withLength = [&](PGType type) {
      type.modifier = static_cast<int32_t>(modifier1 + 4);
      return type;
   };
   switch (scalar) {
      case TypeTag::Void: return array ? PGType{0, -1, -1} : PGType{2278, -1, 0};
      case TypeTag::SmallInt: return pick(21, 1005, 2);
      case TypeTag::Integer: return pick(23, 1007, 4);
      case TypeTag::BigInt: return pick(20, 1016, 8);
      case TypeTag::Numeric: {
         PGType type = pick(1700, 1231, 8);
         // The modifier packs precision and scale after the 4 bytes of the length word.
         if (!array) type.modifier = static_cast<int32_t>((modifier1 << 16 | modifier2) + 4);
         return type;
      }
      case TypeTag::Double: return pick(701, 1022, 8);
      case TypeTag::Char: return withLength(pick(1042, 1014, -1));
      case TypeTag::Varchar: return modifier1 == 0 ? pick(25, 1009, -1) : withLength(pick(1043, 1015, -1));
      case TypeTag::Clob: return pick(1043, 1015, -1);
      case TypeTag::Bytea: return pick(17, 1001, -1);
      case TypeTag::Date: return pick(1082, 1182, 4);
      // Eight bytes, as its values are on the wire.
      case TypeTag::Time: return pick(1083, 1183, 8);
      case TypeTag::Timestamp: return pick(1114, 1115, 8);
      case TypeTag::Interval: return pick(1186, 1187, 16);
      case TypeTag::Bool: return pick(16, 1000, 1);
      case TypeTag::JSON: return pick(114, 199, -1);
      case TypeTag::Unknown: return array ? PGType{0, -1, 0} : PGType{705, -1, 0};
      case TypeTag::Oid: return pick(26, 1028, 4);
      case TypeTag::RegProc: return pick(24, 1008, 4);
      case TypeTag::RegProcedure: return pick(2202, 2207, 4);
      case TypeTag::RegOper: return pick(2203, 2208, 4);
      case TypeTag::RegOperator: return pick(2204, 2209, 4);
      case TypeTag::RegClass: return pick(2205, 2210, 4);
      case TypeTag::RegType: return pick(2206, 2211, 4);
      case TypeTag::RegConfig: return pick(3734, 3735, 4);
      case TypeTag::RegDictionary: return pick(3769, 3770, 4);
      case TypeTag::AclItem: return pick(1033, 1034, 16);
      case TypeTag::Enum: return pick(userTypeOid(modifier1, false), userTypeOid(modifier1, true), 4);
      case TypeTag::Struct: return pick(userTypeOid(modifier1, false), userTypeOid(modifier1, true), -1);
      case TypeTag::UUID: return pick(2950, 2951, 16);
      // character(1), as the columns declared so are: "char" (18) is a single byte, which a character is not.
      case TypeTag::Char1: {
         PGType type = pick(1042, 1014, -1);
         type.modifier = 5;
         return type;
      }
      case TypeTag::Int2Vector: return pick(22, 1006, -1);
      case TypeTag::OidVector: return pick(30, 1013, -1);
      case TypeTag::TimestampTZ: return pick(1184, 1185, 8);
      case TypeTag::Geography: return pick(5003, 5004, -1);
      default: return {};
   }
}

}
