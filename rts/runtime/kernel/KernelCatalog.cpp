// Comparison and cast kernels of bool, smallint, integer, bigint, numeric, double precision, the string types, date,
// time, timestamp, timestamptz, interval, uuid, aclitem, enum and record values, the casts between json and the string
// types, and the comparisons of arrays and their casts from and into the string types.
#include "rts/runtime/common/KernelCatalog.hpp"

#include "infra/osdep/MergeDouble.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/oid/AclRuntime.hpp"
#include "rts/runtime/value/ArrayReader.hpp"
#include "rts/runtime/value/ArrayRuntime.hpp"
#include "rts/runtime/bytea/ByteaRuntime.hpp"
#include "rts/runtime/kernel/KernelValues.hpp"
#include "rts/runtime/datetime/DateTimeIO.hpp"
#include "rts/runtime/geography/GeographyRuntime.hpp"
#include "rts/runtime/geography/GeographyValueForms.hpp"
#include "rts/runtime/json/JSONRuntime.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"
#include "rts/runtime/oid/OidRuntime.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/runtime/value/StructRuntime.hpp"
#include "rts/runtime/datetime/TransactionTimeZone.hpp"
#include "rts/runtime/uuid/UUIDRuntime.hpp"
#include "rts/runtime/datetime/ValueText.hpp"
#include "rts/runtime/value/VectorRuntime.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace norda {

namespace {

constexpr const char* modulePath = "norda/rts/runtime/KernelCatalog";

using kernelvalues::readDouble;
using kernelvalues::readInteger;
using kernelvalues::writeInteger;

enum class Family { Integer, Numeric, Double, Bool, String, Char1, Date, Time, Timestamp, TimestampTZ, Interval, JSON, Bytea, UUID, AclItem, Enum, Struct, Vector, ObjectId, Array, Geography, Other };

Family familyOf(Type type) {
   // Every odd tag below 70 is the array of the tag before it.
   if ((type.getTagCode() & 1) && type.getTagCode() < 70) return Family::Array;
   switch (type.getTag()) {
      case TypeTag::SmallInt:
      case TypeTag::Integer:
      case TypeTag::BigInt: return Family::Integer;
      case TypeTag::Numeric: return Family::Numeric;
      case TypeTag::Double: return Family::Double;
      case TypeTag::Bool: return Family::Bool;
      case TypeTag::Char:
      case TypeTag::Varchar:
      case TypeTag::Clob: return Family::String;
      case TypeTag::Char1: return Family::Char1;
      case TypeTag::Date: return Family::Date;
      case TypeTag::Time: return Family::Time;
      case TypeTag::Timestamp: return Family::Timestamp;
      case TypeTag::TimestampTZ: return Family::TimestampTZ;
      case TypeTag::Interval: return Family::Interval;
      case TypeTag::JSON: return Family::JSON;
      case TypeTag::Bytea: return Family::Bytea;
      case TypeTag::UUID: return Family::UUID;
      case TypeTag::Geography: return Family::Geography;
      case TypeTag::AclItem: return Family::AclItem;
      case TypeTag::Enum: return Family::Enum;
      case TypeTag::Struct: return Family::Struct;
      case TypeTag::Int2Vector:
      case TypeTag::OidVector: return Family::Vector;
      default: return OidRuntime::isObjectIdTag(type.getTag()) ? Family::ObjectId : Family::Other;
   }
}

bool isNumber(Family family) { return family == Family::Integer || family == Family::Numeric || family == Family::Double; }
// Microsecond values of 64 bits, compared unsigned.
bool isMicroseconds(Family family) { return family == Family::Time || family == Family::Timestamp || family == Family::TimestampTZ; }

__int128 powerOf10(unsigned exponent) {
   __int128 result = 1;
   for (unsigned i = 0; i < exponent; ++i) result *= 10;
   return result;
}

// Rescales a scaled integer, rounding half away from zero when digits are dropped.
__int128 rescale(__int128 value, unsigned from, unsigned to) {
   if (to >= from) return value * powerOf10(to - from);
   __int128 divisor = powerOf10(from - to);
   __int128 quotient = value / divisor;
   __int128 remainder = value % divisor;
   if (2 * (remainder < 0 ? -remainder : remainder) >= divisor) quotient += value < 0 ? -1 : 1;
   return quotient;
}

unsigned scaleOf(Type type) { return familyOf(type) == Family::Numeric ? type.getSecondModifier() : 0; }

std::string_view readText(const void* input, Type type) {
   auto* text = static_cast<const RuntimeString*>(input);
   std::string_view view(text->data(), text->length());
   // Trailing blanks of character(n) values carry no meaning.
   if (type.getTag() == TypeTag::Char)
      while (!view.empty() && view.back() == ' ') view.remove_suffix(1);
   return view;
}

// A numeric of the target's scale; its precision, when declared, bounds the digits.
void writeNumeric(void* output, Type type, __int128 scaled) {
   uint32_t precision = type.getFirstModifier();
   if (precision != 0 && (scaled >= powerOf10(precision) || scaled <= -powerOf10(precision))) RuntimeException::throwOverflow();
   writeInteger(output, Type(TypeTag::BigInt, false), scaled);
}

RuntimeString viewOf(std::string_view text) { return RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())); }

