// Reading values from their text forms by type.
#include "rts/runtime/value/ValueTextInput.hpp"

#include "rts/types/ArrayTypes.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/oid/AclRuntime.hpp"
#include "rts/runtime/value/ArrayRuntime.hpp"
#include "rts/runtime/bytea/ByteaRuntime.hpp"
#include "rts/runtime/datetime/DateTimeIO.hpp"
#include "rts/runtime/geography/GeographyRuntime.hpp"
#include "rts/runtime/json/JSONRuntime.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"
#include "rts/runtime/oid/OidRuntime.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/runtime/value/StructRuntime.hpp"
#include "rts/runtime/uuid/UUIDRuntime.hpp"

#include <bit>
#include <string_view>

namespace norda::valuetextinput {

namespace {

// Turns the text of one non-NULL value into the 128-bit form in which its type is stored. read()
// first asks fixedReaderFor for a reader by type tag, and where there is none it tries json,
// arrays and the string types in that order. The readers are adapters: the run-time of each type
// does the parsing, and the result is packed into one word or taken over as two. Text of json and
// string types ends in ownedString, so the value does not point into the caller's buffer.
constexpr const char* modulePath = "rts/runtime/ValueTextInput";

// Copies only the two words: a string too long to be inline still refers to its bytes, which must
// outlive the result.
data128_t wordsOf(RuntimeString string) { return data128_t{string.words[0], string.words[1]}; }

// The upper word is zero. Callers first cast a signed result to the unsigned type of its own
// width, so that the sign does not spread into the upper bits.
data128_t integerWord(uint64_t value) { return data128_t{value, 0}; }

}

bool isTextType(TypeTag tag) { return tag == TypeTag::Char || tag == TypeTag::Varchar || tag == TypeTag::Clob; }

bool hasTextInput(Type type) {
   const TypeTag tag = type.getTag();
   // The existence of a reader answers for its type, so a tag added to fixedReaderFor is accepted
   // here as well.
   return fixedReaderFor(tag) || tag == TypeTag::JSON || isTextType(tag);
}

data128_t ownedString(StringAllocator* allocator, const char* bytes, uint32_t length) {
   // The view serves to find out whether the bytes fit into the value. If they do, it already
   // holds them and the allocator is not needed; if not, it still points to the caller's buffer,
   // and the bytes are copied with query lifetime.
   RuntimeString view = RuntimeString::view(bytes, length);
   if (view.isInline()) return wordsOf(view);
   return wordsOf(allocator->createString(bytes, length, StringLifetime::Query));
}

data128_t ownedJSON(StringAllocator* allocator, const char* bytes, uint32_t length, bool validate) {
   // Only the UTF-8 check depends on validate; the JSON check below runs in either case. The text
   // is then kept unchanged, including its white space.
   if (validate) StringRuntime::validateUtf8String(std::string_view(bytes, length));
   JSONRuntime::validateJSON(bytes, length);
   return ownedString(allocator, bytes, length);
}

// The declared limit counts characters, while length and the result count bytes. For character(3),
// "ab" and three blanks are first cut to "ab" and one blank, the two blanks beyond are accepted,
// and the final trimming gives 2. For character varying(3) the same text gives 3.
uint32_t boundedTextLength(const Type& type, const char* bytes, uint32_t length) {
   const uint32_t limit = type.getFirstModifier();
   const bool blankPadded = type.getTag() == TypeTag::Char;
   // A limit of 0 means that no length was declared; a Clob is not bounded whatever its modifier
   // says.
   if (type.getTag() == TypeTag::Clob || limit == 0) return length;
   uint32_t kept = StringRuntime::limitRawString(bytes, length, limit, false);
   // Going byte by byte is enough here, since in UTF-8 the byte of a blank never occurs inside a
   // longer character.
   for (uint32_t i = kept; i < length; ++i)
      if (bytes[i] != ' ')
         throw RuntimeException(makeSqlstate("22001"), LocalizedString(modulePath, "value too long for type {0}({1})",
                                                          blankPadded ? "character" : "character varying", limit));
   // Trimming comes after the length check and applies to character(n) alone; character varying(n)
   // keeps the blanks that lie within its limit.
   return blankPadded ? StringRuntime::limitRawString(bytes, kept, 0, true) : kept;
}

namespace {

data128_t readSmallInt(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length) {
   // The cast by way of uint16_t stores -1 as 65535; widening the signed value directly would set
   // all 64 bits.
   return integerWord(static_cast<uint16_t>(NumericRuntime::inputSmallIntRaw(*allocator, type, bytes, length)));
}
data128_t readInteger(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length) {
   return integerWord(static_cast<uint32_t>(NumericRuntime::inputIntegerRaw(*allocator, type, bytes, length)));
}
data128_t readBigInt(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length) {
   return integerWord(static_cast<uint64_t>(NumericRuntime::inputBigIntRaw(*allocator, type, bytes, length)));
}
data128_t readBool(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length) {
   return integerWord(RuntimeFunctions::inputBool(*allocator, type, RuntimeString::view(bytes, length)));
}
data128_t readNumeric(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length) {
   return integerWord(static_cast<uint64_t>(NumericRuntime::inputNumericRaw(*allocator, type, bytes, length)));
}
data128_t readDouble(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length) {
   // Stores the bit pattern, not a converted number: 1.0 becomes 0x3FF0000000000000.
   return integerWord(std::bit_cast<uint64_t>(NumericRuntime::inputDoubleRaw(*allocator, type, bytes, length)));
}
// Serves five type tags; the type passed along tells inputText which of them to read.
data128_t readDateTime(StringAllocator*, const Type& type, const char* bytes, uint32_t length) {
   return DateTimeIO::inputText(type, std::string_view(bytes, length));
}
data128_t readUUID(StringAllocator*, const Type&, const char* bytes, uint32_t length) { return UUIDRuntime::parseUUID(bytes, length); }
data128_t readAclItem(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length) {
   return AclRuntime::inputAclItemRaw(*allocator, type, bytes, length);
}
// An identifier's number, or for regclass and the other name-resolving types the name of its object.
data128_t readObjectId(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length) {
   return integerWord(OidRuntime::inputOidRaw(*allocator, type, bytes, length));
}
data128_t readEnum(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length) {
   return integerWord(OidRuntime::inputEnumRaw(*allocator, type, bytes, length));
}
data128_t readStruct(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length) {
   return wordsOf(StructRuntime::inputStructRaw(*allocator, type, bytes, length));
}
// The hex or escape form; the bytes come from the allocator (or are inline).
data128_t readBytea(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length) {
   return wordsOf(ByteaRuntime::inputByteaRaw(*allocator, type, bytes, length));
}
// Well-known text, into a value of the allocator's query memory.
data128_t readGeography(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length) {
   return wordsOf(GeographyRuntime::inputGeographyRaw(*allocator, type, bytes, length));
}
// The character's code point, as character(1) values hold it; a blank is kept as no character (0).
data128_t readChar1(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length) {
   // One byte of ASCII, the usual field, is its own code point.
   if (length == 1 && static_cast<unsigned char>(bytes[0]) < 0x80) return integerWord(bytes[0] == ' ' ? 0 : static_cast<unsigned char>(bytes[0]));
   // This check is unconditional because a TextReader has no validate argument. It comes before
   // the cut to one character, which relies on well-formed text.
   StringRuntime::validateUtf8String(std::string_view(bytes, length));
   uint32_t kept = StringRuntime::limitRawString(bytes, length, 1, false);
   for (uint32_t i = kept; i < length; ++i)
      if (bytes[i] != ' ') throw RuntimeException(makeSqlstate("22001"), LocalizedString(modulePath, "value too long for type {0}({1})", "character", 1));
   // Text of several blanks comes down to zero bytes here, while "é" followed by a blank keeps the
   // two bytes of its character.
   kept = StringRuntime::limitRawString(bytes, kept, 0, true);
   return integerWord(StringRuntime::inputChar1Raw(allocator, type, bytes, kept));
}

}

// Callers must test the result: json, the string types and arrays get null and are handled in
// read() itself.
TextReader fixedReaderFor(TypeTag tag) {
   switch (tag) {
      case TypeTag::SmallInt: return &readSmallInt;
      case TypeTag::Integer: return &readInteger;
      case TypeTag::BigInt: return &readBigInt;
      case TypeTag::Bool: return &readBool;
      case TypeTag::Numeric: return &readNumeric;
      case TypeTag::Double: return &readDouble;
      case TypeTag::Date:
      case TypeTag::Time:
      case TypeTag::Timestamp:
      case TypeTag::TimestampTZ:
      case TypeTag::Interval: return &readDateTime;
      case TypeTag::UUID: return &readUUID;
      case TypeTag::AclItem: return &readAclItem;
      case TypeTag::Enum: return &readEnum;
      case TypeTag::Struct: return &readStruct;
      case TypeTag::Bytea: return &readBytea;
      case TypeTag::Geography: return &readGeography;
      case TypeTag::Char1: return &readChar1;
      // The object identifier types are recognised by OidRuntime's own test instead of being
      // listed here.
      default: return OidRuntime::isObjectIdTag(tag) ? &readObjectId : nullptr;
   }
}

data128_t read(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length, bool validate) {
   if (TextReader reader = fixedReaderFor(type.getTag())) return reader(allocator, type, bytes, length);
   if (type.getTag() == TypeTag::JSON) return ownedJSON(allocator, bytes, length, validate);
   // An array, such as a record's field, by the array's own text input.
   if (codegen::arrayrules::isArrayTag(type.getTag())) return wordsOf(ArrayRuntime::inputArrayRaw(*allocator, type, bytes, length));
   // A type that gets this far without being a string type is an error of the caller, so it fails
   // as an assertion and not as bad input.
   if (!isTextType(type.getTag())) RuntimeException::throwAssertionFailed("a value was read as text into a type without text input");
   if (validate) StringRuntime::validateUtf8String(std::string_view(bytes, length));
   // The length is bounded before the copy, so dropped blanks take no memory and a value may
   // become short enough to be held inline.
   return ownedString(allocator, bytes, boundedTextLength(type, bytes, length));
}

}
