// Object identifiers as the SQL surface shows them (a session catalog's own objects carry bit 31),
// and the text and PostgreSQL binary forms of their numbers.
#pragma once

#include "rts/runtime/ValueInput.hpp"
#include "rts/runtime/ValueOutput.hpp"

#include <cstdint>
#include <string>

namespace norda {

class OidRuntime {
   public:
   // oid and the reg* types: the 32-bit identifiers.
   static constexpr bool isObjectIdTag(TypeTag tag) {
      switch (tag) {
         case TypeTag::Oid:
         case TypeTag::RegProc:
         case TypeTag::RegProcedure:
         case TypeTag::RegOper:
         case TypeTag::RegOperator:
         case TypeTag::RegClass:
         case TypeTag::RegType:
         case TypeTag::RegConfig:
         case TypeTag::RegDictionary: return true;
         default: return false;
      }
   }

   // Catalog OIDs (10000 and more) of a session catalog get bit 31, so that they never equal
   // those of a persisted catalog; every other OID is shown as it is.
   static constexpr uint32_t createQualifiedOId(bool sessionCatalog, uint32_t oid) {
      return sessionCatalog && oid > 9999 ? oid | 0x80000000u : oid;
   }

   // The identifier of a relation (regclass), function (regproc, regprocedure) or type (regtype) by its name,
   // in the namespace when one is named, else along the session's search path. The catalog lies above the run
   // time and installs it at start-up.
   using NameResolver = uint32_t (*)(TypeTag tag, const std::string& namespaceName, const std::string& objectName);
   static void installNameResolver(NameResolver resolver) noexcept;
   // The name of the relation (regclass) an identifier names as the session would write it; empty when it names
   // none the catalog can read now. Installed with the resolver.
   using NameWriter = std::string (*)(TypeTag tag, uint32_t oid);
   static void installNameWriter(NameWriter writer) noexcept;
   // The text of an identifier of the type: a type identifier's built-in type name, a relation's name through the
   // name writer, else the number in unsigned decimal.
   static std::string textOf(Type type, uint32_t oid);

   // Unsigned decimal digits, white space allowed around them, give the number for every type
   // (22003 beyond 4294967295). Any other text is a name: 22P02 "invalid oid" for oid and the
   // types handled like it; the name-resolving types (regproc, regprocedure, regclass, regtype)
   // read an optionally qualified name, each part plain or in double quotes, and resolve it
   // (0A000 when no resolver is installed).
   static uint32_t inputOidRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   // textOf the identifier.
   static void outputOid(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);

   // The PostgreSQL binary integer of 4, 2 or 1 bytes, big-endian and sign-extended, taken as
   // unsigned; 22P03 for another length.
   static data128_t inputPGBinaryOid(StringAllocator* allocator, Type type, RuntimeString input);
   // 4 bytes, big-endian.
   static void outputPGBinaryOid(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // format_type: the type's name as formatPgTypeName writes it (rts/runtime/PgTypeNames), for the query's
   // lifetime. The type OID is in the high 32 bits of the first number, the modifier's bits in the low ones
   // (one argument, so that generated code calls it through a signature the VM has).
   static RuntimeString formatType(StringAllocator* allocator, uint64_t oidAndModifier, bool modifierGiven);
};

}