// The conversions between instants, local timestamps, dates and times of day, and of a time of day into the
// interval of its microseconds; the ones from a timestamptz read it in the transaction's time zone.
bool castableInTime(Family f, Family t) {
   switch (f) {
      case Family::Time: return t == Family::Interval || t == Family::Timestamp || t == Family::TimestampTZ;
      case Family::TimestampTZ: return t == Family::Date || t == Family::Time || t == Family::Timestamp;
      case Family::Timestamp: return t == Family::Date || t == Family::Time || t == Family::TimestampTZ;
      case Family::Date: return t == Family::Timestamp || t == Family::TimestampTZ;
      default: return false;
   }
}

uint64_t readMicroseconds(const void* input) {
   uint64_t value;
   std::memcpy(&value, input, 8);
   return value;
}

void convertInTime(const void* input, Family f, void* output, Family t) {
   uint64_t value = readMicroseconds(input);
   if (f == Family::Date) {
      // Midnight of the day; for timestamptz midnight in the transaction's zone.
      value = (value & 0xFFFFFFFFu) * DateTimeRuntime::microsecondsPerDay;
      if (t == Family::TimestampTZ) value = localToUtc(value);
      std::memcpy(output, &value, 8);
      return;
   }
   // A time of day becomes that time on 1900-01-01.
   if (f == Family::Time) value += DateTimeRuntime::timeOfDayDay * DateTimeRuntime::microsecondsPerDay;
   if (f == Family::TimestampTZ) value = utcToLocal(value);
   if (t == Family::Date) {
      auto day = static_cast<uint32_t>(value / DateTimeRuntime::microsecondsPerDay);
      std::memcpy(output, &day, 4);
      return;
   }
   if (t == Family::Time) value %= DateTimeRuntime::microsecondsPerDay;
   if (t == Family::TimestampTZ) value = localToUtc(value);
   std::memcpy(output, &value, 8);
}

// Whether the family's values are texts: the string types and character(1).
bool isText(Family family) { return family == Family::String || family == Family::Char1; }

