// The field conversions of the external-format scans by type and form.
#include "rts/external/ExternalFieldInput.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/oid/AclRuntime.hpp"
#include "rts/runtime/value/ArrayRuntime.hpp"
#include "rts/runtime/bytea/ByteaRuntime.hpp"
#include "rts/runtime/datetime/DateTimeIO.hpp"
#include "rts/runtime/json/JSONRuntime.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"
#include "rts/runtime/oid/OidRuntime.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/runtime/geography/GeographyRuntime.hpp"
#include "rts/runtime/value/StructRuntime.hpp"
#include "rts/runtime/uuid/UUIDRuntime.hpp"
#include "rts/runtime/value/ValueInputTable.hpp"
#include "rts/runtime/value/ValueTextInput.hpp"

#include <bit>
#include <cstring>
#include <string>
#include <string_view>

namespace norda {

namespace {

// Turns one field of an external-format scan, given as a pointer and a length, into the 16-byte
// value the runtime works with. canRead answers whether a type can be read in a form, and one
// entry point per form then does the conversion. Text goes to the shared value reader; the binary
// forms first single out types whose field bytes are the value itself, then choose a reader by
// type tag. Fixed-size results sit in the low bytes with the rest zero, while variable-size ones
// are built with the caller's allocator. Malformed input raises a runtime exception, whereas a
// type without a reader is an assertion failure, so callers should ask canRead first.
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
         // Every variable-size value is its own bytes.
         if (type.isDynamicString()) return true;
         return type.getNordaBinarySize() != 0;
      // These three alternatives mirror the branches of inputPGBinaryRaw. A type accepted here
      // without a matching branch there would end in its assertion.
      case Form::PGBinary: return isTextType(tag) || tag == TypeTag::JSON || findPGBinaryInput(tag) != nullptr;
      case Form::HiveBinary: return valuetextinput::hasTextInput(type);
   }
   return false;
}

data128_t ExternalFieldInput::inputTextRaw(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length) {
   return inputText(allocator, type, bytes, length, true);
}

data128_t ExternalFieldInput::inputCheckedTextRaw(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length) {
   // Validation is switched off for variable-size types only; fixed-size types are read exactly as
   // through inputTextRaw.
   return inputText(allocator, type, bytes, length, !type.isDynamicString());
}

data128_t ExternalFieldInput::inputText(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length, bool validate) {
   return valuetextinput::read(allocator, type, bytes, length, validate);
}

// Handles text types and JSON for both the Norda and the Hive binary form. On false, value has not
// been written and the caller must go on to its own readers.
bool ExternalFieldInput::inputOwnBytes(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length, data128_t& value) {
   if (isTextType(type.getTag())) {
      // The whole field is validated before boundedTextLength applies the type's length bound, so
      // bytes beyond that bound are checked too.
      StringRuntime::validateUtf8String(std::string_view(bytes, length));
      value = ownedString(allocator, bytes, boundedTextLength(type, bytes, length));
      return true;
   }
   if (type.getTag() != TypeTag::JSON) return false;
   value = ownedJSON(allocator, bytes, length, true);
   return true;
}

data128_t ExternalFieldInput::inputNordaBinaryRaw(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length) {
   if (type.isDynamicString()) {
      // value starts uninitialized and may be read only when the call returns true.
      if (data128_t value; inputOwnBytes(allocator, type, bytes, length, value)) return value;
      // A record's bytes must fit its layout and an array's header, slots and null bitmap its length; byte
      // strings and vectors are taken as they are.
      if (type.getTag() == TypeTag::Struct) {
         const RuntimeString record = StructRuntime::inputBinaryStructRaw(*allocator, type, bytes, length);
         return data128_t{record.words[0], record.words[1]};
      }
      // A geography's bytes are checked by its run time's reader of the serialized form.
      if (type.getTag() == TypeTag::Geography) {
         const RuntimeString geography = GeographyRuntime::inputBinaryGeographyRaw(*allocator, type, bytes, length);
         return data128_t{geography.words[0], geography.words[1]};
      }
      // Array tags are those with the lowest bit set. The reader is called only for its checks:
      // its result is dropped, and the value is made from the unchanged bytes below.
      if (static_cast<uint8_t>(type.getTag()) & 1) ArrayRuntime::inputBinaryArrayRaw(*allocator, type, bytes, length);
      return ownedString(allocator, bytes, length);
   }
   // These types have readers of their own, which receive the length and return before the generic
   // width check below.
   switch (type.getTag()) {
      case TypeTag::Char1: return data128_t{StringRuntime::inputBinaryChar1Raw(allocator, type, bytes, length), 0};
      case TypeTag::Date: return DateTimeIO::inputBinaryDateRaw(bytes, length);
      case TypeTag::Time: return DateTimeIO::inputBinaryTimeRaw(bytes, length);
      case TypeTag::Timestamp:
      case TypeTag::TimestampTZ: return DateTimeIO::inputBinaryTimestampRaw(bytes, length);
      case TypeTag::Interval: return DateTimeIO::inputBinaryIntervalRaw(bytes, length);
      default: break;
   }
   const uint32_t width = type.getNordaBinarySize();
   // Testing for zero separately matters: for a type without a fixed binary size, an empty field
   // would otherwise pass as 0 == 0. A type of width 4 takes exactly 4 bytes; 3 or 8 raise 22P03.
   if (width == 0 || width != length)
      throw RuntimeException(makeSqlstate("22P03"), LocalizedString(modulePath, "incorrect binary data format"));
   data128_t value;
   // The bytes are taken in the machine's own order, without swapping. The copy relies on the
   // width being at most sizeof(value).
   std::memcpy(&value, bytes, width);
   // Clears what the copy left uninitialized: for width 4, bytes 4 to 15. A 16-byte value has
   // nothing left to clear.
   if (width < sizeof(value)) std::memset(reinterpret_cast<char*>(&value) + width, 0, sizeof(value) - width);
   // Any nonzero byte becomes 1, so a stored 2 reads as true in its one normal form. The test
   // looks at the whole low word and therefore needs the clearing above.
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
   // A missing reader means the caller skipped canRead, which makes the same lookup; it is not a
   // fault of the data.
   if (!input) RuntimeException::throwAssertionFailed("an external field was read into a type without PostgreSQL binary input");
   return input(*allocator, type, RuntimeString::view(bytes, length));
}

