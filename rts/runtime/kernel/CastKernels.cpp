// The cast kernels of the catalog: between numbers, strings, dates and times, identifiers and the other value types.
#include "rts/runtime/kernel/CatalogKernels.hpp"

#include "rts/runtime/kernel/CatalogValues.hpp"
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

namespace norda::catalogkernels {

namespace {

// Converts one SQL value into another type for a cast. The exported entry points differ in how a
// bad value ends: all run castKernel, which passes a NULL through, sets up a Failure for the mode
// and lets convert pick the conversion by the families of the two types. A raising cast leaves by
// exception; a masked one sets the Failure's flag, and castKernel turns it into a NULL over
// whatever was written to the output. castForEquality runs the conversion there and back, to tell
// whether the converted value still stands for the input.
constexpr const char* modulePath = "norda/rts/runtime/kernel/CastKernels";

using namespace catalogvalues;
using kernelfamilies::castableInTime;
using kernelfamilies::isMicroseconds;
using kernelfamilies::isNumber;
using kernelfamilies::isText;
using kernelvalues::readDouble;
using kernelvalues::readInteger;
using kernelvalues::writeInteger;

// How a conversion fails: a trapping cast raises; a masked one only marks the failure, and the kernel gives NULL.
struct Failure {
   // Set from the mode when castKernel builds the object: true for Mask alone, so Trap and
   // KnownSafe both raise.
   bool masked;
   // Once true it stays true for the conversion. The output may hold anything from then on,
   // because castKernel overwrites it.
   bool failed = false;

   // Marks the failure of a masked cast, raises the error of any other.
   template <class Raise>
   void fail(Raise raise) {
      // The callback is expected to throw. Were it to return, the flag below would be set all the
      // same and the cast would give NULL.
      if (!masked) raise();
      failed = true;
   }
   // The flag that a masked input function of the run time sets.
   bool& flag() { return failed; }
};

// An integer of the target's width; 22003 outside its range.
void storeInteger(void* output, Type type, __int128 value, Failure& failure) {
   // Both limits are held in 128 bits, so the test comes before any narrowing: 40000 for a
   // smallint is compared with 32767 and refused, not wrapped. Any tag other than SmallInt and
   // Integer gets the 64-bit bounds.
   const __int128 low = type.getTag() == TypeTag::SmallInt ? INT16_MIN : type.getTag() == TypeTag::Integer ? INT32_MIN : INT64_MIN;
   const __int128 high = type.getTag() == TypeTag::SmallInt ? INT16_MAX : type.getTag() == TypeTag::Integer ? INT32_MAX : INT64_MAX;
   if (value < low || value > high) return failure.fail([&] { kernelvalues::throwIntegerOutOfRange(type.getTag()); });
   writeInteger(output, type, value);
}

// A numeric of the target's scale; its precision, when declared, bounds the digits, and 64 bits always do.
void storeNumeric(void* output, Type type, __int128 scaled, Failure& failure) {
   // A modifier of 0 means no declared precision. For numeric(5,2) the value 999.99 arrives as
   // 99999, below 10^5, and passes; 1000.00 arrives as 100000 and fails.
   uint32_t precision = type.getFirstModifier();
   bool beyondPrecision = precision != 0 && (scaled >= powerOf10(precision) || scaled <= -powerOf10(precision));
   if (beyondPrecision || scaled < INT64_MIN || scaled > INT64_MAX) return failure.fail([] { RuntimeException::throwOverflow(); });
   // A numeric is stored as its scaled 64-bit integer whatever its precision, so it is written as
   // a bigint would be.
   writeInteger(output, Type(TypeTag::BigInt, false), scaled);
}

// The allocator for readers that allocate nothing: the query's when the kernel was given one, else the detached one.
StringAllocator& allocatorOf(QueryResources* resources) { return resources ? resources->stringAllocator : StringAllocator::detached(); }

RuntimeString viewOf(std::string_view text) { return RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())); }

