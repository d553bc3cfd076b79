// The run time of aclitem values: one entry of an access-control list (grantee, privileges with their
// grant options, grantor), in text form naming roles of the session's first attached database.
#pragma once

#include "rts/types/Type.hpp"
#include "infra/util/Data128.hpp"
#include "rts/runtime/common/OutputCallback.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/common/ValueOutput.hpp"

#include <cstdint>

namespace norda {

class StringAllocator;

// A value holds, little-endian, the grantor role id in bytes 0-3, the grantee role id in bytes 4-7
// (0 is PUBLIC), the privilege bits in bytes 8-11 and zero in bytes 12-15. Privilege bit i stands
// for the i-th letter of "arwdDxtXUCTc", bit 16 + i for its grant option.
class [[gnu::visibility("default")]] AclRuntime {
   public:
   // The text form "grantee=privileges/grantor"; names in double quotes may hold any byte, a
   // doubled quote standing for one. 25P01 without a session, 0A000 without an attached
   // database; 22P02 for a malformed text, an unknown privilege letter or an unknown role.
   static data128_t inputAclItem(StringAllocator& allocator, const Type& type, RuntimeString text);
   // As inputAclItem, but a text that does not parse sets invalid and gives the zero value; the
   // session and database errors are still raised.
   static data128_t inputAclItemMask(StringAllocator& allocator, const Type& type, RuntimeString text, bool& invalid);
   static data128_t inputAclItemKnownSafe(StringAllocator& allocator, const Type& type, RuntimeString text);
   static data128_t inputAclItemRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   // The grantee (nothing for PUBLIC), "=", the granted letters in their fixed order each with "*"
   // for its grant option, "/" and the grantor. Names of letters, digits and "_" only are bare,
   // others quoted; a role the catalog does not hold is written as the empty name.
   static void outputAclItem(StringAllocator& allocator, OutputCallback sink, void* state, const Type& type, data128_t value);
   // outputAclItem, outputBinaryAclItem and outputPGBinaryAclItem in the shape of the value output tables (the item
   // by the address of its 16 bytes), through which results, COPY and arrays write aclitem values.
   static void writeText(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   static void writeBinary(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   static void writePGBinary(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);

   // The engine's binary form: the 16 bytes themselves; 22P03 for another length.
   static data128_t inputBinaryAclItem(StringAllocator& allocator, const Type& type, RuntimeString input);
   static data128_t inputBinaryAclItemRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   static void outputBinaryAclItem(StringAllocator& allocator, OutputCallback sink, void* state, const Type& type, data128_t value);
   // The PostgreSQL and lazy-binary columnar forms do not exist for aclitem: 42883.
   static data128_t inputPGBinaryAclItem(StringAllocator& allocator, const Type& type, RuntimeString input);
   static data128_t inputPGBinaryAclItemRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   static void outputPGBinaryAclItem(StringAllocator& allocator, OutputCallback sink, void* state, const Type& type, data128_t value);
   static data128_t inputHiveBinaryAclItem(StringAllocator& allocator, const Type& type, RuntimeString input);
   static data128_t inputHiveBinaryAclItemRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   static void outputHiveBinaryAclItem(StringAllocator& allocator, OutputCallback sink, void* state, const Type& type, data128_t value);

   static void splitAclItem(data128_t value, uint32_t& grantee, uint32_t& grantor, unsigned& privileges);
   // The 16 bytes compared in memory order as unsigned bytes: -1, 0 or 1.
   static int compareAclItem(data128_t left, data128_t right);
};

}
