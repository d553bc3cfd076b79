// The field conversions of the external-format scans by type and form.
#include "rts/external/ExternalFieldInput.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/DateTimeIO.hpp"
#include "rts/runtime/NumericRuntime.hpp"
#include "rts/runtime/QueryResources.hpp"
#include "rts/runtime/RuntimeFunctions.hpp"
#include "rts/runtime/RuntimeString.hpp"
#include "rts/runtime/StringRuntime.hpp"
#include "rts/runtime/ValueInputTable.hpp"

#include <cstring>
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

}

bool ExternalFieldInput::canRead(Form form, Type type) {
   TypeTag tag = type.getTag();
   switch (form) {
      case Form::Text:
         return isTextType(tag) || tag == TypeTag::SmallInt || tag == TypeTag::Integer || tag == TypeTag::BigInt || tag == TypeTag::Bool ||
                isDateTimeType(tag);
      case Form::NordaBinary:
         if (type.isDynamicString()) return isTextType(tag) || tag == TypeTag::Bytea;
         return type.getNordaBinarySize() != 0;
      case Form::PGBinary: return isTextType(tag) || findPGBinaryInput(tag) != nullptr;
   }
   return false;
}

data128_t ExternalFieldInput::inputTextRaw(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length) {
   switch (type.getTag()) {
      case TypeTag::SmallInt:
         return integerWord(static_cast<uint16_t>(NumericRuntime::inputSmallIntRaw(*allocator, type, bytes, length)));
      case TypeTag::Integer: return integerWord(static_cast<uint32_t>(NumericRuntime::inputIntegerRaw(*allocator, type, bytes, length)));
      case TypeTag::BigInt: return integerWord(static_cast<uint64_t>(NumericRuntime::inputBigIntRaw(*allocator, type, bytes, length)));
      case TypeTag::Bool: return integerWord(RuntimeFunctions::inputBool(*allocator, type, RuntimeString::view(bytes, length)));
      case TypeTag::Date:
      case TypeTag::Time:
      case TypeTag::Timestamp:
      case TypeTag::TimestampTZ:
      case TypeTag::Interval: return DateTimeIO::inputText(type, std::string_view(bytes, length));
      default: break;
   }
   if (!isTextType(type.getTag()))
      RuntimeException::throwAssertionFailed("an external field was read as text into a type without text input");
   StringRuntime::validateUtf8String(std::string_view(bytes, length));
   return ownedString(allocator, bytes, length);
}

data128_t ExternalFieldInput::inputNordaBinaryRaw(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length) {
   if (type.isDynamicString()) {
      if (isTextType(type.getTag())) StringRuntime::validateUtf8String(std::string_view(bytes, length));
      return ownedString(allocator, bytes, length);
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
      return ownedString(allocator, bytes, length);
   }
   InputFunction input = findPGBinaryInput(type.getTag());
   if (!input) RuntimeException::throwAssertionFailed("an external field was read into a type without PostgreSQL binary input");
   return input(allocator, type, RuntimeString::view(bytes, length));
}

}