bool castable(Type from, Type to) {
   Family f = familyOf(from), t = familyOf(to);
   if (f == Family::Other || t == Family::Other) return false;
   // Arrays convert from and into text, and into arrays of the same element type only.
   if (f == Family::Array || t == Family::Array) return f == t ? from.getTag() == to.getTag() : f == Family::String || t == Family::String;
   // character(1) converts only from and into the string types.
   if (f == Family::Char1 || t == Family::Char1) return isText(f) && isText(t);
   // Object identifiers convert among themselves, from and into the integers, and from and into text; a
   // smallint holds no identifier's 32 bits, so none becomes one.
   if (f == Family::ObjectId || t == Family::ObjectId) {
      if (f == Family::ObjectId) return t == Family::ObjectId || t == Family::String || (t == Family::Integer && to.getTag() != TypeTag::SmallInt);
      return f == Family::String || f == Family::Integer;
   }
   // bytea converts only from and into the string types, by its text form.
   if (f == Family::Bytea || t == Family::Bytea) return (f == Family::Bytea || f == Family::String) && (t == Family::Bytea || t == Family::String);
   // geography converts only from and into the string types, by its well-known text.
   if (f == Family::Geography || t == Family::Geography)
      return (f == Family::Geography || f == Family::String) && (t == Family::Geography || t == Family::String);
   // uuid converts only from and into the string types, by its text form.
   if (f == Family::UUID || t == Family::UUID) return (f == Family::UUID || f == Family::String) && (t == Family::UUID || t == Family::String);
   // An enum value converts from and into the string types by its label, and into another enumeration.
   if (f == Family::Enum || t == Family::Enum) return (f == Family::Enum || f == Family::String) && (t == Family::Enum || t == Family::String);
   // A record converts from and into the string types by its literal.
   if (f == Family::Struct || t == Family::Struct) return (f == Family::Struct || f == Family::String) && (t == Family::Struct || t == Family::String);
   // aclitem is read from the string types, by its text naming the roles.
   if (f == Family::AclItem || t == Family::AclItem) return (f == Family::AclItem || f == Family::String) && t == Family::AclItem;
   // int2vector and oidvector are read from the string types, by their text of space-separated elements.
   if (f == Family::Vector || t == Family::Vector) return f == Family::String && t == Family::Vector;
   // json converts only from and into the string types: its value is its text.
   if (f == Family::JSON || t == Family::JSON) return (f == Family::JSON || f == Family::String) && (t == Family::JSON || t == Family::String);
   // Times, timestamps and intervals convert among themselves and from and into text.
   if (isMicroseconds(f) || isMicroseconds(t) || f == Family::Interval || t == Family::Interval)
      return f == t || f == Family::String || t == Family::String || castableInTime(f, t);
   if (f == t || f == Family::String || t == Family::String) return true;
   if (isNumber(f) && isNumber(t)) return true;
   // Booleans convert from and into integer only: smallint and bigint have no such cast.
   return (f == Family::Bool && to.getTag() == TypeTag::Integer) || (from.getTag() == TypeTag::Integer && t == Family::Bool);
}

// An object identifier from or into another type; its text is ValueText's.
void convertObjectId(QueryResources* resources, const void* input, Type from, void* output, Type to) {
   Family f = familyOf(from), t = familyOf(to);
   if (f == Family::String) {
      std::string_view text = readText(input, from);
      uint32_t oid = OidRuntime::inputOidRaw(resources->stringAllocator, to, text.data(), static_cast<unsigned>(text.size()));
      std::memcpy(output, &oid, 4);
      return;
   }
   if (f == Family::Integer) {
      const auto value = static_cast<int64_t>(readInteger(input, from));
      // smallint and integer give their 32 bits; a bigint must be an identifier's unsigned value.
      uint32_t oid = from.getTag() == TypeTag::BigInt ? OidRuntime::oidFromBigInt(value) : static_cast<uint32_t>(value);
      std::memcpy(output, &oid, 4);
      return;
   }
   uint32_t oid;
   std::memcpy(&oid, input, 4);
   if (t == Family::ObjectId) {
      std::memcpy(output, &oid, 4);
   } else if (t == Family::String) {
      std::string text = ValueText::format(input, from);
      *static_cast<RuntimeString*>(output) = resources->stringAllocator.createString(text.data(), static_cast<uint32_t>(text.size()), StringLifetime::Query);
   } else {
      // integer takes the identifier's 32 bits, bigint its unsigned value.
      const __int128 value = to.getTag() == TypeTag::BigInt ? static_cast<__int128>(oid) : static_cast<__int128>(static_cast<int32_t>(oid));
      writeInteger(output, to, value);
   }
}

// A byte string from or into the string types: the text read in the hex or escape form, the bytes
// written in the form the session's bytea_output names.
void convertBytea(QueryResources* resources, const void* input, Type from, void* output, Type to) {
   auto* result = static_cast<RuntimeString*>(output);
   const auto& value = *static_cast<const RuntimeString*>(input);
   if (familyOf(from) == familyOf(to)) {
      *result = value;
   } else if (familyOf(to) == Family::Bytea) {
      std::string text(readText(input, from));
      // A character(n) value is read with the blanks that pad it to n characters, as its text form shows them.
      if (from.getTag() == TypeTag::Char) {
         const int64_t characters = StringRuntime::characterLength(RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())));
         if (characters < from.getFirstModifier()) text.append(from.getFirstModifier() - static_cast<size_t>(characters), ' ');
      }
      *result = ByteaRuntime::inputByteaRaw(resources->stringAllocator, to, text.data(), static_cast<unsigned>(text.size()));
   } else {
      std::string text;
      auto append = [](StringAllocator&, void* state, void* token, const char* bytes, uint64_t count) -> void* {
         if (bytes) static_cast<std::string*>(state)->append(bytes, count);
         return token;
      };
      ByteaRuntime::outputBytea(resources->stringAllocator, append, &text, from, value);
      *result = resources->stringAllocator.createString(text.data(), static_cast<uint32_t>(text.size()), StringLifetime::Query);
   }
}

