// The run time of record values, the values of composite types: the record literal in and out, the engine's
// binary form, the default value, the order of two records, and the refused PostgreSQL and lazy-binary forms.
// A value's layout (rts/runtime/StructLayout) comes from the catalog's directory of user-defined types.
#pragma once

#include "rts/types/Type.hpp"
#include "infra/util/Data128.hpp"
#include "rts/runtime/common/OutputCallback.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/common/ValueOutput.hpp"

#include <memory>
#include <string>

namespace norda {

class StringAllocator;
struct StructLayout;

class [[gnu::visibility("default")]] StructRuntime {
   public:
   // The layout of the record type the type word names; 22P02 "invalid composite type" when it names none.
   static std::shared_ptr<const StructLayout> getStructLayout(const Type& type);

   // The literal: the fields' texts between parentheses, separated by commas; an empty field is NULL, a field
   // may be double-quoted (a backslash or a doubled quote inside stands for the next byte); white space around
   // the whole literal is passed over. 22P02 "malformed record literal" otherwise. Mask sets failed and gives the
   // empty string instead of raising.
   static RuntimeString inputStruct(StringAllocator& allocator, const Type& type, RuntimeString text);
   static RuntimeString inputStructMask(StringAllocator& allocator, const Type& type, RuntimeString text, bool& failed);
   static RuntimeString inputStructKnownSafe(StringAllocator& allocator, const Type& type, RuntimeString text);
   static RuntimeString inputStructRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   // The literal, each field as its type writes it, quoted where it would not read back bare.
   static void outputStruct(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // The literal as a string, for casts into the string types.
   static RuntimeString castStructToText(StringAllocator& allocator, const Type& type, RuntimeString value);

   // The engine's binary form is the value's bytes; its input checks them against the layout (22P03).
   static data128_t inputBinaryStruct(StringAllocator& allocator, const Type& type, RuntimeString input);
   static RuntimeString inputBinaryStructRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   static void outputBinaryStruct(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // No PostgreSQL binary form: 0A000 always.
   [[noreturn]] static data128_t inputPGBinaryStruct(StringAllocator& allocator, const Type& type, RuntimeString input);
   [[noreturn]] static RuntimeString inputPGBinaryStructRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   [[noreturn]] static void outputPGBinaryStruct(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // No lazy-binary columnar form: 42883 always.
   [[noreturn]] static RuntimeString inputHiveBinaryStruct(StringAllocator& allocator, const Type& type, RuntimeString input);
   [[noreturn]] static RuntimeString inputHiveBinaryStructRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   [[noreturn]] static void outputHiveBinaryStruct(OutputCallback sink, void* state, const Type& type, RuntimeString value);

   // The value of a record whose nullable fields are NULL, whose other fields are zero (nested records their own
   // default), for the undefined values of generated code.
   static std::string getDefaultValue(const Type& type);

   // -1, 0 or 1: field by field in order, each by its type's order; a NULL field equals a NULL one and sorts after
   // every value.
   static int compareStruct(RuntimeString left, RuntimeString right, const Type& type);

   // The word a record enters a hash as, equal for records that compare equal: its bytes hashed with every double
   // zero as 0.0, every NaN as one NaN, every interval as its length and NULL fields as zeros, nested records and
   // arrays alike; 0 for the empty text, a NULL's. normaliseForHash rewrites the bytes so in place.
   static uint64_t hashWordOfStruct(RuntimeString value, const Type& type);
   static void normaliseForHash(char* bytes, uint32_t length, const Type& type);

   // The field tests of a record that is not NULL, for IS NULL (every field NULL, true for a record without
   // fields) and IS NOT NULL (no field NULL). A field that is a record is tested by its own NULL only.
   static bool allFieldsNull(RuntimeString value, const Type& type);
   static bool anyFieldNull(RuntimeString value, const Type& type);
};

}
