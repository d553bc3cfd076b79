// The SQL names of types, as messages, format_type and regtype output show them; beside the type word, in the
// lowest layer that prints them.
#include "rts/types/Type.hpp"

#include <ostream>

namespace norda {

namespace {

// Indexed by half the type tag, so the order must follow the tag values. A new name also needs the
// bound 35 raised here and in format().
const char* const scalarNames[35] = {"void", "smallint", "integer", "bigint", "numeric", "double precision", "character",
   "character varying", "clob", "bytea", "date", "time", "timestamp", "interval", "boolean", "json", "unknown", "oid", "regproc",
   "regprocedure", "regoper", "regoperator", "regclass", "regtype", "regconfig", "regdictionary", "aclitem", "enum", "row", "uuid",
   "character(1)", "int2vector", "oidvector", "timestamp with time zone", "geography"};

}

void Type::format(std::ostream& out, bool withModifiers, bool withNotNull) const {
   // The lowest tag bit marks an array. Tag 5 gives scalar 4 and index 2, "integer", and the last
   // steps then make it "integer[]".
   unsigned scalar = tag & ~1u;
   if (scalar / 2 >= 35) {
      out << "type " << static_cast<unsigned>(tag);
   } else if (static_cast<TypeTag>(scalar) == TypeTag::Varchar && modifier1 == 0) {
      // A Varchar whose modifier1 is 0 prints as "text" whether or not modifiers are asked for, so
      // "character varying(0)" does not appear.
      out << "text";
   } else {
      out << scalarNames[scalar / 2];
      if (withModifiers) {
         switch (static_cast<TypeTag>(scalar)) {
            case TypeTag::Numeric: out << '(' << modifier1 << ',' << modifier2 << ')'; break;
            case TypeTag::Char:
            case TypeTag::Varchar: out << '(' << modifier1 << ')'; break;
            default: break;
         }
      }
   }
   if (tag & 1) out << "[]";
   if (withNotNull && !isNullable()) out << " not null";
}

}
