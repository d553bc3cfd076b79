// Text of non-string values for casts into the string types, through the types' output functions.
#include "rts/runtime/datetime/ValueText.hpp"

#include "rts/runtime/datetime/BoolDateRuntime.hpp"
#include "rts/runtime/datetime/DateTimeIO.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"
#include "rts/runtime/oid/OidRuntime.hpp"
#include "rts/runtime/query/QueryResources.hpp"

#include <cstring>

namespace norda {

namespace {

// Callback that lets the types' output functions write into a std::string, handed over as context.
// The returned pointer is the end of the text so far, and it holds only until the next append,
// which may move the string's buffer.
char* appendingWriter(StringAllocator*, void* context, char* destination, const char* bytes, uint64_t count) {
   auto* text = static_cast<std::string*>(context);
   // A call with neither destination nor bytes only asks for the current write position, so
   // nothing is appended.
   if (!destination && !bytes) return text->data() + text->size();
   text->append(bytes, count);
   return text->data() + text->size();
}

}

// These tags must each keep a case in format: a tag listed here without one there would be
// reported as having a text and then yield an empty string.
bool ValueText::hasText(Type type) {
   switch (type.getTag()) {
      case TypeTag::SmallInt:
      case TypeTag::Integer:
      case TypeTag::BigInt:
      case TypeTag::Numeric:
      case TypeTag::Double:
      case TypeTag::Bool:
      case TypeTag::Date:
      case TypeTag::Time:
      case TypeTag::Timestamp:
      case TypeTag::TimestampTZ:
      case TypeTag::Interval: return true;
      default: return false;
   }
}

std::string ValueText::format(const void* input, Type type) {
   std::string text;
   uint64_t word = 0;
   // Eight bytes are read whatever the type's width, so a narrower value needs readable memory
   // behind it. The memcpy also puts no alignment demand on input.
   std::memcpy(&word, input, 8);
   switch (type.getTag()) {
      case TypeTag::SmallInt:
      case TypeTag::Integer:
      case TypeTag::BigInt: NumericRuntime::outputInteger(nullptr, appendingWriter, &text, type, word); break;
      case TypeTag::Numeric: NumericRuntime::outputNumeric(nullptr, appendingWriter, &text, type, word); break;
      case TypeTag::Double: NumericRuntime::outputDouble(nullptr, appendingWriter, &text, type, word); break;
      // Only the lowest byte decides, so what lies in the other seven does not matter: a word of
      // 0x0100 gives "false", 0x0101 gives "true".
      case TypeTag::Bool: text = (word & 0xFF) ? "true" : "false"; break;
      case TypeTag::Date: BoolDateRuntime::outputDate(nullptr, appendingWriter, &text, type, word); break;
      case TypeTag::Time: DateTimeIO::outputTime(nullptr, appendingWriter, &text, type, word); break;
      case TypeTag::Timestamp:
      case TypeTag::TimestampTZ: DateTimeIO::outputTimestamp(nullptr, appendingWriter, &text, type, word); break;
      // An interval takes 16 bytes and does not fit into word, so its address is passed in place
      // of the data.
      case TypeTag::Interval: DateTimeIO::outputInterval(nullptr, appendingWriter, &text, type, reinterpret_cast<uint64_t>(input)); break;
      default:
         if (OidRuntime::isObjectIdTag(type.getTag())) text = OidRuntime::textOf(type, static_cast<uint32_t>(word));
         break;
   }
   return text;
}

// The word is placed in a zeroed 16-byte buffer because format expects that many readable bytes.
// Intervals must go through castIntervalToText, since here their second half would be lost as
// zeros.
RuntimeString ValueText::castToText(StringAllocator& allocator, Type type, uint64_t value, bool temporary) {
   alignas(16) unsigned char bytes[16] = {};
   std::memcpy(bytes, &value, 8);
   std::string text = format(bytes, type);
   return allocator.createString(text.data(), static_cast<uint32_t>(text.size()), temporary ? StringLifetime::Temporary : StringLifetime::Query);
}

RuntimeString ValueText::castIntervalToText(StringAllocator& allocator, data128_t value, bool temporary) {
   alignas(16) unsigned char bytes[16];
   std::memcpy(bytes, &value, 16);
   std::string text = format(bytes, Type(TypeTag::Interval, false));
   return allocator.createString(text.data(), static_cast<uint32_t>(text.size()), temporary ? StringLifetime::Temporary : StringLifetime::Query);
}

}