// The zone shifts: a result beyond the timestamps raises 22003 in the zone's code; a masked cast finds it first by
// the offset, which near the ends of the range is the zone's fixed one.
bool shiftLeavesRange(uint64_t value, int sign) {
   // The last timestamp lies beyond the signed 64-bit range.
   const __int128 shifted = static_cast<__int128>(value) + sign * __int128{extractTimeZoneOffset(value)} * 1000000;
   // The offset is in seconds and the value in microseconds. The sign is 1 towards local time and
   // -1 towards UTC: an offset of 3600 moves the value 3600000000 later or earlier. The first and
   // the last timestamp themselves still count as inside.
   return shifted < DateTimeRuntime::minTimestamp || shifted > DateTimeRuntime::maxTimestamp;
}

// The 0 returned on failure is a placeholder, so a caller has to look at failure.failed before it
// computes with the result. The range is tested first for a masked cast because the conversion
// itself would raise.
uint64_t toLocal(uint64_t utc, Failure& failure) {
   if (failure.masked && shiftLeavesRange(utc, 1)) {
      failure.failed = true;
      return 0;
   }
   return utcToLocal(utc);
}

// The counterpart of toLocal with the offset subtracted. Its callers may store the placeholder 0
// unchecked, since castKernel clears the output of a failed cast.
uint64_t toUtc(uint64_t local, Failure& failure) {
   if (failure.masked && shiftLeavesRange(local, -1)) {
      failure.failed = true;
      return 0;
   }
   return localToUtc(local);
}

// Brings the source to a timestamp in microseconds first and then cuts it down to what the target
// keeps. Equal families are copied by the caller and do not come here.
void convertInTime(const void* input, Family f, void* output, Family t, Failure& failure) {
   // A date is four bytes wide, so for it just the low 32 bits of this word count; the mask below
   // drops the rest.
   uint64_t value = readMicroseconds(input);
   if (f == Family::Date) {
      // Midnight of the day; for timestamptz midnight in the transaction's zone. The dates reach further than the timestamps.
      value = (value & 0xFFFFFFFFu) * DateTimeRuntime::microsecondsPerDay;
      // Tested before the zone shift, so that toUtc starts from a value within the timestamps.
      if (value > DateTimeRuntime::maxTimestamp)
         return failure.fail([] { throw RuntimeException(makeSqlstate("22008"), LocalizedString(modulePath, "date out of range for timestamp")); });
      if (t == Family::TimestampTZ) value = toUtc(value, failure);
      std::memcpy(output, &value, 8);
      return;
   }
   // A time of day becomes that time on 1900-01-01.
   if (f == Family::Time) value += DateTimeRuntime::timeOfDayDay * DateTimeRuntime::microsecondsPerDay;
   // Day and time of day depend on the zone, so the shift precedes both: 23:30 UTC in a zone one
   // hour ahead belongs to the next day, at 00:30.
   if (f == Family::TimestampTZ) value = toLocal(value, failure);
   // Without this return the placeholder 0 would be taken apart below as if it were a real
   // instant.
   if (failure.failed) return;
   if (t == Family::Date) {
      // Dates and timestamps count from the same day, so division gives the date and the remainder
      // the time: 176400000000 microseconds are day 2 and 3600000000, that is 01:00.
      auto day = static_cast<uint32_t>(value / DateTimeRuntime::microsecondsPerDay);
      std::memcpy(output, &day, 4);
      return;
   }
   if (t == Family::Time) value %= DateTimeRuntime::microsecondsPerDay;
   // The value is a local time at this point, whether it came from a timestamp or from a time of
   // day placed on its fixed date.
   if (t == Family::TimestampTZ) value = toUtc(value, failure);
   std::memcpy(output, &value, 8);
}


