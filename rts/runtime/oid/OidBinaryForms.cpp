// The binary forms of identifiers from bytes and their length, which carry the number alone, and the placeholders
// for the identifiers of databases and schemas by name.
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"
#include "rts/runtime/oid/OidRuntime.hpp"

#include <cstring>

namespace norda {

namespace {

// Reads and writes identifiers in the engine's binary form, and reads PostgreSQL's form from raw
// bytes. The engine's reader checks the length and copies the bytes itself, while its writer and
// the PostgreSQL reader hand over to NumericRuntime's integer forms. The lazy-binary entry points
// only raise 42883.
constexpr const char* modulePath = "rts/runtime/OidRuntime";

[[noreturn]] void noLazyBinaryForm() {
   throw RuntimeException(makeSqlstate("42883"), LocalizedString(modulePath, "LazyBinaryColumnarSerDe does not recognize oid data type"));
}

}

uint32_t OidRuntime::inputBinaryOidRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) {
   // The length must be checked before the copy, which always reads four bytes.
   if (length != 4) throw RuntimeException(makeSqlstate("22P03"), LocalizedString(modulePath, "invalid binary oid format"));
   uint32_t oid;
   // Copying needs no alignment of the input and keeps the host's byte order: on a little-endian
   // machine 01 02 00 00 reads as 513.
   std::memcpy(&oid, bytes, 4);
   return oid;
}

uint32_t OidRuntime::inputBinaryOid(StringAllocator& allocator, const Type& type, RuntimeString input) {
   return inputBinaryOidRaw(allocator, type, input.data(), input.length());
}

void OidRuntime::outputBinaryOid(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   NumericRuntime::outputBinaryInteger(allocator, writer, context, type, value);
}

uint32_t OidRuntime::inputPGBinaryOidRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length) {
   // The cast wraps a negative integer modulo 2^32, so -1 becomes 4294967295.
   return static_cast<uint32_t>(NumericRuntime::inputPGBinaryIntegerRaw(allocator, type, bytes, length));
}

uint32_t OidRuntime::inputHiveBinaryOid(StringAllocator&, const Type&, RuntimeString) { noLazyBinaryForm(); }

uint32_t OidRuntime::inputHiveBinaryOidRaw(StringAllocator&, const Type&, const char*, unsigned) { noLazyBinaryForm(); }

void OidRuntime::outputHiveBinaryOid(StringAllocator&, OutputCallback, void*, const Type&, uint32_t) { noLazyBinaryForm(); }

uint32_t OidRuntime::getDatabaseByName(RuntimeString name) { return name.length() ? 1 : 0; }

uint32_t OidRuntime::getSchemaByName(RuntimeString name) { return name.length() ? 1 : 0; }

}
