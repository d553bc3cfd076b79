// Construction, readers, output, hash and truth codes of compile-time SQL values.
#include "cts/algebra/SqlValue.hpp"

#include "cts/algebra/DoubleHashWord.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/codegen/types/TypeLogic.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <sstream>

namespace norda {

namespace {

// Holds one SQL value while a query is compiled: fixed-size values sit in 16 raw bytes, strings in
// a separate payload, and the type decides which of them is read and how many bytes count. The
// factories fill these members, and the readers, output and hash interpret them again by basic
// type. Text output runs the type's output function twice, once to measure and once to copy. The
// truth codes carry three-valued logic as small integers.
constexpr const char* modulePath = "norda/cts/algebra/SqlValue";
constexpr uint64_t M = 0xC6A4A7935BD1E995ull;
constexpr uint64_t K = 0x35A98F4D286A90B9ull;

// Zero maps to zero, so the hash of integer 0 or of false equals the 0 returned for NULL; a hash
// match never proves equality.
uint64_t mix(uint64_t v) {
   uint64_t h = v * M;
   h ^= h >> 47;
   h *= K;
   h ^= h >> 47;
   h *= M;
   h ^= h >> 47;
   return h;
}

// The default covers 128-bit values, but also strings and void, so callers that copy into a single
// word must handle widths above 8.
unsigned widthOf(BasicType basicType) {
   switch (basicType) {
      case BasicType::Bool: return 1;
      case BasicType::Int16: return 2;
      case BasicType::UInt32:
      case BasicType::Int32: return 4;
      case BasicType::UInt64:
      case BasicType::Int64:
      case BasicType::Double: return 8;
      default: return 16;
   }
}

// Follows the output functions' protocol: a call with neither destination nor bytes asks for the
// start position. Here that is the counter's own address, which merely serves as a non-null token;
// nothing is written through the destination.
char* countingWriter(StringAllocator*, void* context, char* destination, const char* bytes, uint64_t count) {
   if (!destination && !bytes) return static_cast<char*>(context);
   *static_cast<uint64_t*>(context) += count;
   return destination;
}

char* copyingWriter(StringAllocator*, void* context, char* destination, const char* bytes, uint64_t count) {
   if (!destination && !bytes) return static_cast<char*>(context);
   // An empty result has a buffer whose address may be null, which memcpy must not be given even
   // for zero bytes.
   if (count) std::memcpy(destination, bytes, count);
   return destination + count;
}

}

SqlValue::SqlValue(SqlValue&& other) noexcept : payload(std::move(other.payload)), type(other.type), null(other.null) {
   std::memcpy(data, other.data, 16);
   std::memset(other.data, 0, 8);
   other.payload.clear();
   other.type = Type();
   other.null = false;
}

SqlValue& SqlValue::operator=(SqlValue&& other) noexcept {
   // Without this test, assigning a value to itself would clear its own payload. Of the source,
   // only the payload is emptied; its bytes, type and null flag stay.
   if (this != &other) {
      std::memcpy(data, other.data, 16);
      payload = std::move(other.payload);
      other.payload.clear();
      type = other.type;
      null = other.null;
   }
   return *this;
}

SqlValue SqlValue::fromData(data128_t bytes, bool null, Type type) {
   SqlValue value;
   std::memcpy(value.data, &bytes, 16);
   value.null = null;
   value.type = type;
   return value;
}

SqlValue SqlValue::fromString(std::string&& payload, bool null, Type type) {
   SqlValue value;
   value.payload = std::move(payload);
   // A moved-from string has unspecified contents; clearing makes sure the caller is left with an
   // empty one.
   payload.clear();
   value.null = null;
   value.type = type;
   return value;
}

SqlValue SqlValue::fromStringCopy(const std::string& payload, Type type) {
   SqlValue value;
   value.payload = payload;
   value.type = type;
   return value;
}

// A nullable type defaults to NULL, any other type to its zero value or the empty string.
SqlValue SqlValue::makeDefault(Type type) {
   if (!type.isNullable()) return makeZero(type);
   SqlValue value;
   value.type = type;
   value.null = true;
   return value;
}

SqlValue SqlValue::makeZero(Type type) {
   SqlValue value;
   value.type = type;
   return value;
}

SqlValue SqlValue::fromInteger(int64_t number, Type type) {
   SqlValue value;
   value.type = type;
   // Copies the leading bytes of the number, which are its low ones on a little-endian machine:
   // 300 as a 16-bit integer stores 0x2C, 0x01. At most the 8 bytes of the number are read.
   std::memcpy(value.data, &number, widthOf(type.getBasicType()) > 8 ? 8 : widthOf(type.getBasicType()));
   return value;
}

SqlValue SqlValue::fromDouble(double number, Type type) {
   SqlValue value;
   value.type = type;
   std::memcpy(value.data, &number, 8);
   return value;
}

// The requested type, not the value's own, picks the width and sign: four bytes of 0xFF give -1 as
// Int32 but 4294967295 as UInt32.
int64_t SqlValue::getIntegerValue(Type asType) const {
   switch (asType.getBasicType()) {
      case BasicType::Int16: {
         int16_t v;
         std::memcpy(&v, data, 2);
         return v;
      }
      case BasicType::UInt32: {
         uint32_t v;
         std::memcpy(&v, data, 4);
         return v;
      }
      case BasicType::Int32: {
         int32_t v;
         std::memcpy(&v, data, 4);
         return v;
      }
      default: {
         int64_t v;
         std::memcpy(&v, data, 8);
         return v;
      }
   }
}

double SqlValue::getDoubleValue() const {
   double v;
   std::memcpy(&v, data, 8);
   return v;
}

// Built on the payload's address, so this value must stay alive and unchanged while the result is
// in use.
RuntimeString SqlValue::getRuntimeString() const { return RuntimeString::view(payload.data(), static_cast<uint32_t>(payload.size())); }

std::vector<char> SqlValue::toBytes(StringAllocator* allocator, int format) const {
   // NULL gives the same empty bytes as an empty string, so callers that must tell them apart
   // check for NULL first.
   if (null) return {};
   // The range is tested before the cast to the format; an unknown format and a type without an
   // output function end in the same error.
   OutputFunction output = format >= 0 && format <= 2 ? codegen::TypeLogic::get(type.getTag()).getOutput(static_cast<codegen::TypeLogic::OutputFormat>(format)) : nullptr;
   if (!output)
   {
      std::ostringstream typeName;
      type.format(typeName, false, false);
      throw RuntimeException(makeSqlstate("0A000"),
         LocalizedString(modulePath, "Values of type {0} cannot be written in result format {1} yet.", typeName.str(), format));
   }
   // The value as its basic type passes it: one word, or a pointer for strings and 128-bit values.
   RuntimeString view;
   data128_t wide = getData();
   uint64_t word = 0;
   switch (type.getBasicType()) {
      case BasicType::Varlen:
         view = getRuntimeString();
         word = reinterpret_cast<uint64_t>(&view);
         break;
      case BasicType::Fixed128: word = reinterpret_cast<uint64_t>(&wide); break;
      // Void has no bytes to pass and leaves the word at 0.
      default: std::memcpy(&word, data, widthOf(type.getBasicType()) > 8 ? 0 : widthOf(type.getBasicType()));
   }
   uint64_t count = 0;
   // Both passes must produce the same bytes, as the second writes into a buffer sized by the
   // first. For the text abc the first counts 3 and the second fills 3 bytes.
   output(allocator, countingWriter, &count, type, word);
   std::vector<char> result(count, 0);
   output(allocator, copyingWriter, result.data(), type, word);
   return result;
}

std::string SqlValue::toString(StringAllocator* allocator) const {
   if (null) return "NULL";
   std::vector<char> bytes = toBytes(allocator, 0);
   return std::string(bytes.begin(), bytes.end());
}

uint64_t SqlValue::hash(const Collator* collator) const {
   if (null) return 0;
   switch (type.getBasicType()) {
      case BasicType::Void: return 0;
      case BasicType::Bool: return mix(data[0]);
      // Goes through the unsigned type of the same width, so that no sign bits are added: -1
      // hashes as 0xFFFF here but as 64 one bits for Int64. Equal numbers of different widths can
      // thus hash differently.
      case BasicType::Int16: return mix(static_cast<uint16_t>(getIntegerValue(type)));
      case BasicType::UInt32:
      case BasicType::Int32: return mix(static_cast<uint32_t>(getIntegerValue(type)));
      case BasicType::Double: {
         return mix(hashWordOfDouble(getDoubleValue()));
      }
      case BasicType::UInt64:
      case BasicType::Int64: return mix(static_cast<uint64_t>(getIntegerValue(type)));
      case BasicType::Fixed128: {
         // An interval hashes by its length, as equal intervals of other parts must.
         data128_t wide = type.getTag() == TypeTag::Interval ? DateTimeRuntime::intervalLength(getData()) : getData();
         // The halves get different final multipliers; with identical steps, equal halves would
         // cancel out in the XOR and all hash to 0.
         uint64_t a = wide.low * M;
         a ^= a >> 47;
         a *= K;
         uint64_t b = wide.high * M;
         b ^= b >> 47;
         b *= M;
         uint64_t h = (a ^ b) * M;
         h ^= h >> 47;
         h *= M;
         h ^= h >> 47;
         return h;
      }
      case BasicType::Varlen: {
         // Strings that are equal under the collation must hash alike even when their bytes
         // differ.
         if (collator) return StringRuntime::hashStringWithCollation(getRuntimeString(), 0, collator);
         return RuntimeFunctions::hash64(payload.data(), payload.size(), 0);
      }
   }
   return 0;
}

// The codes are 0 for true, 1 for false and 2 for NULL. The XOR needs the stored byte to be
// exactly 0 or 1.
int SqlValue::truthCode(bool nullAsFalse) const {
   if (null) return nullAsFalse ? 1 : 2;
   return data[0] ^ 1;
}

// Reverses truthCode with the same flag, except that a NULL folded to false comes back as a plain
// false. Only the NULL result has a nullable type.
SqlValue SqlValue::fromTruthCode(int code, bool nullAsFalse) {
   if (code == 2 && !nullAsFalse) return makeDefault(Type(TypeTag::Bool, true));
   SqlValue value;
   value.type = Type(TypeTag::Bool, false);
   value.data[0] = code == 0 ? 1 : 0;
   return value;
}

// The constant test comes first, so that evaluate runs only on constants.
bool isConstantNull(const algebra::Expression& expression) { return expression.isConstant() && expression.evaluate().isNull(); }

// On false, whether for a non-constant, another type or NULL, the output string is left untouched.
bool getConstantString(const algebra::Expression& expression, std::string& out) {
   if (!expression.isConstant() || !expression.getType().isDynamicString()) return false;
   SqlValue value = expression.evaluate();
   if (value.isNull()) return false;
   out = value.getPayload();
   return true;
}

}