// Whether an array cast brings numerics to another scale or precision.
bool rescalesNumerics(Type from, Type to) {
   return familyOf(from) == Family::Array && from.getTag() == to.getTag() && elementTypeOf(from).getTag() == TypeTag::Numeric &&
          (from.getFirstModifier() != to.getFirstModifier() || from.getSecondModifier() != to.getSecondModifier());
}

// Converts a non-NULL value; raises for invalid or out-of-range input.
void convert(QueryResources* resources, const void* input, Type from, void* output, Type to) {
   Family f = familyOf(from), t = familyOf(to);
   if (f == Family::Array || t == Family::Array) {
      auto* result = static_cast<RuntimeString*>(output);
      const auto& value = *static_cast<const RuntimeString*>(input);
      if (f == t && rescalesNumerics(from, to)) {
         const NumericArrayRescale rescale{to, from.getSecondModifier()};
         *result = ArrayRuntime::rescaleNumericArray(resources->stringAllocator, &rescale, value);
      } else if (f == t) {
         *result = value;
      } else if (t == Family::Array) {
         *result = ArrayRuntime::inputArray(resources->stringAllocator, to, value);
      } else {
         *result = ArrayRuntime::castToText(resources->stringAllocator, from, value);
      }
      return;
   }
   if (f == Family::ObjectId || t == Family::ObjectId) return convertObjectId(resources, input, from, output, to);
   if (t == Family::Char1) {
      uint32_t code;
      if (f == Family::Char1) {
         std::memcpy(&code, input, 4);
      } else {
         std::string_view text = readText(input, from);
         code = StringRuntime::inputChar1Raw(nullptr, to, text.data(), static_cast<uint32_t>(text.size()));
      }
      std::memcpy(output, &code, 4);
      return;
   }
   if (f == Family::Char1) {
      uint32_t code;
      std::memcpy(&code, input, 4);
      *static_cast<RuntimeString*>(output) = StringRuntime::castCharString(code);
      return;
   }
   if (f == Family::Interval && t == Family::Interval) {
      std::memcpy(output, input, 16);
      return;
   }
   if (f == Family::Time && t == Family::Interval) {
      data128_t interval{readMicroseconds(input), 0};
      std::memcpy(output, &interval, 16);
      return;
   }
   if ((isMicroseconds(f) || (f == Family::Date && isMicroseconds(t))) && t != Family::String) {
      if (f == t)
         std::memcpy(output, input, 8);
      else
         convertInTime(input, f, output, t);
      return;
   }
   if (f == Family::Bytea || t == Family::Bytea) return convertBytea(resources, input, from, output, to);
   if (f == Family::Geography || t == Family::Geography) {
      auto* result = static_cast<RuntimeString*>(output);
      const auto& value = *static_cast<const RuntimeString*>(input);
      if (f == t) {
         *result = value;
      } else if (t == Family::Geography) {
         const std::string_view text = readText(input, from);
         *result = GeographyRuntime::fromWkt(resources->stringAllocator, RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())), false);
      } else {
         *result = geographyvalueforms::castToText(resources->stringAllocator, from, value);
      }
      return;
   }
   if (f == Family::UUID || t == Family::UUID) {
      if (f == t) {
         std::memcpy(output, input, 16);
      } else if (t == Family::UUID) {
         std::string_view text = readText(input, from);
         data128_t value = UUIDRuntime::parseUUID(text.data(), static_cast<unsigned>(text.size()));
         std::memcpy(output, &value, 16);
      } else {
         data128_t value;
         std::memcpy(&value, input, 16);
         *static_cast<RuntimeString*>(output) = UUIDRuntime::castUUIDToText(resources->stringAllocator, value);
      }
      return;
   }
   if (t == Family::AclItem) {
      data128_t value;
      if (f == t) {
         std::memcpy(&value, input, 16);
      } else {
         std::string_view text = readText(input, from);
         value = AclRuntime::inputAclItemRaw(resources->stringAllocator, to, text.data(), static_cast<unsigned>(text.size()));
      }
      std::memcpy(output, &value, 16);
      return;
   }
   if (f == Family::Struct || t == Family::Struct) {
      auto* result = static_cast<RuntimeString*>(output);
      const auto& value = *static_cast<const RuntimeString*>(input);
      if (f == t) {
         *result = value;
      } else if (t == Family::Struct) {
         std::string_view text = readText(input, from);
         *result = StructRuntime::inputStructRaw(resources->stringAllocator, to, text.data(), static_cast<unsigned>(text.size()));
      } else {
         *result = StructRuntime::castStructToText(resources->stringAllocator, from, value);
      }
      return;
   }
   if (t == Family::Vector) {
      std::string_view text = readText(input, from);
      *static_cast<RuntimeString*>(output) =
         VectorRuntime::inputVectorRaw(resources->stringAllocator, to, text.data(), static_cast<uint32_t>(text.size()));
      return;
   }
   if (f == Family::Enum || t == Family::Enum) {
      uint32_t code = 0;
      if (f == Family::String) {
         std::string_view text = readText(input, from);
         code = OidRuntime::inputEnumRaw(resources->stringAllocator, to, text.data(), static_cast<unsigned>(text.size()));
      } else {
         std::memcpy(&code, input, 4);
      }
      if (t == Family::String) {
         *static_cast<RuntimeString*>(output) = OidRuntime::castEnumToText(resources->stringAllocator, from, code);
         return;
      }
      if (f == Family::Enum) code = OidRuntime::castEnumToEnum(from, to, code);
      std::memcpy(output, &code, 4);
      return;
   }
   if (t == Family::JSON || (f == Family::JSON && t == Family::String)) {
      auto* text = static_cast<const RuntimeString*>(input);
      if (f != Family::JSON) JSONRuntime::validateJSON(text->data(), text->length());
      *static_cast<RuntimeString*>(output) = *text;
      return;
   }
   if (t == Family::String) {
      auto* result = static_cast<RuntimeString*>(output);
      if (f == Family::String) {
         *result = *static_cast<const RuntimeString*>(input);
         return;
      }
      std::string text = ValueText::format(input, from);
      *result = resources->stringAllocator.createString(text.data(), static_cast<uint32_t>(text.size()), StringLifetime::Query);
      return;
   }
   if (f == Family::String) {
      std::string_view text = readText(input, from);
      switch (t) {
         case Family::Integer: writeInteger(output, to, NumericRuntime::parseInteger(to, viewOf(text))); return;
         case Family::Numeric: writeInteger(output, to, NumericRuntime::parseNumeric(to, viewOf(text))); return;
         case Family::Double: {
            double value = NumericRuntime::parseDouble(viewOf(text));
            std::memcpy(output, &value, 8);
            return;
         }
         case Family::Bool: *static_cast<uint8_t*>(output) = RuntimeFunctions::parseBool(std::string(text).c_str(), static_cast<unsigned>(text.size())); return;
            case Family::Date:
         case Family::Time:
         case Family::Timestamp:
         case Family::TimestampTZ:
         case Family::Interval: {
            data128_t value = DateTimeIO::inputText(to, text);
            std::memcpy(output, &value, t == Family::Interval ? 16 : t == Family::Date ? 4 : 8);
            return;
         }
         default: return;
      }
   }
   if (f == Family::Bool) {
      writeInteger(output, to, *static_cast<const uint8_t*>(input) ? 1 : 0);
      return;
   }
   if (t == Family::Bool) {
      *static_cast<uint8_t*>(output) = readInteger(input, from) != 0;
      return;
   }
   if (f == Family::Date) {
      std::memcpy(output, input, 4);
      return;
   }
   if (f == Family::Double) {
      double value = readDouble(input);
      if (t == Family::Double) {
         std::memcpy(output, &value, 8);
         return;
      }
      if (!std::isfinite(value)) RuntimeException::throwOverflow();
      // Numerics round half away from zero, integers half to even; the bounds are those of 64 bits exactly.
      double product = value * std::pow(10.0, scaleOf(to));
      double scaled = t == Family::Numeric ? std::round(product) : std::nearbyint(product);
      if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0)) RuntimeException::throwOverflow();
      if (t == Family::Numeric)
         writeNumeric(output, to, static_cast<__int128>(scaled));
      else
         writeInteger(output, to, static_cast<__int128>(scaled));
      return;
   }
   // Integer or numeric source: a scaled integer.
   __int128 scaled = readInteger(input, from);
   unsigned scale = scaleOf(from);
   switch (t) {
      case Family::Integer: writeInteger(output, to, rescale(scaled, scale, 0)); return;
      case Family::Numeric:
         // As generated code casts: a numeric scaled up into as many integer digits as its type has is not held
         // to the target's precision, which arithmetic does not keep its results within.
         if (f == Family::Numeric && scaleOf(to) >= scale && !(to.getFirstModifier() != 0 && (from.getFirstModifier() == 0 ||
               to.getFirstModifier() - scaleOf(to) < from.getFirstModifier() - scale))) {
            writeInteger(output, Type(TypeTag::BigInt, false), rescale(scaled, scale, scaleOf(to)));
            return;
         }
         writeNumeric(output, to, rescale(scaled, scale, scaleOf(to)));
         return;
      case Family::Double: {
         double value = mergeDouble(static_cast<int64_t>(scaled), -static_cast<int32_t>(scale));
         std::memcpy(output, &value, 8);
         return;
      }
      default: return;
   }
}

