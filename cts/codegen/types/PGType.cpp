// The PostgreSQL types clients see of the engine's types.
#include "cts/codegen/types/Type.hpp"

namespace norda {

Type::PGType Type::getPGType() const {
   bool array = tag & 1;
   auto scalar = static_cast<TypeTag>(tag & ~1u);
   // OIDs of the scalar and the array type, and the scalar's size.
   auto pick = [&](uint32_t oid, uint32_t arrayOid, int16_t size) -> PGType {
      if (array) return {arrayOid, -1, 0};
      return {oid, -1, size};
   };
   switch (scalar) {
      case TypeTag::Bool: return pick(16, 1000, 1);
      case TypeTag::SmallInt: return pick(21, 1005, 2);
      case TypeTag::Integer: return pick(23, 1007, 4);
      case TypeTag::BigInt: return pick(20, 1016, 8);
      case TypeTag::Numeric: {
         PGType type = pick(1700, 1231, 0);
         // The modifier packs precision and scale after the 4 bytes of the length word.
         if (!array) type.modifier = static_cast<int32_t>((modifier1 << 16 | modifier2) + 4);
         return type;
      }
      case TypeTag::Double: return pick(701, 1022, 8);
      case TypeTag::Char: {
         PGType type = pick(1042, 1014, 0);
         if (!array) type.modifier = static_cast<int32_t>(modifier1 + 4);
         return type;
      }
      case TypeTag::Char1: {
         PGType type = pick(1042, 1014, 0);
         if (!array) type.modifier = 5;
         return type;
      }
      case TypeTag::Varchar: {
         if (modifier1 == 0) return pick(25, 1009, 0);
         PGType type = pick(1043, 1015, 0);
         if (!array) type.modifier = static_cast<int32_t>(modifier1 + 4);
         return type;
      }
      case TypeTag::Clob: return pick(25, 1009, 0);
      case TypeTag::Bytea: return pick(17, 1001, 0);
      case TypeTag::Date: return pick(1082, 1182, 4);
      case TypeTag::Time: return pick(1083, 1183, 8);
      case TypeTag::Timestamp: return pick(1114, 1115, 8);
      case TypeTag::TimestampTZ: return pick(1184, 1185, 8);
      case TypeTag::Interval: return pick(1186, 1187, 16);
      case TypeTag::JSON: return pick(114, 199, 0);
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
      case TypeTag::AclItem: return pick(1033, 1034, 0);
      case TypeTag::UUID: return pick(2950, 2951, 16);
      case TypeTag::Int2Vector: return pick(22, 1006, 0);
      case TypeTag::OidVector: return pick(30, 1013, 0);
      default: return {};
   }
}

}
