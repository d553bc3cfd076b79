// Object identifiers as the SQL surface shows them (a session catalog's own objects carry bit 31),
// and the text and PostgreSQL binary forms of their numbers; the codes of enum values and their forms.
#pragma once

#include "rts/runtime/common/OutputCallback.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/common/ValueInput.hpp"
#include "rts/runtime/common/ValueOutput.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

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
   // The name of the relation (regclass) or user-defined type (regtype) an identifier names as the session would
   // write it; empty when it names none the catalog can read now. Installed with the resolver.
   using NameWriter = std::string (*)(TypeTag tag, uint32_t oid);
   static void installNameWriter(NameWriter writer) noexcept;
   // The text of an identifier of the type: a type identifier's built-in type name, a relation's or user-defined
   // type's name through the name writer, else the number in unsigned decimal.
   static std::string textOf(Type type, uint32_t oid);

   // Unsigned decimal digits, white space allowed around them, give the number for every type
   // (22003 beyond 4294967295). Any other text is a name: 22P02 "invalid oid" for oid and the
   // types handled like it; the name-resolving types (regproc, regprocedure, regclass, regtype)
   // read an optionally qualified name, each part plain or in double quotes, and resolve it
   // (0A000 when no resolver is installed).
   static uint32_t inputOidRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   // The casts of strings into these types: inputOidRaw on the string; Mask sets failed and gives 0 instead of
   // raising; KnownSafe reads text known to name an object as inputOid does.
   static uint32_t inputOid(StringAllocator& allocator, const Type& type, RuntimeString text);
   static uint32_t inputOidMask(StringAllocator& allocator, const Type& type, RuntimeString text, bool& failed);
   static uint32_t inputOidKnownSafe(StringAllocator& allocator, const Type& type, RuntimeString text);
   // The identifier a bigint names, its value when it lies in 0 .. 4294967295; any other value raises 22003.
   static uint32_t oidFromBigInt(int64_t value);
   // The namespace (empty when none is named) and the object name of an optionally qualified name as those
   // types read it, white space around it ignored.
   static std::pair<std::string, std::string> splitObjectName(std::string_view text);
   // textOf the identifier.
   static void outputOid(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);

   // The PostgreSQL binary integer of 4, 2 or 1 bytes, big-endian and sign-extended, taken as
   // unsigned; 22P03 for another length.
   static data128_t inputPGBinaryOid(StringAllocator& allocator, const Type& type, RuntimeString input);
   // 4 bytes, big-endian.
   static void outputPGBinaryOid(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // The same PostgreSQL form from bytes and their length, read as PostgreSQL's binary integer.
   static uint32_t inputPGBinaryOidRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   // The engine's binary form: the number's 4 little-endian bytes; 22P03 "invalid binary oid format" for another length.
   static uint32_t inputBinaryOid(StringAllocator& allocator, const Type& type, RuntimeString input);
   static uint32_t inputBinaryOidRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   static void outputBinaryOid(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // Identifiers have no lazy-binary columnar form: 42883 always.
   [[noreturn]] static uint32_t inputHiveBinaryOid(StringAllocator& allocator, const Type& type, RuntimeString input);
   [[noreturn]] static uint32_t inputHiveBinaryOidRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   [[noreturn]] static void outputHiveBinaryOid(StringAllocator& allocator, OutputCallback sink, void* state, const Type& type, uint32_t value);
   // Placeholders for the identifiers of a database and of a schema by name: 1 for any name but the empty one, which
   // gives 0; no catalog is read.
   static uint32_t getDatabaseByName(RuntimeString name);
   static uint32_t getSchemaByName(RuntimeString name);
   // Enum values: the 32-bit code of a label, its position in the enumeration the type's first modifier names, so
   // that codes order as the labels were declared. The text is the label exactly; 22P02 "invalid input value for
   // enum NAME" otherwise. Mask sets failed and gives 0 instead of raising.
   static unsigned inputEnum(StringAllocator& allocator, const Type& type, RuntimeString text);
   static unsigned inputEnumMask(StringAllocator& allocator, const Type& type, RuntimeString text, bool& failed);
   static unsigned inputEnumKnownSafe(StringAllocator& allocator, const Type& type, RuntimeString text);
   static unsigned inputEnumRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   // The label; a code beyond the labels as its number.
   static void outputEnum(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // The label as a string, for casts into the string types.
   static RuntimeString castEnumToText(StringAllocator& allocator, const Type& type, unsigned code);
   // A value of one enumeration as the value of the same label in another; 22P02 when it has none.
   static unsigned castEnumToEnum(const Type& from, const Type& to, unsigned code);
   // The engine's binary form, as PostgreSQL's, is the label's text.
   static data128_t inputBinaryEnum(StringAllocator& allocator, const Type& type, RuntimeString input);
   static unsigned inputBinaryEnumRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   static void outputBinaryEnum(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   static data128_t inputPGBinaryEnum(StringAllocator& allocator, const Type& type, RuntimeString input);
   static unsigned inputPGBinaryEnumRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   static void outputPGBinaryEnum(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // Enum values have no lazy-binary columnar form: 42883 always.
   [[noreturn]] static unsigned inputHiveBinaryEnum(StringAllocator& allocator, const Type& type, RuntimeString input);
   [[noreturn]] static unsigned inputHiveBinaryEnumRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   [[noreturn]] static void outputHiveBinaryEnum(StringAllocator& allocator, OutputCallback sink, void* state, const Type& type, unsigned value);

   // format_type: the SQL name, with its modifiers, of the type that the identifier and modifier give
   // (Type::interpretPGType; a modifier not given counts as 0), for the query's lifetime. The type OID is in
   // the high 32 bits of the first number, the modifier's bits in the low ones (one argument, so that
   // generated code calls it through a signature the VM has).
   static RuntimeString formatType(StringAllocator* allocator, uint64_t oidAndModifier, bool modifierGiven);

   // The catalog functions of identifiers as the catalog answers them in the current transaction; the catalog lies
   // above the run time and installs them at start-up (0A000 where none is installed). pg_table_is_visible and
   // pg_function_is_visible: whether the search path finds the object under its name; pg_get_userbyid: a role's
   // name, empty for an identifier of none; col_description: a column's comment, the null marker without one.
   struct CatalogReaders {
      bool (*tableIsVisible)(uint32_t oid);
      bool (*functionIsVisible)(uint32_t oid);
      RuntimeString (*getUserById)(StringAllocator* allocator, uint32_t oid, bool temporary);
      RuntimeString (*getColumnDescription)(StringAllocator* allocator, uint32_t oid, int32_t column);
   };
   static void installCatalogReaders(const CatalogReaders& readers) noexcept;
   static bool tableIsVisible(uint32_t oid);
   static bool functionIsVisible(uint32_t oid);
   static RuntimeString getUserById(StringAllocator* allocator, uint32_t oid, bool temporary);
   static RuntimeString getColumnDescription(StringAllocator* allocator, uint32_t oid, int32_t column);
};

}