void castKernel(QueryResources* resources, const void* input, const bool* inputNull, void* output, bool* outputNull, void* context) {
   auto* types = static_cast<const KernelContext*>(context);
   if (*inputNull) {
      *outputNull = true;
      return;
   }
   if (types->mode != ErrorHandling::Mask) {
      convert(resources, input, types->from, output, types->to);
      return;
   }
   try {
      convert(resources, input, types->from, output, types->to);
   } catch (const RuntimeException& e) {
      std::string state = toString(e.state);
      // A byte string's hex form is refused with 22023.
      bool badBytes = state == "22023" && familyOf(types->to) == Family::Bytea;
      if (state != "22003" && state != "22P02" && state != "22008" && !badBytes) throw;
      *outputNull = true;
   }
}

// A text value as its bytes without trailing blanks: character(1) as the UTF-8 bytes of its code
// point (0, a blank, as nothing), kept in the holder.
std::string_view textOfAny(const void* input, Type type, RuntimeString& holder) {
   if (familyOf(type) != Family::Char1) return readText(input, type);
   uint32_t code;
   std::memcpy(&code, input, 4);
   holder = StringRuntime::castCharString(code);
   return {holder.data(), holder.length()};
}

int compareValues(const void* left, Type leftType, const void* right, Type rightType) {
   Family l = familyOf(leftType), r = familyOf(rightType);
   auto order = [](auto a, auto b) { return a < b ? -1 : a > b ? 1 : 0; };
   if (l == Family::Array) {
      const RuntimeString& a = *static_cast<const RuntimeString*>(left);
      const RuntimeString& b = *static_cast<const RuntimeString*>(right);
      const Type leftElement = elementTypeOf(leftType), rightElement = elementTypeOf(rightType);
      // Numerics of two scales compare by their values.
      if (leftElement.getTag() == TypeTag::Numeric && rightElement.getTag() == TypeTag::Numeric)
         return ArrayRuntime::compareNumericArrays(a, b, leftElement.getSecondModifier(), rightElement.getSecondModifier(), leftType);
      return ArrayRuntime::compareArrays(a, b, leftType);
   }
   if (l == Family::Char1 || r == Family::Char1) {
      RuntimeString leftHolder, rightHolder;
      return order(textOfAny(left, leftType, leftHolder).compare(textOfAny(right, rightType, rightHolder)), 0);
   }
   if (l == Family::String) return order(readText(left, leftType).compare(readText(right, rightType)), 0);
   if (l == Family::Geography) return GeographyRuntime::compare(*static_cast<const RuntimeString*>(left), *static_cast<const RuntimeString*>(right));
   if (l == Family::Bytea) return ByteaRuntime::compareByteBlocks(*static_cast<const RuntimeString*>(left), *static_cast<const RuntimeString*>(right));
   // json texts: the shorter is smaller, texts of one length compare by their bytes.
   if (l == Family::JSON) {
      auto* a = static_cast<const RuntimeString*>(left);
      auto* b = static_cast<const RuntimeString*>(right);
      if (a->length() != b->length()) return order(a->length(), b->length());
      return order(std::string_view(a->data(), a->length()).compare(std::string_view(b->data(), b->length())), 0);
   }
   if (l == Family::Struct) return StructRuntime::compareStruct(*static_cast<const RuntimeString*>(left), *static_cast<const RuntimeString*>(right), leftType);
   // Codes of one enumeration, unsigned: the order of its labels.
   if (l == Family::Enum) return order(*static_cast<const uint32_t*>(left), *static_cast<const uint32_t*>(right));
   if (l == Family::Bool) return order(*static_cast<const uint8_t*>(left) != 0, *static_cast<const uint8_t*>(right) != 0);
   // A date is the timestamp of its midnight; against a timestamptz, a date or a timestamp is the instant its
   // wall-clock time names in the transaction's zone.
   bool zoned = l != r && (l == Family::TimestampTZ || r == Family::TimestampTZ);
   auto instant = [zoned](const void* value, Family family) {
      uint64_t timestamp =
         family == Family::Date ? (readMicroseconds(value) & 0xFFFFFFFFu) * DateTimeRuntime::microsecondsPerDay : readMicroseconds(value);
      return zoned && family != Family::TimestampTZ ? localToUtc(timestamp) : timestamp;
   };
   if (l != r && (l == Family::Date || r == Family::Date || zoned)) return order(instant(left, l), instant(right, r));
   if (l == Family::Date) return order(readInteger(left, leftType), readInteger(right, rightType));
   if (isMicroseconds(l)) return order(readMicroseconds(left), readMicroseconds(right));
   if (l == Family::AclItem) {
      data128_t a, b;
      std::memcpy(&a, left, 16);
      std::memcpy(&b, right, 16);
      return AclRuntime::compareAclItem(a, b);
   }
   if (l == Family::UUID) {
      data128_t a, b;
      std::memcpy(&a, left, 16);
      std::memcpy(&b, right, 16);
      return UUIDRuntime::compareUUID(a, b);
   }
   if (l == Family::Interval) {
      data128_t a, b;
      std::memcpy(&a, left, 16);
      std::memcpy(&b, right, 16);
      return DateTimeRuntime::compareInterval(a, b);
   }
   if (l == Family::Double || r == Family::Double) {
      auto asDouble = [](const void* v, Type t) {
         return familyOf(t) == Family::Double ? readDouble(v) : mergeDouble(readInteger(v, t), -static_cast<int32_t>(scaleOf(t)));
      };
      double a = asDouble(left, leftType), b = asDouble(right, rightType);
      // NaN equals NaN and sorts above every other value.
      if (std::isnan(a) || std::isnan(b)) return std::isnan(a) ? (std::isnan(b) ? 0 : 1) : -1;
      return order(a, b);
   }
   unsigned scale = std::max(scaleOf(leftType), scaleOf(rightType));
   return order(rescale(readInteger(left, leftType), scaleOf(leftType), scale), rescale(readInteger(right, rightType), scaleOf(rightType), scale));
}