// An object identifier from or into another type; its text is ValueText's.
void convertObjectId(QueryResources* resources, const void* input, Type from, void* output, Type to, Failure& failure) {
   // An identifier is four bytes, read and written with memcpy. The source decides first: text is
   // parsed, an integer is range checked, and what remains is an identifier going to another
   // identifier type, to text or to an integer.
   Family f = familyOf(from), t = familyOf(to);
   if (f == Family::String) {
      std::string_view text = readText(input, from);
      uint32_t oid = failure.masked ? OidRuntime::inputOidMask(allocatorOf(resources), to, viewOf(text), failure.flag())
                                    : OidRuntime::inputOidRaw(allocatorOf(resources), to, text.data(), static_cast<unsigned>(text.size()));
      std::memcpy(output, &oid, 4);
      return;
   }
   if (f == Family::Integer) {
      const auto value = static_cast<int64_t>(readInteger(input, from));
      // smallint and integer give their 32 bits; a bigint must be an identifier's unsigned value.
      if (from.getTag() == TypeTag::BigInt && (value < 0 || value > int64_t{0xFFFFFFFF}))
         return failure.fail([&] { OidRuntime::oidFromBigInt(value); });
      // Keeping 32 bits turns the integer -1 into 4294967295. For a bigint the test above has
      // already refused -1 and 4294967296, so nothing is cut off.
      auto oid = static_cast<uint32_t>(value);
      std::memcpy(output, &oid, 4);
      return;
   }
   uint32_t oid;
   std::memcpy(&oid, input, 4);
   if (t == Family::ObjectId) {
      std::memcpy(output, &oid, 4);
   } else if (t == Family::String) {
      // The formatted text is a local string, so the result is created anew with the query's
      // lifetime. This needs resources to be given, unlike the branches that go through
      // allocatorOf.
      std::string text = ValueText::format(input, from);
      *static_cast<RuntimeString*>(output) = resources->stringAllocator.createString(text.data(), static_cast<uint32_t>(text.size()), StringLifetime::Query);
   } else {
      // integer takes the identifier's 32 bits, bigint its unsigned value.
      const __int128 value = to.getTag() == TypeTag::BigInt ? static_cast<__int128>(oid) : static_cast<__int128>(static_cast<int32_t>(oid));
      // The identifier 4294967295 becomes -1 as an integer and 4294967295 as a bigint. A smallint
      // starts from the 32-bit value too, and storeInteger refuses it when it does not fit, as
      // with 70000.
      storeInteger(output, to, value, failure);
   }
}

