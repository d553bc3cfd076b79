// Reading values from their text forms by type.
#include "rts/runtime/ValueTextInput.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/AclRuntime.hpp"
#include "rts/runtime/ByteaRuntime.hpp"
#include "rts/runtime/DateTimeIO.hpp"
#include "rts/runtime/JSONRuntime.hpp"
#include "rts/runtime/NumericRuntime.hpp"
#include "rts/runtime/OidRuntime.hpp"
#include "rts/runtime/QueryResources.hpp"
#include "rts/runtime/RuntimeFunctions.hpp"
#include "rts/runtime/RuntimeString.hpp"
#include "rts/runtime/StringRuntime.hpp"
#include "rts/runtime/StructRuntime.hpp"
#include "rts/runtime/UUIDRuntime.hpp"

#include <bit>
#include <string_view>

namespace norda::valuetextinput {

namespace {

// Turns the text form of a value into the two 64-bit words that hold it at run time. read picks
// the parser by type tag: scalars of up to 64 bits go into the first word through integerWord,
// while strings fill both words. Text and JSON pass through ownedString, after the checks on
// encoding, syntax or length that their type needs. Text that does not fit its type ends in an
// exception, not in a shortened value, unless only blanks are cut.
constexpr const char* modulePath = "rts/runtime/ValueTextInput";

bool isDateTimeType(TypeTag tag) {
   return tag == TypeTag::Date || tag == TypeTag::Time || tag == TypeTag::Timestamp || tag == TypeTag::TimestampTZ || tag == TypeTag::Interval;
}

data128_t wordsOf(RuntimeString string) { return data128_t{string.words[0], string.words[1]}; }

data128_t integerWord(uint64_t value) { return data128_t{value, 0}; }

}

bool isTextType(TypeTag tag) { return tag == TypeTag::Char || tag == TypeTag::Varchar || tag == TypeTag::Clob; }

// Lists the same tags that read handles. A tag added to one belongs in the other too, since read
// throws an assertion failure for a type it does not know.
bool hasTextInput(Type type) {
   switch (type.getTag()) {
      case TypeTag::SmallInt:
      case TypeTag::Integer:
      case TypeTag::BigInt:
      case TypeTag::Bool:
      case TypeTag::Numeric:
      case TypeTag::Double:
      case TypeTag::Char1:
      case TypeTag::Bytea:
      case TypeTag::JSON:
      case TypeTag::UUID:
      case TypeTag::AclItem:
      case TypeTag::Enum:
      case TypeTag::Struct: return true;
      default: return isTextType(type.getTag()) || isDateTimeType(type.getTag());
   }
}

data128_t ownedString(StringAllocator* allocator, const char* bytes, uint32_t length) {
   RuntimeString view = RuntimeString::view(bytes, length);
   // An inline string holds its bytes in its own two words, so it needs no allocation and does not
   // depend on the caller's buffer.
   if (view.isInline()) return wordsOf(view);
   return wordsOf(allocator->createString(bytes, length, StringLifetime::Query));
}

data128_t ownedJSON(StringAllocator* allocator, const char* bytes, uint32_t length, bool validate) {
   if (validate) StringRuntime::validateUtf8String(std::string_view(bytes, length));
   // The syntax check runs whatever validate says; the flag only governs the UTF-8 check before
   // it.
   JSONRuntime::validateJSON(bytes, length);
   return ownedString(allocator, bytes, length);
}

// Returns how many of the bytes to store, or throws when the text is too long for the type's
// length modifier. A modifier of 0 means no limit.
uint32_t boundedTextLength(const Type& type, const char* bytes, uint32_t length) {
   const uint32_t limit = type.getFirstModifier();
   const bool blankPadded = type.getTag() == TypeTag::Char;
   if (type.getTag() == TypeTag::Clob || limit == 0) return length;
   uint32_t kept = StringRuntime::limitRawString(bytes, length, limit, false);
   // Blanks beyond the limit are dropped silently, and another character there is an error. With a
   // limit of 3, "abc" followed by two blanks is stored as "abc", while "abcd" throws 22001.
   for (uint32_t i = kept; i < length; ++i)
      if (bytes[i] != ' ')
         throw RuntimeException(makeSqlstate("22001"), LocalizedString(modulePath, "value too long for type {0}({1})",
                                                          blankPadded ? "character" : "character varying", limit));
   // character values are stored without their trailing blanks, which the second call removes;
   // character varying keeps the blanks within the limit.
   return blankPadded ? StringRuntime::limitRawString(bytes, kept, 0, true) : kept;
}

data128_t read(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length, bool validate) {
   switch (type.getTag()) {
      case TypeTag::SmallInt:
         // The cast to the unsigned type of the same width keeps the sign from spreading into the
         // upper bits: -1 becomes 0xFFFF here and 0xFFFFFFFF for an integer.
         return integerWord(static_cast<uint16_t>(NumericRuntime::inputSmallIntRaw(*allocator, type, bytes, length)));
      case TypeTag::Integer: return integerWord(static_cast<uint32_t>(NumericRuntime::inputIntegerRaw(*allocator, type, bytes, length)));
      case TypeTag::BigInt: return integerWord(static_cast<uint64_t>(NumericRuntime::inputBigIntRaw(*allocator, type, bytes, length)));
      case TypeTag::Bool: return integerWord(RuntimeFunctions::inputBool(*allocator, type, RuntimeString::view(bytes, length)));
      case TypeTag::Numeric: return integerWord(static_cast<uint64_t>(NumericRuntime::inputNumericRaw(*allocator, type, bytes, length)));
      // Keeps the bit pattern of the double; a plain conversion would round it to a whole number.
      case TypeTag::Double: return integerWord(std::bit_cast<uint64_t>(NumericRuntime::inputDoubleRaw(*allocator, type, bytes, length)));
      case TypeTag::Date:
      case TypeTag::Time:
      case TypeTag::Timestamp:
      case TypeTag::TimestampTZ:
      case TypeTag::Interval: return DateTimeIO::inputText(type, std::string_view(bytes, length));
      case TypeTag::UUID: return UUIDRuntime::parseUUID(bytes, length);
      case TypeTag::AclItem: return AclRuntime::inputAclItemRaw(*allocator, type, bytes, length);
      case TypeTag::Enum: return integerWord(OidRuntime::inputEnumRaw(*allocator, type, bytes, length));
      case TypeTag::Struct: return wordsOf(StructRuntime::inputStructRaw(*allocator, type, bytes, length));
      case TypeTag::JSON: return ownedJSON(allocator, bytes, length, validate);
      case TypeTag::Bytea: {
         // The hex or escape form; the bytes come from the allocator (or are inline).
         RuntimeString value = ByteaRuntime::inputByteaRaw(*allocator, type, bytes, length);
         return data128_t{value.words[0], value.words[1]};
      }
      case TypeTag::Char1: {
         // The character's code point, as character(1) values hold it; a blank is kept as no character (0).
         StringRuntime::validateUtf8String(std::string_view(bytes, length));
         // One character is kept and only blanks may follow it, as in boundedTextLength. The
         // second limitRawString call then drops a kept blank, so a lone blank reaches
         // inputChar1Raw with length 0.
         uint32_t kept = StringRuntime::limitRawString(bytes, length, 1, false);
         for (uint32_t i = kept; i < length; ++i)
            if (bytes[i] != ' ') throw RuntimeException(makeSqlstate("22001"), LocalizedString(modulePath, "value too long for type {0}({1})", "character", 1));
         kept = StringRuntime::limitRawString(bytes, kept, 0, true);
         return integerWord(StringRuntime::inputChar1Raw(allocator, type, bytes, kept));
      }
      default: break;
   }
   // Only the tags without a case of their own get here, and of those just the three text types
   // may go on.
   if (!isTextType(type.getTag())) RuntimeException::throwAssertionFailed("a value was read as text into a type without text input");
   if (validate) StringRuntime::validateUtf8String(std::string_view(bytes, length));
   // The length is settled before ownedString runs, so text that is too long throws before
   // anything is allocated for it.
   return ownedString(allocator, bytes, boundedTextLength(type, bytes, length));
}

}