void compareKernel(QueryResources*, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output, bool* outputNull,
                   void* context) {
   auto* types = static_cast<const KernelContext*>(context);
   auto kind = static_cast<ComparisonKind>(types->mode);
   auto* result = static_cast<uint8_t*>(output);
   if (kind == ComparisonKind::Is || kind == ComparisonKind::IsNot) {
      bool same = (*leftNull && *rightNull) || (!*leftNull && !*rightNull && compareValues(left, types->from, right, types->to) == 0);
      *result = (kind == ComparisonKind::Is) == same;
      return;
   }
   if (*leftNull || *rightNull) {
      *result = 0;
      *outputNull = true;
      return;
   }
   int cmp = compareValues(left, types->from, right, types->to);
   switch (kind) {
      case ComparisonKind::Equal: *result = cmp == 0; break;
      case ComparisonKind::NotEqual: *result = cmp != 0; break;
      case ComparisonKind::Less: *result = cmp < 0; break;
      default: *result = cmp <= 0; break;
   }
}

void castForEqualityKernel(QueryResources* resources, const void* input, const bool* inputNull, bool* lossy, void* output, bool* outputNull, void* context) {
   auto* types = static_cast<const KernelContext*>(context);
   KernelContext mask{types->from, types->to, ErrorHandling::Mask};
   castKernel(resources, input, inputNull, output, outputNull, &mask);
   if (*inputNull || *outputNull) {
      *lossy = !*inputNull;
      return;
   }
   // A timestamp compares with a timestamp with time zone as the instant it names, which is the value converted:
   // a local time that the clocks skip names an instant too, although no local time reads back as it.
   if (types->from.getTag() == TypeTag::Timestamp && types->to.getTag() == TypeTag::TimestampTZ) {
      *lossy = false;
      return;
   }
   // The value is represented exactly when it converts back to the input.
   alignas(16) unsigned char back[16] = {};
   bool backNull = false, falseFlag = false;
   KernelContext reverse{types->to, types->from, ErrorHandling::Mask};
   castKernel(resources, output, &falseFlag, back, &backNull, &reverse);
   *lossy = backNull || compareValues(back, types->from, input, types->from) != 0;
}

