// Values read from their text forms by type, in the storage form of each type: shared by the external-format
// scans (COPY FROM) and by the fields of composite values.
#pragma once

#include "rts/types/Type.hpp"
#include "infra/util/Data128.hpp"

#include <cstdint>

namespace norda {

class StringAllocator;

namespace valuetextinput {

bool isTextType(TypeTag tag);
// Whether the external text forms read the type through read(), which also takes arrays (the fields of records).
bool hasTextInput(Type type);
// The reader of one non-NULL value's text for the types whose reading does not depend on read()'s validate (all
// but json and the string types, which get none); as read(), which calls it.
using TextReader = data128_t (*)(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length);
TextReader fixedReaderFor(TypeTag tag);
// One non-NULL value of the type from its text; the text of a string type is checked to be UTF-8 when validate
// is set, and bounded by the type's declared length (22001); an array by the array's text input. Bad text raises
// its type's input error.
data128_t read(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length, bool validate);
// A string value whose bytes live in the allocator; short strings are held inside the value.
data128_t ownedString(StringAllocator* allocator, const char* bytes, uint32_t length);
// A json document: UTF-8 (when asked to check) and one JSON value, kept as its text.
data128_t ownedJSON(StringAllocator* allocator, const char* bytes, uint32_t length, bool validate);
// The bytes a value of character(n) or character varying(n) keeps: at most n characters, where only blanks may go
// beyond (22001 for anything else); character(n) without its trailing blanks, as the engine keeps it.
uint32_t boundedTextLength(const Type& type, const char* bytes, uint32_t length);

}

}
