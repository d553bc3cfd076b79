// The field conversions of the external-format scans by type and form.
#include "rts/external/ExternalFieldInput.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/ByteaRuntime.hpp"
#include "rts/runtime/DateTimeIO.hpp"
#include "rts/runtime/JSONRuntime.hpp"
#include "rts/runtime/NumericRuntime.hpp"
#include "rts/runtime/QueryResources.hpp"
#include "rts/runtime/RuntimeFunctions.hpp"
#include "rts/runtime/RuntimeString.hpp"
#include "rts/runtime/StringRuntime.hpp"
#include "rts/runtime/UUIDRuntime.hpp"
#include "rts/runtime/ValueInputTable.hpp"

#include <bit>
#include <cstring>
#include <string>
#include <string_view>

namespace norda {

namespace {

constexpr const char* modulePath = "rts/external/ExternalFieldInput";

bool isTextType(TypeTag tag) { return tag == TypeTag::Char || tag == TypeTag::Varchar || tag == TypeTag::Clob; }

bool isDateTimeType(TypeTag tag) {
   return tag == TypeTag::Date || tag == TypeTag::Time || tag == TypeTag::Timestamp || tag == TypeTag::TimestampTZ || tag == TypeTag::Interval;
}

data128_t wordsOf(RuntimeString string) { return data128_t{string.words[0], string.words[1]}; }

// A string value whose bytes live in the allocator; short strings are held inside the value.
data128_t ownedString(StringAllocator* allocator, const char* bytes, uint32_t length) {
   RuntimeString view = RuntimeString::view(bytes, length);
   if (view.isInline()) return wordsOf(view);
   return wordsOf(allocator->createString(bytes, length, StringLifetime::Query));
}

data128_t integerWord(uint64_t value) { return data128_t{value, 0}; }

// A json document: UTF-8 (when asked to check) and one JSON value, kept as its text in the allocator.
data128_t ownedJSON(StringAllocator* allocator, const char* bytes, uint32_t length, bool validate) {
   if (validate) StringRuntime::validateUtf8String(std::string_view(bytes, length));
   JSONRuntime::validateJSON(bytes, length);
   return ownedString(allocator, bytes, length);
}

// The bytes a value of character(n) or character varying(n) keeps: at most n characters, where only
// blanks may go beyond (22001 for anything else); character(n) without its trailing blanks, as the
// engine keeps it.
uint32_t boundedTextLength(const Type& type, const char* bytes, uint32_t length) {
   const uint32_t limit = type.getFirstModifier();
   const bool blankPadded = type.getTag() == TypeTag::Char;
   if (type.getTag() == TypeTag::Clob || limit == 0) return length;
   uint32_t kept = StringRuntime::limitRawString(bytes, length, limit, false);
   for (uint32_t i = kept; i < length; ++i)
      if (bytes[i] != ' ')
         throw RuntimeException(makeSqlstate("22001"), LocalizedString(modulePath, "value too long for type {0}({1})",
                                                          blankPadded ? "character" : "character varying", limit));
   return blankPadded ? StringRuntime::limitRawString(bytes, kept, 0, true) : kept;
}

}

bool ExternalFieldInput::canRead(Form form, Type type) {
   TypeTag tag = type.getTag();
   switch (form) {
      case Form::Text:
         switch (tag) {
            case TypeTag::SmallInt:
            case TypeTag::Integer:
            case TypeTag::BigInt:
            case TypeTag::Bool:
            case TypeTag::Numeric:
            case TypeTag::Double:
            case TypeTag::Char1:
            case TypeTag::Bytea:
            case TypeTag::JSON:
            case TypeTag::UUID: return true;
            default: return isTextType(tag) || isDateTimeType(tag);
         }
      case Form::NordaBinary:
         if (type.isDynamicString()) return isTextType(tag) || tag == TypeTag::Bytea;
         return type.getNordaBinarySize() != 0;
      case Form::PGBinary: return isTextType(tag) || tag == TypeTag::JSON || findPGBinaryInput(tag) != nullptr;
   }
   return false;
}

data128_t ExternalFieldInput::inputTextRaw(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length) {
   return inputText(allocator, type, bytes, length, true);
}

data128_t ExternalFieldInput::inputCheckedTextRaw(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length) {
   return inputText(allocator, type, bytes, length, !type.isDynamicString());
}

data128_t ExternalFieldInput::inputText(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length, bool validate) {
   switch (type.getTag()) {
      case TypeTag::SmallInt:
         return integerWord(static_cast<uint16_t>(NumericRuntime::inputSmallIntRaw(*allocator, type, bytes, length)));
      case TypeTag::Integer: return integerWord(static_cast<uint32_t>(NumericRuntime::inputIntegerRaw(*allocator, type, bytes, length)));
      case TypeTag::BigInt: return integerWord(static_cast<uint64_t>(NumericRuntime::inputBigIntRaw(*allocator, type, bytes, length)));
      case TypeTag::Bool: return integerWord(RuntimeFunctions::inputBool(*allocator, type, RuntimeString::view(bytes, length)));
      case TypeTag::Numeric: return integerWord(static_cast<uint64_t>(NumericRuntime::inputNumericRaw(*allocator, type, bytes, length)));
      case TypeTag::Double: return integerWord(std::bit_cast<uint64_t>(NumericRuntime::inputDoubleRaw(*allocator, type, bytes, length)));
      case TypeTag::Date:
      case TypeTag::Time:
      case TypeTag::Timestamp:
      case TypeTag::TimestampTZ:
      case TypeTag::Interval: return DateTimeIO::inputText(type, std::string_view(bytes, length));
      case TypeTag::UUID: return UUIDRuntime::parseUUID(bytes, length);
      case TypeTag::JSON: return ownedJSON(allocator, bytes, length, validate);
      case TypeTag::Bytea: {
         // The hex or escape form; the bytes come from the allocator (or are inline).
         RuntimeString value = ByteaRuntime::inputByteaRaw(*allocator, type, bytes, length);
         return data128_t{value.words[0], value.words[1]};
      }
      case TypeTag::Char1: {
         // The character's UTF-8 bytes in the low bytes of the word; a blank is kept as no character.
         StringRuntime::validateUtf8String(std::string_view(bytes, length));
         uint32_t kept = StringRuntime::limitRawString(bytes, length, 1, false);
         for (uint32_t i = kept; i < length; ++i)
            if (bytes[i] != ' ') throw RuntimeException(makeSqlstate("22001"), LocalizedString(modulePath, "value too long for type {0}({1})", "character", 1));
         kept = StringRuntime::limitRawString(bytes, kept, 0, true);
         uint64_t word = 0;
         std::memcpy(&word, bytes, kept);
         return integerWord(word);
      }
      default: break;
   }
   if (!isTextType(type.getTag()))
      RuntimeException::throwAssertionFailed("an external field was read as text into a type without text input");
   if (validate) StringRuntime::validateUtf8String(std::string_view(bytes, length));
   return ownedString(allocator, bytes, boundedTextLength(type, bytes, length));
}

data128_t ExternalFieldInput::inputNordaBinaryRaw(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length) {
   if (type.isDynamicString()) {
      if (!isTextType(type.getTag())) return ownedString(allocator, bytes, length);
      StringRuntime::validateUtf8String(std::string_view(bytes, length));
      return ownedString(allocator, bytes, boundedTextLength(type, bytes, length));
   }
   const uint32_t width = type.getNordaBinarySize();
   if (width == 0 || width != length)
      throw RuntimeException(makeSqlstate("22P03"), LocalizedString(modulePath, "incorrect binary data format"));
   data128_t value;
   std::memcpy(&value, bytes, width);
   if (width < sizeof(value)) std::memset(reinterpret_cast<char*>(&value) + width, 0, sizeof(value) - width);
   if (type.getBasicType() == BasicType::Bool) value.low = value.low != 0;
   return value;
}

data128_t ExternalFieldInput::inputPGBinaryRaw(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length) {
   if (isTextType(type.getTag())) {
      StringRuntime::validateUtf8String(std::string_view(bytes, length));
      return ownedString(allocator, bytes, boundedTextLength(type, bytes, length));
   }
   // PostgreSQL sends a json value as its text.
   if (type.getTag() == TypeTag::JSON) return ownedJSON(allocator, bytes, length, true);
   InputFunction input = findPGBinaryInput(type.getTag());
   if (!input) RuntimeException::throwAssertionFailed("an external field was read into a type without PostgreSQL binary input");
   return input(allocator, type, RuntimeString::view(bytes, length));
}

}