KernelHandle makeHandle(void* entry, Type from, Type to, uint8_t mode, bool needsResources) {
   KernelHandle handle;
   handle.owner = std::make_unique<KernelContext>(KernelContext{from, to, mode});
   handle.entry = entry;
   handle.context = handle.owner.get();
   handle.needsQueryResources = needsResources;
   return handle;
}

[[noreturn]] void throwNoKernel(const char* what, Type from, Type to) {
   throw RuntimeException(makeSqlstate("0A000"),
                          LocalizedString(modulePath, "no {0} kernel for the type tags {1} and {2}", what, static_cast<unsigned>(from.getTagCode()),
                                          static_cast<unsigned>(to.getTagCode())));
}

bool producesAllocatedString(Type from, Type to) {
   if (familyOf(to) == Family::Array) return familyOf(from) != Family::Array || rescalesNumerics(from, to);
   if (familyOf(to) == Family::Bytea) return familyOf(from) != Family::Bytea;
   if (familyOf(to) == Family::Geography) return familyOf(from) != Family::Geography;
   if (familyOf(to) == Family::Struct) return familyOf(from) != Family::Struct;
   if (familyOf(to) == Family::Vector) return true;
   return familyOf(to) == Family::String && !isText(familyOf(from)) && familyOf(from) != Family::JSON;
}

}

