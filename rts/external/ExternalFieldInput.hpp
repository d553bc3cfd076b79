// The conversion of one field of external-format data into the storage form of its column's SQL
// type, called by the per-row code that the external-format scans generate: a field in text, in the
// engine's binary COPY form, in PostgreSQL's binary COPY form or in the Hive binary form of RCFile data.
#pragma once

#include "rts/types/Type.hpp"
#include "infra/util/Data128.hpp"

#include <cstdint>

namespace norda {

class StringAllocator;

class [[gnu::visibility("default")]] ExternalFieldInput {
   public:
   enum class Form : uint8_t { Text = 0, NordaBinary = 1, PGBinary = 2, HiveBinary = 3 };

   // Whether fields of the form can be read into values of the type.
   static bool canRead(Form form, Type type);

   // Each reads one non-NULL field of length bytes and returns the value in the type's storage
   // form (the value in the type's width from byte 0, a double's bits, or a run-time string). The
   // bytes of a string value are copied into the allocator, so that the value outlives the scan's
   // buffer; text must be valid UTF-8 (22021). Bad input raises the type's input error.
   // Text: decimal integers, booleans and strings.
   static data128_t inputTextRaw(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length);
   // As inputTextRaw, for a caller that has checked the UTF-8 of every variable-length string field itself
   // (the CSV and TEXT scans do so while they parse): such fields are not checked again.
   static data128_t inputCheckedTextRaw(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length);
   // The engine's form: a fixed-width value's little-endian storage bytes, a string's bytes; 22P03
   // "incorrect binary data format" for a fixed-width field of another width.
   static data128_t inputNordaBinaryRaw(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length);
   // PostgreSQL's binary form of the type.
   static data128_t inputPGBinaryRaw(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length);
   // The Hive binary form of the type, for every type with a text input: strings and json are their
   // bytes, as in the engine's form. Types without such a form raise their own 42883 for a value.
   static data128_t inputHiveBinaryRaw(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length);

   private:
   static data128_t inputText(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length, bool validate);
   // A string or json value of its own bytes, checked as UTF-8; false for other types.
   static bool inputOwnBytes(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length, data128_t& value);
};

}
