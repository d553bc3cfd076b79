// The field conversions of the external-format scans by type and form.
#include "rts/external/ExternalFieldInput.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/ByteaRuntime.hpp"
#include "rts/runtime/DateTimeIO.hpp"
#include "rts/runtime/JSONRuntime.hpp"
#include "rts/runtime/NumericRuntime.hpp"
#include "rts/runtime/OidRuntime.hpp"
#include "rts/runtime/QueryResources.hpp"
#include "rts/runtime/RuntimeFunctions.hpp"
#include "rts/runtime/RuntimeString.hpp"
#include "rts/runtime/StringRuntime.hpp"
#include "rts/runtime/UUIDRuntime.hpp"
#include "rts/runtime/ValueInputTable.hpp"
#include "rts/runtime/ValueTextInput.hpp"

#include <bit>
#include <cstring>
#include <string>
#include <string_view>

namespace norda {

namespace {

constexpr const char* modulePath = "rts/external/ExternalFieldInput";

using valuetextinput::boundedTextLength;
using valuetextinput::isTextType;
using valuetextinput::ownedJSON;
using valuetextinput::ownedString;

}

bool ExternalFieldInput::canRead(Form form, Type type) {
   TypeTag tag = type.getTag();
   switch (form) {
      case Form::Text: return valuetextinput::hasTextInput(type);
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
   return valuetextinput::read(allocator, type, bytes, length, validate);
}

data128_t ExternalFieldInput::inputNordaBinaryRaw(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length) {
   if (type.isDynamicString()) {
      if (!isTextType(type.getTag())) return ownedString(allocator, bytes, length);
      StringRuntime::validateUtf8String(std::string_view(bytes, length));
      return ownedString(allocator, bytes, boundedTextLength(type, bytes, length));
   }
   switch (type.getTag()) {
      case TypeTag::Date: return DateTimeIO::inputBinaryDateRaw(bytes, length);
      case TypeTag::Time: return DateTimeIO::inputBinaryTimeRaw(bytes, length);
      case TypeTag::Timestamp:
      case TypeTag::TimestampTZ: return DateTimeIO::inputBinaryTimestampRaw(bytes, length);
      case TypeTag::Interval: return DateTimeIO::inputBinaryIntervalRaw(bytes, length);
      default: break;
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