bool KernelCatalog::hasComparison(Type left, Type right) {
   Family l = familyOf(left), r = familyOf(right);
   // json and vector values have no comparison kernel yet.
   // A date compares with a timestamp as the timestamp of its midnight, both with a timestamptz as instants.
   auto isDateOrInstant = [](Family f) { return f == Family::Date || f == Family::Timestamp || f == Family::TimestampTZ; };
   bool acrossTime = isDateOrInstant(l) && isDateOrInstant(r);
   // Arrays compare with arrays of their own element type only, and only where their elements compare.
   if (l == Family::Array || r == Family::Array)
      return left.getTag() == right.getTag() && elementTypeOf(left).getTag() != TypeTag::JSON;
   // Values of one enumeration only.
   if (l == Family::Enum || r == Family::Enum || l == Family::Struct || r == Family::Struct)
      return l == r && left.getFirstModifier() == right.getFirstModifier();
   return l != Family::Other && l != Family::JSON && l != Family::Vector && l != Family::ObjectId && (l == r || (isNumber(l) && isNumber(r)) || (isText(l) && isText(r)) || acrossTime);
}

KernelHandle KernelCatalog::lookupComparison(ComparisonKind kind, Type left, Type right) {
   if (!hasComparison(left, right) || static_cast<uint8_t>(kind) > 5) throwNoKernel("comparison", left, right);
   return makeHandle(reinterpret_cast<void*>(&compareKernel), left, right, static_cast<uint8_t>(kind), false);
}

bool KernelCatalog::hasCast(Type from, Type to) { return castable(from, to); }

int KernelCatalog::compare(const void* left, Type leftType, const void* right, Type rightType) { return compareValues(left, leftType, right, rightType); }

KernelHandle KernelCatalog::lookupCast(Type from, Type to, ErrorHandling::Type mode) {
   if (!castable(from, to)) throwNoKernel("cast", from, to);
   uint8_t effective = mode == ErrorHandling::Mask || mode == ErrorHandling::KnownSafe ? mode : ErrorHandling::Trap;
   return makeHandle(reinterpret_cast<void*>(&castKernel), from, to, effective, producesAllocatedString(from, to));
}

KernelHandle KernelCatalog::lookupCastForEquality(Type from, Type to) {
   if (!castable(from, to) || !castable(to, from)) throwNoKernel("cast", from, to);
   bool resources = producesAllocatedString(from, to) || producesAllocatedString(to, from);
   return makeHandle(reinterpret_cast<void*>(&castForEqualityKernel), from, to, ErrorHandling::Mask, resources);
}

}