// A byte string from or into the string types: the text read in the hex or escape form, the bytes
// written in the form the session's bytea_output names.
void convertBytea(QueryResources* resources, const void* input, Type from, void* output, Type to, Failure& failure) {
   auto* result = static_cast<RuntimeString*>(output);
   const auto& value = *static_cast<const RuntimeString*>(input);
   if (familyOf(from) == familyOf(to)) {
      *result = value;
   } else if (familyOf(to) == Family::Bytea) {
      // Held as an own string and not as a view, because blanks may have to be appended.
      std::string text(readText(input, from));
      // A character(n) value is read with the blanks that pad it to n characters, as its text form shows them.
      if (from.getTag() == TypeTag::Char) {
         // The padding counts characters, not bytes: a character(5) value of one two-byte
         // character gets four blanks and is then six bytes long.
         const int64_t characters = StringRuntime::characterLength(RuntimeString::view(text.data(), static_cast<uint32_t>(text.size())));
         if (characters < from.getFirstModifier()) text.append(from.getFirstModifier() - static_cast<size_t>(characters), ' ');
      }
      *result = failure.masked ? ByteaRuntime::inputByteaMask(resources->stringAllocator, to, viewOf(text), failure.flag())
                               : ByteaRuntime::inputByteaRaw(resources->stringAllocator, to, text.data(), static_cast<unsigned>(text.size()));
   } else {
      std::string text;
      // The callback that outputBytea writes through: state is the string being collected, and the
      // token goes back unchanged. A call with null bytes adds nothing.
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
   // The modifiers are the elements' precision and scale, and a difference in either is enough:
   // from numeric(10,2)[] to numeric(5,2)[] the stored numbers stay the same, but the narrower
   // precision has to be checked.
   return familyOf(from) == Family::Array && from.getTag() == to.getTag() && elementTypeOf(from).getTag() == TypeTag::Numeric &&
          (from.getFirstModifier() != to.getFirstModifier() || from.getSecondModifier() != to.getSecondModifier());
}

// Converts a non-NULL value; invalid or out-of-range input fails as the failure says.
void convert(QueryResources* resources, const void* input, Type from, void* output, Type to, Failure& failure) {
   // The branches are tried in order and each one returns, so later tests rely on earlier ones.
   // Families with their own text functions, such as arrays, bytea and uuid, have to come before
   // the general branch for a string target, which would otherwise format them through ValueText.
   Family f = familyOf(from), t = familyOf(to);
   if (f == Family::Array || t == Family::Array) {
      auto* result = static_cast<RuntimeString*>(output);
      const auto& value = *static_cast<const RuntimeString*>(input);
      if (f == t && rescalesNumerics(from, to)) {
         // The source's scale travels along with the target type, since a scaled element such as
         // 150 does not tell whether it means 1.50 or 15.0.
         const NumericArrayRescale rescale{to, from.getSecondModifier()};
         *result = failure.masked ? ArrayRuntime::rescaleNumericArrayMask(resources->stringAllocator, &rescale, value, failure.flag())
                                  : ArrayRuntime::rescaleNumericArray(resources->stringAllocator, &rescale, value);
      } else if (f == t) {
         *result = value;
      } else if (t == Family::Array) {
         // The empty text is no array literal ('{}' is the empty array).
         if (!failure.masked) {
            *result = ArrayRuntime::castTextToArray(resources->stringAllocator, to, value);
         } else if (readText(input, from).empty()) {
            failure.failed = true;
         } else {
            *result = ArrayRuntime::inputArrayMask(resources->stringAllocator, to, value, failure.flag());
         }
      } else {
         *result = ArrayRuntime::castToText(resources->stringAllocator, from, value);
      }
      return;
   }
   // Placed ahead of the string and integer branches, which would otherwise take an identifier's
   // text or number for a plain one.
   if (f == Family::ObjectId || t == Family::ObjectId) return convertObjectId(resources, input, from, output, to, failure);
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
   // Has to precede the next branch, which also accepts a time as its source. The microseconds
   // fill the first half of the interval and the second half is zero: 01:00 becomes {3600000000,
   // 0}.
   if (f == Family::Time && t == Family::Interval) {
      data128_t interval{readMicroseconds(input), 0};
      std::memcpy(output, &interval, 16);
      return;
   }
   // A date enters here just for a target counted in microseconds. Date to date and date to text
   // go on to the branches further down.
   if ((isMicroseconds(f) || (f == Family::Date && isMicroseconds(t))) && t != Family::String) {
      if (f == t)
         std::memcpy(output, input, 8);
      else
         convertInTime(input, f, output, t, failure);
      return;
   }
   if (f == Family::Bytea || t == Family::Bytea) return convertBytea(resources, input, from, output, to, failure);
   if (f == Family::Geography || t == Family::Geography) {
      auto* result = static_cast<RuntimeString*>(output);
      const auto& value = *static_cast<const RuntimeString*>(input);
      if (f == t) {
         *result = value;
      } else if (t == Family::Geography) {
         const std::string_view text = readText(input, from);
         *result = failure.masked ? GeographyRuntime::fromWktMask(resources->stringAllocator, viewOf(text), false, failure.flag())
                                  : GeographyRuntime::fromWkt(resources->stringAllocator, viewOf(text), false);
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
         // On failure the masked reader sets the flag and its result is still copied out;
         // castKernel replaces it with zeros. The other masked readers in this function that store
         // before the flag is looked at rely on the same.
         data128_t value = failure.masked ? UUIDRuntime::inputUUIDMask(allocatorOf(resources), to, viewOf(text), failure.flag())
                                          : UUIDRuntime::parseUUID(text.data(), static_cast<unsigned>(text.size()));
         std::memcpy(output, &value, 16);
      } else {
         data128_t value;
         std::memcpy(&value, input, 16);
         *static_cast<RuntimeString*>(output) = UUIDRuntime::castUUIDToText(resources->stringAllocator, value);
      }
      return;
   }
   // Just the target is tested. An aclitem that goes to text passes on to the ValueText branch
   // below.
   if (t == Family::AclItem) {
      data128_t value;
      if (f == t) {
         std::memcpy(&value, input, 16);
      } else {
         std::string_view text = readText(input, from);
         value = failure.masked ? AclRuntime::inputAclItemMask(allocatorOf(resources), to, viewOf(text), failure.flag())
                                : AclRuntime::inputAclItemRaw(allocatorOf(resources), to, text.data(), static_cast<unsigned>(text.size()));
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
         *result = failure.masked ? StructRuntime::inputStructMask(resources->stringAllocator, to, viewOf(text), failure.flag())
                                  : StructRuntime::inputStructRaw(resources->stringAllocator, to, text.data(), static_cast<unsigned>(text.size()));
      } else {
         *result = StructRuntime::castStructToText(resources->stringAllocator, from, value);
      }
      return;
   }
   if (t == Family::Vector) {
      std::string_view text = readText(input, from);
      *static_cast<RuntimeString*>(output) =
         failure.masked ? VectorRuntime::inputVectorMask(resources->stringAllocator, to, viewOf(text), failure.flag())
                        : VectorRuntime::inputVectorRaw(resources->stringAllocator, to, text.data(), static_cast<uint32_t>(text.size()));
      return;
   }
   if (f == Family::Enum || t == Family::Enum) {
      // The code is the four-byte value of the enumeration. It comes from a label when the source
      // is text and from the input otherwise, and leaves as a label or as a code.
      uint32_t code = 0;
      if (f == Family::String) {
         std::string_view text = readText(input, from);
         code = failure.masked ? OidRuntime::inputEnumMask(allocatorOf(resources), to, viewOf(text), failure.flag())
                               : OidRuntime::inputEnumRaw(allocatorOf(resources), to, text.data(), static_cast<unsigned>(text.size()));
      } else {
         std::memcpy(&code, input, 4);
      }
      // Text as the target ends here, so the code below is written for an enumeration target.
      if (t == Family::String) {
         *static_cast<RuntimeString*>(output) = OidRuntime::castEnumToText(resources->stringAllocator, from, code);
         return;
      }
      // Into another enumeration by the label, which that one may lack.
      if (f == Family::Enum && failure.masked && from.getFirstModifier() != to.getFirstModifier())
         code = OidRuntime::inputEnumMask(resources->stringAllocator, to, OidRuntime::castEnumToText(resources->stringAllocator, from, code), failure.flag());
      else if (f == Family::Enum)
         code = OidRuntime::castEnumToEnum(from, to, code);
      std::memcpy(output, &code, 4);
      return;
   }
   if (t == Family::JSON || (f == Family::JSON && t == Family::String)) {
      // The result is the source's text itself; the calls below serve as checks and a returned
      // value is dropped. A JSON source skips them, since its text was checked when it became
      // JSON.
      auto* text = static_cast<const RuntimeString*>(input);
      if (f != Family::JSON && failure.masked) {
         JSONRuntime::inputJSONMask(allocatorOf(resources), to, *text, failure.flag());
         if (failure.failed) return;
      } else if (f != Family::JSON) {
         JSONRuntime::validateJSON(text->data(), text->length());
      }
      *static_cast<RuntimeString*>(output) = *text;
      return;
   }
   if (t == Family::String) {
      // A string to another string type is passed on as it stands: no declared length is applied
      // and no blanks are added or removed here.
      auto* result = static_cast<RuntimeString*>(output);
      if (f == Family::String) {
         *result = *static_cast<const RuntimeString*>(input);
         return;
      }
      // Sources without a branch of their own above, such as numbers, booleans and dates, take
      // their text from ValueText. The string is local, hence the copy with the query's lifetime.
      std::string text = ValueText::format(input, from);
      *result = resources->stringAllocator.createString(text.data(), static_cast<uint32_t>(text.size()), StringLifetime::Query);
      return;
   }
   if (f == Family::String) {
      std::string_view text = readText(input, from);
      switch (t) {
         case Family::Integer: {
            // The raising parser takes the width from the type, while the masked readers are
            // separate functions, one for each width.
            if (!failure.masked) return writeInteger(output, to, NumericRuntime::parseInteger(to, viewOf(text)));
            StringAllocator& allocator = allocatorOf(resources);
            switch (to.getTag()) {
               case TypeTag::SmallInt: return writeInteger(output, to, NumericRuntime::inputSmallIntMask(allocator, to, viewOf(text), failure.flag()));
               case TypeTag::Integer: return writeInteger(output, to, NumericRuntime::inputIntegerMask(allocator, to, viewOf(text), failure.flag()));
               default: return writeInteger(output, to, NumericRuntime::inputBigIntMask(allocator, to, viewOf(text), failure.flag()));
            }
         }
         case Family::Numeric: {
            // The reader gets the target type and returns the number already scaled, so it is
            // written directly and does not pass through storeNumeric.
            int64_t value = failure.masked ? NumericRuntime::inputNumericMask(allocatorOf(resources), to, viewOf(text), failure.flag())
                                           : NumericRuntime::parseNumeric(to, viewOf(text));
            return writeInteger(output, to, value);
         }
         case Family::Double: {
            double value = failure.masked ? NumericRuntime::inputDoubleMask(allocatorOf(resources), to, viewOf(text), failure.flag())
                                          : NumericRuntime::parseDouble(viewOf(text));
            std::memcpy(output, &value, 8);
            return;
         }
         case Family::Bool:
            *static_cast<uint8_t*>(output) = failure.masked ? RuntimeFunctions::inputBoolMask(allocatorOf(resources), to, viewOf(text), failure.flag())
                                                            : RuntimeFunctions::parseBool(text.data(), static_cast<unsigned>(text.size()));
            return;
         case Family::Date:
         case Family::Time:
         case Family::Timestamp:
         case Family::TimestampTZ:
         case Family::Interval: {
            data128_t value = DateTimeIO::inputText(to, text, failure.masked ? codegen::InputErrorMode::Mask : codegen::InputErrorMode::Raise, failure.flag());
            // The reader returns 16 bytes for all of these types, but the output has room for the
            // type's own width. Copying more than 4 bytes for a date or 8 for a timestamp would
            // write past it.
            std::memcpy(output, &value, t == Family::Interval ? 16 : t == Family::Date ? 4 : 8);
            return;
         }
         // A pair without a conversion writes nothing and marks no failure, so the types have to
         // be known as castable before the kernel runs.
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
   // Date to date is what remains here; its other targets have been taken above.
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
      // NaN and the infinities have to go before the rounding, because converting them to an
      // integer is undefined in C++.
      if (!std::isfinite(value)) return failure.fail([] { RuntimeException::throwOverflow(); });
      // Numerics round half away from zero, integers half to even; the bounds are those of 64 bits exactly.
      double product = value * std::pow(10.0, scaleOf(to));
      // 2.5 becomes 2 as an integer and 3.5 becomes 4, in the default rounding mode, while a
      // numeric without decimals gets 3 from 2.5. With scale 2, 0.125 is multiplied to 12.5 and
      // rounded to 13, that is 0.13.
      double scaled = t == Family::Numeric ? std::round(product) : std::nearbyint(product);
      // The upper bound is exclusive because 2^63 - 1 has no double of its own: the next one is
      // 2^63, which no longer fits. A product that overflowed to infinity fails here as well.
      if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0)) return failure.fail([] { RuntimeException::throwOverflow(); });
      // So far just the 64-bit range is certain; the store functions still apply the declared
      // precision or the narrower integer width.
      if (t == Family::Numeric)
         storeNumeric(output, to, static_cast<__int128>(scaled), failure);
      else
         storeInteger(output, to, static_cast<__int128>(scaled), failure);
      return;
   }
   // Integer or numeric source: a scaled integer.
   __int128 scaled = readInteger(input, from);
   // An integer counts as scale 0, so both sources share the code below: 12.00 arrives as 1200
   // with scale 2 and becomes 12 for an integer target.
   unsigned scale = scaleOf(from);
   switch (t) {
      case Family::Integer: return storeInteger(output, to, rescale(scaled, scale, 0), failure);
      case Family::Numeric:
         // As generated code casts: a numeric scaled up into as many integer digits as its type has is not held
         // to the target's precision, which arithmetic does not keep its results within.
         if (f == Family::Numeric && scaleOf(to) >= scale && !(to.getFirstModifier() != 0 && (from.getFirstModifier() == 0 ||
               to.getFirstModifier() - scaleOf(to) < from.getFirstModifier() - scale))) {
            // From numeric(5,2) to numeric(8,4) the integer digits grow from 3 to 4, so 12345
            // becomes 1234500 with just the 64-bit bound checked, which the bigint type stands for
            // here. A numeric(6,4) target has 2 integer digits, fewer than 3, and goes to
            // storeNumeric below.
            return storeInteger(output, Type(TypeTag::BigInt, false), rescale(scaled, scale, scaleOf(to)), failure);
         }
         return storeNumeric(output, to, rescale(scaled, scale, scaleOf(to)), failure);
      case Family::Double: {
         // The negated scale is the decimal exponent: 12345 with scale 2 is passed as 12345 and
         // -2, giving 123.45.
         double value = mergeDouble(static_cast<int64_t>(scaled), -static_cast<int32_t>(scale));
         std::memcpy(output, &value, 8);
         return;
      }
      default: return;
   }
}

