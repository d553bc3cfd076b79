// The run time of json values: the check that a text is JSON, which json input applies before it keeps the text
// unchanged as the value, and the access functions, which read the validated text directly: members, elements,
// iteration over both, and a value's SQL text.
#pragma once

#include "rts/types/Type.hpp"
#include "infra/util/Data128.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/common/ValueOutput.hpp"

namespace norda {

class StringAllocator;

// A result that is a piece of the document shares its bytes (inline up to 12 bytes, otherwise with the
// document's temporary flag); a missing member or element is the null marker (RuntimeString::nullMarker).
class [[gnu::visibility("default")]] JSONRuntime {
   public:
   // One JSON value (object, array, string, number, true, false or null) between optional white
   // space, or the empty text; 22P02 "invalid JSON document" otherwise. Containers nest at most 1024
   // deep, tracked on a fixed stack rather than by recursion.
   static void validateJSON(const char* bytes, unsigned length);

   // The text, validated, as the value sharing its bytes; the Mask form sets invalid instead of raising,
   // the KnownSafe form does not check.
   static RuntimeString inputJSON(StringAllocator& allocator, const Type& type, RuntimeString text);
   static RuntimeString inputJSONRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   // The binary forms are the text too, checked to be UTF-8 (22021) before it is checked to be JSON. The
   // first has the shape of the value input tables, which read json parameters and COPY fields with it.
   static data128_t inputBinaryJSON(StringAllocator& allocator, const Type& type, RuntimeString input);
   static RuntimeString inputBinaryJSONRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   static RuntimeString inputJSONMask(StringAllocator& allocator, const Type& type, RuntimeString text, bool& invalid);
   static RuntimeString inputJSONKnownSafe(StringAllocator& allocator, const Type& type, RuntimeString text);
   // The document's text written out in one reservation; the value is a pointer to its RuntimeString.
   static void outputJSON(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);

   // The value of the object's member named key (the last one of several), or the marker when the document
   // is no object or has no such member. A name's escapes stand for their characters.
   static RuntimeString traverseObject(RuntimeString document, RuntimeString key);
   // The array's element at index, counted from 0, or from the end for a negative index (-1 the last);
   // the marker outside the array or for a document that is no array.
   static RuntimeString traverseArray(StringAllocator& allocator, RuntimeString document, int index);
   // The elements of an array one at a time: position is the byte offset the next call continues from; the
   // marker at the end. 22023 "cannot call json_array_elements on a non-array" for another document.
   static RuntimeString beginTraverseArray(RuntimeString document, unsigned& position);
   static RuntimeString continueTraverseArray(RuntimeString document, unsigned& position);
   // The members of an object one at a time: the value, with its unescaped name in key. 22023 "cannot call
   // json_each on a non-object" for another document.
   static RuntimeString beginTraverseObject(StringAllocator& allocator, RuntimeString document, RuntimeString& key, unsigned& position);
   static RuntimeString continueTraverseObject(StringAllocator& allocator, RuntimeString document, RuntimeString& key, unsigned& position);
   // A JSON string as its unescaped text; any other value (and the marker) unchanged. An escaped U+0000 is
   // dropped; a surrogate escape without its pair is 22P02.
   static RuntimeString getText(StringAllocator& allocator, RuntimeString value);
   // getText for ->>: a JSON null is no text but SQL's NULL, the marker.
   static RuntimeString getValueText(StringAllocator& allocator, RuntimeString value);

   // The syntax tree of an SQL text as compact JSON, or the marker when the text does not parse, by the dumper that
   // the parser (cts/parser/SyntaxTreeDump.cpp), which sits above the run time, installs from a static initialiser;
   // 0A000 in a program without the parser.
   using SQLAstDumper = RuntimeString (*)(StringAllocator& allocator, RuntimeString text);
   static void installSQLAstDumper(SQLAstDumper dumper) noexcept;
   static RuntimeString dumpSQLAst(StringAllocator& allocator, RuntimeString text);
};

}
