// The run time of uuid values: text input and output, the engine's and PostgreSQL's binary forms, and their order.
#pragma once

#include "rts/types/Type.hpp"
#include "infra/util/Data128.hpp"
#include "rts/runtime/common/OutputCallback.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/common/ValueOutput.hpp"

#include <cstdint>

namespace norda {

class StringAllocator;

// A value holds the uuid's 16 bytes in the order of its text form: byte 0 is the value of the first two
// hexadecimal digits. The output functions take the shape of the value output tables (the value by the address
// of its 16 bytes), so that results, COPY and casts into text write uuids as they write every other type.
class [[gnu::visibility("default")]] UUIDRuntime {
   public:
   static constexpr data128_t zero{};

   // 32 hexadecimal digits of either case, optionally in braces, with at most one hyphen after each group of
   // four digits but the last, between optional white space; 22P02 "invalid input syntax for uuid" otherwise.
   // Mask sets invalid and gives zero instead of raising; KnownSafe is for texts known to be valid.
   static data128_t inputUUID(StringAllocator& allocator, const Type& type, RuntimeString text);
   static data128_t inputUUIDMask(StringAllocator& allocator, const Type& type, RuntimeString text, bool& invalid);
   static data128_t inputUUIDKnownSafe(StringAllocator& allocator, const Type& type, RuntimeString text);
   static data128_t inputUUIDRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   // What the text inputs share, for callers without an allocator.
   static data128_t parseUUID(const char* bytes, unsigned length);
   // The lower-case 8-4-4-4-12 form, 36 characters.
   static void outputUUID(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // The text form as a string, for casts into the string types.
   static RuntimeString castUUIDToText(StringAllocator& allocator, data128_t value);

   // The engine's binary form and PostgreSQL's are both the 16 bytes in text order; 22P03 "invalid binary
   // input for uuid" for another length.
   static data128_t inputBinaryUUID(StringAllocator& allocator, const Type& type, RuntimeString input);
   static data128_t inputBinaryUUIDRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   static void outputBinaryUUID(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   static data128_t inputPGBinaryUUID(StringAllocator& allocator, const Type& type, RuntimeString input);
   static data128_t inputPGBinaryUUIDRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   static void outputPGBinaryUUID(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // uuids have no lazy-binary columnar form: 42883 always.
   [[noreturn]] static data128_t inputHiveBinaryUUID(StringAllocator& allocator, const Type& type, RuntimeString input);
   [[noreturn]] static data128_t inputHiveBinaryUUIDRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   [[noreturn]] static void outputHiveBinaryUUID(StringAllocator& allocator, OutputCallback sink, void* state, const Type& type, data128_t value);

   // -1, 0 or 1 by the bytes in text order, unsigned: the order of the text forms.
   static int compareUUID(data128_t left, data128_t right);
};

}