// A NULL source gives NULL without reading the value.
template <ErrorHandling::Type mode>
void castKernel(QueryResources* resources, const void* input, const bool* inputNull, void* output, bool* outputNull, void* context) {
   auto* types = static_cast<const KernelContext*>(context);
   *outputNull = isNull(inputNull);
   // The output bytes stay as they were, so a caller must look at outputNull before it reads them.
   if (*outputNull) return;
   Failure failure{mode == ErrorHandling::Mask};
   convert(resources, input, types->from, output, types->to, failure);
   // A failed masked cast is NULL with the placeholder zero.
   if (failure.failed) {
      // A reported size of 0 stands for a value held as a RuntimeString, whose own size is cleared
      // instead.
      const uint32_t width = types->to.getNordaBinarySize();
      std::memset(output, 0, width ? width : sizeof(RuntimeString));
      *outputNull = true;
   }
}


}

// Invalid or out-of-range input leaves as an exception, and then the output must not be used.
void castTrap(QueryResources* resources, const void* input, const bool* inputNull, void* output, bool* outputNull, void* context) {
   castKernel<ErrorHandling::Trap>(resources, input, inputNull, output, outputNull, context);
}

// Failures that the conversions mark come back as NULL. The caller cannot tell them from a NULL
// input by outputNull alone; inputNull makes the difference.
void castMask(QueryResources* resources, const void* input, const bool* inputNull, void* output, bool* outputNull, void* context) {
   castKernel<ErrorHandling::Mask>(resources, input, inputNull, output, outputNull, context);
}