data128_t ExternalFieldInput::inputHiveBinaryRaw(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length) {
   if (data128_t value; inputOwnBytes(allocator, type, bytes, length, value)) return value;
   // Places a result of up to 64 bits in the low word and zeroes the high one.
   const auto word = [](uint64_t bits) { return data128_t{bits, 0}; };
   StringAllocator& strings = *allocator;
   const TypeTag tag = type.getTag();
   switch (tag) {
      case TypeTag::Bool: return word(RuntimeFunctions::inputHiveBinaryBoolRaw(strings, type, bytes, length));
      // Casting to the unsigned type of the same width first prevents sign extension into the
      // word: -2 becomes 0xFFFE, not 0xFFFFFFFFFFFFFFFE. This matches the zero fill of the Norda
      // binary form.
      case TypeTag::SmallInt: return word(static_cast<uint16_t>(NumericRuntime::inputHiveBinarySmallIntRaw(strings, type, bytes, length)));
      case TypeTag::Integer: return word(static_cast<uint32_t>(NumericRuntime::inputHiveBinaryIntegerRaw(strings, type, bytes, length)));
      case TypeTag::BigInt: return word(static_cast<uint64_t>(NumericRuntime::inputHiveBinaryBigIntRaw(strings, type, bytes, length)));
      case TypeTag::Numeric: return word(static_cast<uint64_t>(NumericRuntime::inputHiveBinaryNumericRaw(strings, type, bytes, length)));
      // Keeps the bit pattern: 1.5 is stored as 0x3FF8000000000000, where a numeric cast would
      // give 1.
      case TypeTag::Double: return word(std::bit_cast<uint64_t>(NumericRuntime::inputHiveBinaryDoubleRaw(strings, type, bytes, length)));
      case TypeTag::Date: return DateTimeIO::inputHiveBinaryDateRaw(bytes, length);
      case TypeTag::Time: return DateTimeIO::inputHiveBinaryTimeRaw(bytes, length);
      case TypeTag::Timestamp:
      case TypeTag::TimestampTZ: return DateTimeIO::inputHiveBinaryTimestampRaw(bytes, length);
      case TypeTag::Interval: return DateTimeIO::inputHiveBinaryIntervalRaw(bytes, length);
      case TypeTag::Char1: return word(StringRuntime::inputBinaryChar1Raw(allocator, type, bytes, length));
      case TypeTag::Bytea: {
         // The form hands out the scan's bytes, which end with the row.
         const RuntimeString borrowed = ByteaRuntime::inputHiveBinaryByteaRaw(strings, type, bytes, length);
         return ownedString(allocator, borrowed.data(), borrowed.length());
      }
      case TypeTag::UUID: return UUIDRuntime::inputHiveBinaryUUIDRaw(strings, type, bytes, length);
      case TypeTag::AclItem: return AclRuntime::inputHiveBinaryAclItemRaw(strings, type, bytes, length);
      case TypeTag::Enum: return word(OidRuntime::inputHiveBinaryEnumRaw(strings, type, bytes, length));
      case TypeTag::Struct: StructRuntime::inputHiveBinaryStructRaw(strings, type, bytes, length);
      default: break;
   }
   // Object identifier types are recognized as a group after the switch; Enum has its own case and
   // has already returned.
   if (OidRuntime::isObjectIdTag(tag)) return word(OidRuntime::inputHiveBinaryOidRaw(strings, type, bytes, length));
   RuntimeException::throwAssertionFailed("an external field was read into a type without Hive binary input");
}

}
