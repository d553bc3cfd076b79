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

   // The nullable engine type of a PostgreSQL type OID with its type modifier (-1 or 0 for none):
   // text and varchar(n), char(n), the integers, float4 and float8 (both double precision),
   // bool and date, and the arrays of each (the odd tag after the element's); 0 and every other
   // OID give the unknown type. Defined here, since the run time reads array literals of a type
   // OID with it.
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
   // The modifier of char(n) and varchar(n), and of their arrays, is n + 4.
   const uint32_t length = modifier > 4 ? static_cast<uint32_t>(modifier - 4) : 0;
   auto arrayOf = [](TypeTag element, uint32_t modifier1 = 0) {
      return Type(static_cast<TypeTag>(static_cast<uint8_t>(element) + 1), true, modifier1);
   };
   switch (oid) {
      case 16: return Type(TypeTag::Bool, true);
      case 20: return Type(TypeTag::BigInt, true);
      case 21: return Type(TypeTag::SmallInt, true);
      case 23: return Type(TypeTag::Integer, true);
      case 25: return Type(TypeTag::Varchar, true);
      case 700:
      case 701: return Type(TypeTag::Double, true);
      case 1042: return Type(TypeTag::Char, true, length);
      case 1043: return Type(TypeTag::Varchar, true, length);
      case 1082: return Type(TypeTag::Date, true);
      case 114: return Type(TypeTag::JSON, true);
      case 2950: return Type(TypeTag::UUID, true);
      case 1000: return arrayOf(TypeTag::Bool);
      case 1005: return arrayOf(TypeTag::SmallInt);
      case 1007: return arrayOf(TypeTag::Integer);
      case 1009: return arrayOf(TypeTag::Varchar);
      case 1014: return arrayOf(TypeTag::Char, length);
      case 1015: return arrayOf(TypeTag::Varchar, length);
      case 1016: return arrayOf(TypeTag::BigInt);
      case 1021:
      case 1022: return arrayOf(TypeTag::Double);
      case 1182: return arrayOf(TypeTag::Date);
      case 199: return arrayOf(TypeTag::JSON);
      case 2951: return arrayOf(TypeTag::UUID);
      default: return Type(TypeTag::Unknown, true);
   }
}

// In the header so that the value run-times, below the types' library, can name element types on the wire.
constexpr Type::PGType Type::getPGType() const {
   bool array = tag & 1;
   auto scalar = static_cast<TypeTag>(tag & ~1u);
   // OIDs of the scalar and the array type, and the scalar's size (arrays have a variable length).
   auto pick = [&](uint32_t oid, uint32_t arrayOid, int16_t size) -> PGType {
      if (array) return {arrayOid, -1, static_cast<int16_t>(arrayOid ? -1 : 0)};
      return {oid, -1, size};
   };
   switch (scalar) {
      case TypeTag::Bool: return pick(16, 1000, 1);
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
      case TypeTag::Char: {
         PGType type = pick(1042, 1014, -1);
         if (!array) type.modifier = static_cast<int32_t>(modifier1 + 4);
         return type;
      }
      case TypeTag::Char1: {
         PGType type = pick(1042, 1014, -1);
         if (!array) type.modifier = 5;
         return type;
      }
      case TypeTag::Varchar: {
         if (modifier1 == 0) return pick(25, 1009, -1);
         PGType type = pick(1043, 1015, -1);
         if (!array) type.modifier = static_cast<int32_t>(modifier1 + 4);
         return type;
      }
      case TypeTag::Clob: return pick(25, 1009, -1);
      case TypeTag::Bytea: return pick(17, 1001, -1);
      case TypeTag::Date: return pick(1082, 1182, 4);
      case TypeTag::Time: return pick(1083, 1183, 8);
      case TypeTag::Timestamp: return pick(1114, 1115, 8);
      case TypeTag::TimestampTZ: return pick(1184, 1185, 8);
      case TypeTag::Interval: return pick(1186, 1187, 16);
      case TypeTag::JSON: return pick(114, 199, -1);
      case TypeTag::Unknown: return pick(705, 0, 0);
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
      case TypeTag::UUID: return pick(2950, 2951, 16);
      // A user-defined type's identifier, doubled: the type even, its array odd.
      case TypeTag::Enum: return pick(10000 + 2 * modifier1, 10001 + 2 * modifier1, 4);
      case TypeTag::Struct: return pick(10000 + 2 * modifier1, 10001 + 2 * modifier1, -1);
      case TypeTag::Int2Vector: return pick(22, 1006, -1);
      case TypeTag::OidVector: return pick(30, 1013, -1);
      default: return {};
   }
}

}