// Runs the same checks as castTrap: KnownSafe is not Mask, so a value that does not fit would
// raise.
void castKnownSafe(QueryResources* resources, const void* input, const bool* inputNull, void* output, bool* outputNull, void* context) {
   castKernel<ErrorHandling::KnownSafe>(resources, input, inputNull, output, outputNull, context);
}

// Besides the converted value it reports in lossy whether that value differs from the input, so
// that a comparison with it could go wrong. Casting the double 2.5 to integer gives 2, which
// converts back to 2.0, so lossy is true; for 2.0 it is false.
void castForEquality(QueryResources* resources, const void* input, const bool* inputNull, bool* lossy, void* output, bool* outputNull, void* context) {
   auto* types = static_cast<const KernelContext*>(context);
   // Masked, so a value outside the target's range, such as 70000 for a smallint, is reported as
   // lossy and does not raise.
   castKernel<ErrorHandling::Mask>(resources, input, inputNull, output, outputNull, context);
   // A NULL input stays NULL and has lost nothing. A NULL output from a non-NULL input means the
   // conversion failed, which counts as lossy.
   if (isNull(inputNull) || *outputNull) {
      *lossy = !isNull(inputNull);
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
   // The first conversion gave a value, so falseFlag serves as its NULL flag on the way back.
   bool backNull = false, falseFlag = false;
   // The types change places. The way back is masked too: a converted value that the source type
   // cannot hold sets backNull, which makes the result lossy and raises no error.
   KernelContext reverse{types->to, types->from, ErrorHandling::Mask};
   castKernel<ErrorHandling::Mask>(resources, output, &falseFlag, back, &backNull, &reverse);
   *lossy = backNull || compareValues(back, types->from, input, types->from) != 0;
}

}
