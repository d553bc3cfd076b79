// The engine types of the PostgreSQL type OIDs a client declares.
#include "cts/codegen/types/Type.hpp"

namespace norda {

Type Type::interpretPGType(uint32_t oid, int32_t modifier) {
   // The modifier of char(n) and varchar(n) is n + 4.
   uint32_t length = modifier > 4 ? static_cast<uint32_t>(modifier - 4) : 0;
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
      default: return Type(TypeTag::Unknown, true);
   }
}

}
