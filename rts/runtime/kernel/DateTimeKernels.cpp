// Kernels of date/time arithmetic, extraction and truncation; a timestamptz is read in the transaction's zone
// for its calendar fields and kept in UTC for its epoch.
#include "rts/runtime/kernel/DateTimeKernels.hpp"

#include "infra/util/DateTimeRuntime.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/datetime/DateTimeArithmetic.hpp"
#include "rts/runtime/datetime/DateTimeCalls.hpp"
#include "rts/runtime/datetime/DateTimeFields.hpp"
#include "rts/runtime/datetime/KorvaneDates.hpp"
#include "rts/runtime/kernel/KernelValues.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/kernel/FunctionKernelHandle.hpp"
#include "rts/types/RuntimeString.hpp"

#include <cstring>
#include <string_view>

namespace norda {

namespace {

using namespace functionnumbers;
using Unit = DateTimeFieldFunctions::Unit;
// Dates count days and timestamps count microseconds from the same origin, so multiplying a date
// by this gives its midnight, and dividing a timestamp by it gives the date.
constexpr uint64_t usPerDay = DateTimeRuntime::microsecondsPerDay;

// The context must be the KernelContext built for this kernel: from and to hold the parameter
// types and mode the function number. The kernels tell from it how wide their slots are.
const KernelContext& contextOf(void* context) { return *static_cast<const KernelContext*>(context); }

// Copying the bytes makes the read independent of the slot's alignment. T fixes how many bytes are
// taken, so it has to match the stored type: 4 for a date, 8 for a time or timestamp, 16 for an
// interval.
template <class T>
T read(const void* input) {
   T value;
   std::memcpy(&value, input, sizeof value);
   return value;
}
// The type of the argument decides how many bytes are written, so callers must pass exactly the
// result type; an expression that widened to 64 bits would overrun a 4-byte slot.
template <class T>
void write(void* output, T value) {
   std::memcpy(output, &value, sizeof value);
}

// The view borrows the bytes of the operand's string and is valid only while that string lives.
// Trailing blanks are kept.
std::string_view textOf(const void* input) {
   const auto* text = static_cast<const RuntimeString*>(input);
   return {text->data(), text->length()};
}

bool isInstant(TypeTag tag) { return tag == TypeTag::Timestamp || tag == TypeTag::TimestampTZ; }
bool isTemporal(TypeTag tag) { return tag == TypeTag::Date || isInstant(tag); }

// A temporal argument as a timestamp: a date as its midnight, a timestamptz as its instant.
uint64_t timestampOf(const void* input, TypeTag tag) {
   if (tag == TypeTag::Date) return uint64_t{read<uint32_t>(input)} * usPerDay;
   // Whatever is not a date passes through as its 64 bits. extractKernel relies on this for a time
   // of day too.
   return read<uint64_t>(input);
}

// The zone flag goes by the original tag. A date has become a timestamp by now, yet it must not be
// shifted into the transaction's zone.
double fieldOf(const void* input, TypeTag tag, Unit unit, std::string_view name) {
   return DateTimeCalls::readField(timestampOf(input, tag), tag == TypeTag::TimestampTZ, unit, name);
}

// EXTRACT as its numeric, of a date, time, timestamp, timestamptz or interval.
void extractKernel(QueryResources*, const void* input, const bool* inputNull, void* output, bool* outputNull, void* context) {
   *outputNull = *inputNull;
   if (*inputNull) return;
   const KernelContext& types = contextOf(context);
   // Each unit has its own function number, so mode alone names the unit. unaryKernelOf has
   // checked that the unit exists and fits the type before handing out this kernel.
   Unit unit = DateTimeFieldFunctions::unitOfExtraction(types.mode);
   TypeTag tag = types.from.getTag();
   if (tag != TypeTag::Interval) {
      // The tag goes along because the same 64 bits mean different things: a time of day, a local
      // timestamp or a UTC instant.
      write(output, DateTimeCalls::extractField(timestampOf(input, tag), tag, unit));
      return;
   }
   write(output, DateTimeFieldFunctions::extractScaledFromInterval(read<data128_t>(input), unit));
}

// date_part(unit, value) and date_trunc(unit, value), the value first as the calls are typed.
void datePartKernel(QueryResources*, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output, bool* outputNull,
                    void* context) {
   *outputNull = *leftNull || *rightNull;
   if (*outputNull) return;
   // The unit is an ordinary text operand here, so it is resolved from its name on each call; in
   // extractKernel the function number fixes it.
   std::string_view name = textOf(right);
   TypeTag tag = contextOf(context).from.getTag();
   // Intervals and times of day branch off first, since neither is a timestamp: one has 16 bytes,
   // the other counts from midnight. What remains is a date, timestamp or timestamptz, which
   // fieldOf handles.
   if (tag == TypeTag::Interval)
      write(output, DateTimeFieldFunctions::extractFromInterval(read<data128_t>(left), DateTimeFieldFunctions::unitOf(name), name));
   else if (tag == TypeTag::Time)
      write(output, DateTimeFieldFunctions::extractFromTime(read<uint64_t>(left), DateTimeFieldFunctions::unitOf(name), name));
   else
      write(output, fieldOf(left, tag, DateTimeFieldFunctions::unitOf(name), name));
}

// The result has the type of the value: 16 bytes for an interval, 4 for a date, 8 for the two
// timestamp types. A time of day does not get here, as findDateTimeBinaryKernel gives no
// date_trunc kernel for it.
void dateTruncKernel(QueryResources*, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output, bool* outputNull,
                     void* context) {
   *outputNull = *leftNull || *rightNull;
   if (*outputNull) return;
   std::string_view name = textOf(right);
   TypeTag tag = contextOf(context).from.getTag();
   if (tag == TypeTag::Interval) {
      write(output, DateTimeFieldFunctions::truncateInterval(read<data128_t>(left), DateTimeFieldFunctions::unitOf(name), name));
      return;
   }
   // A date is lifted to its midnight so that one truncation serves all three types.
   uint64_t truncated = DateTimeCalls::truncate(timestampOf(left, tag), tag == TypeTag::TimestampTZ, DateTimeFieldFunctions::unitOf(name), name);
   // A date goes back to its day number, and the cast makes write store 4 bytes. Day 3 truncated
   // to the day is 3 * usPerDay, and the division yields 3 again.
   if (tag == TypeTag::Date)
      write(output, static_cast<uint32_t>(truncated / usPerDay));
   else
      write(output, truncated);
}

// Branches on the left type, then on the right type or the operator. It expects the operand order
// of a typed call, with the interval to the right of a date, time or instant: when the left
// operand is an interval, the right one is read as a number or as another interval.
void arithmeticKernel(QueryResources*, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output, bool* outputNull,
                      void* context) {
   *outputNull = *leftNull || *rightNull;
   if (*outputNull) return;
   const KernelContext& types = contextOf(context);
   TypeTag l = types.from.getTag(), r = types.to.getTag();
   // The helpers that add an interval take this flag, so subtraction needs no separate path and no
   // negated copy of the interval.
   bool negate = types.mode == Sub;
   if (l == TypeTag::Date) {
      uint32_t date = read<uint32_t>(left);
      switch (r) {
         // The day count is widened to 64 bits before it is negated, because the negation of
         // -2147483648 does not fit into 32 bits.
         case TypeTag::Integer: write(output, DateTimeArithmetic::addDays(date, negate ? -int64_t{read<int32_t>(right)} : read<int32_t>(right))); return;
         case TypeTag::Date: write(output, DateTimeArithmetic::subtractDates(date, read<uint32_t>(right))); return;
         // The date turns into its midnight first, since an interval can carry microseconds that a
         // day number could not hold.
         case TypeTag::Interval: write(output, DateTimeArithmetic::addInterval(uint64_t{date} * usPerDay, read<data128_t>(right), negate)); return;
         default: {
            // A date and a time of day: the time is at most 24:00:00, one day past or before the date.
            data128_t time{read<uint64_t>(right), 0};
            // The high half of the interval is 0, meaning no days and no months, so only
            // microseconds move the midnight. Adding 06:00 adds 21600000000 of them.
            write(output, DateTimeArithmetic::addInterval(uint64_t{date} * usPerDay, time, negate));
            return;
         }
      }
   }
   if (l == TypeTag::Interval) {
      data128_t interval = read<data128_t>(left);
      switch (types.mode) {
         case Mul:
            // A bigint factor has its own routine and does not pass through a double, which holds
            // integers exactly only up to 2^53.
            if (r == TypeTag::BigInt)
               write(output, DateTimeArithmetic::multiplyIntervalByInteger(interval, read<int64_t>(right)));
            else
               write(output, DateTimeArithmetic::multiplyInterval(interval, read<double>(right)));
            return;
         case Div: write(output, DateTimeArithmetic::divideInterval(interval, read<double>(right))); return;
         // Only addition and subtraction are left for an interval, and both read the right operand
         // as an interval too.
         default: write(output, DateTimeArithmetic::addIntervals(interval, read<data128_t>(right), negate)); return;
      }
   }
   // From here on the left operand is a time, timestamp or timestamptz, each of them 8 bytes wide.
   uint64_t value = read<uint64_t>(left);
   // A time of day added to or taken from an instant counts as an interval of its microseconds.
   bool timeOfDay = r == TypeTag::Time && l != TypeTag::Time;
   // What enters here is the difference of two like values. A time minus a time belongs here as
   // well, because timeOfDay is false when the left operand is itself a time.
   if (r != TypeTag::Interval && !timeOfDay) {
      write(output, l == TypeTag::Time ? DateTimeArithmetic::subtractTimes(value, read<uint64_t>(right))
                                       : DateTimeArithmetic::subtractTimestamps(value, read<uint64_t>(right)));
      return;
   }
   // A time of day has only 8 bytes, so it is widened with an empty high half; reading it as an
   // interval would take in 8 bytes that are not part of it.
   data128_t interval = timeOfDay ? data128_t{read<uint64_t>(right), 0} : read<data128_t>(right);
   switch (l) {
      case TypeTag::Time: write(output, DateTimeArithmetic::addIntervalToTime(value, interval, negate)); return;
      // A timestamptz has a routine of its own because the days and months of an interval are
      // calendar steps in a zone, where a day is not always 24 hours long.
      case TypeTag::TimestampTZ: write(output, DateTimeArithmetic::addIntervalInZone(value, interval, negate)); return;
      default: write(output, DateTimeArithmetic::addInterval(value, interval, negate)); return;
   }
}

// age(a, b) of two timestamps or two timestamptz values, the calendar difference; a timestamptz pair is read on
// the transaction's wall clock.
void ageKernel(QueryResources*, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output, bool* outputNull,
               void* context) {
   *outputNull = *leftNull || *rightNull;
   if (*outputNull) return;
   // The lookup admits only two operands of the same type, so the left type speaks for both.
   write(output, DateTimeCalls::age(read<uint64_t>(left), read<uint64_t>(right), contextOf(context).from.getTag() == TypeTag::TimestampTZ));
}

// to_timestamp(seconds since the epoch), the instant of a double.
void epochToTimestampKernel(QueryResources*, const void* input, const bool* inputNull, void* output, bool* outputNull, void*) {
   *outputNull = *inputNull;
   if (*inputNull) return;
   write(output, DateTimeCalls::epochToTimestamp(read<double>(input)));
}

// The extract engine's readings of a text: kvdate and kvdatetime give NULL for text that is none, isdate answers
// false for it and for NULL, never NULL itself.
void korvaneDateKernel(QueryResources* resources, const void* input, const bool* inputNull, void* output, bool* outputNull, void* context) {
   const KernelContext& types = contextOf(context);
   const uint8_t function = types.mode;
   // isdate has to be settled before the general null check, which would turn a NULL input into a
   // NULL answer. The test of inputNull comes first in the conjunction so that the slot of a NULL
   // is never read.
   if (function == IsDate) {
      *outputNull = false;
      *static_cast<uint8_t*>(output) = !*inputNull && KorvaneDates::kvIsDate(kernelvalues::readText(input, types.from));
      return;
   }
   *outputNull = *inputNull;
   if (*inputNull) return;
   const RuntimeString text = kernelvalues::readText(input, types.from);
   // The readings report unusable text through this local. Their return value is written even
   // then, and the null flag set at the end tells the caller to ignore it.
   bool isNull = false;
   if (function == KvDate)
      write(output, KorvaneDates::kvDate(resources->stringAllocator, text, isNull));
   else
      write(output, KorvaneDates::kvDateTime(resources->stringAllocator, text, isNull));
   *outputNull = isNull;
}

// char1 is left out because its slot holds a 32-bit code point and not the RuntimeString that
// textOf expects.
bool isText(TypeTag tag) { return tag == TypeTag::Char || tag == TypeTag::Varchar || tag == TypeTag::Clob; }
// The wider test suits korvaneDateKernel, which reads its operand together with the type and so
// can take a char1 too.
bool isTextOrCharacter(TypeTag tag) { return isText(tag) || tag == TypeTag::Char1; }

bool isDateTime(TypeTag tag) { return isTemporal(tag) || tag == TypeTag::Time || tag == TypeTag::Interval; }

// neg, abs and sign of an interval and its justifications, as generated code computes them: abs and sign take
// each part by itself (a negative part makes the sign -1, else a positive one 1).
void intervalFunctionKernel(QueryResources*, const void* input, const bool* inputNull, void* output, bool* outputNull, void* context) {
   *outputNull = *inputNull;
   if (*inputNull) return;
   const data128_t interval = read<data128_t>(input);
   switch (contextOf(context).mode) {
      case Neg: write(output, DateTimeArithmetic::negateInterval(interval)); return;
      case Abs: write(output, DateTimeArithmetic::absInterval(interval)); return;
      case Sign: {
         const auto micros = static_cast<int64_t>(interval.low);
         // The high half packs the days into its lower 32 bits and the months into its upper 32.
         // The casts cut each part out and restore its sign: 0x00000001FFFFFFFF is 1 month and -1
         // day. Negative parts win over positive ones, so the sign of that interval is -1.
         const auto days = static_cast<int32_t>(interval.high), months = static_cast<int32_t>(interval.high >> 32);
         const bool negative = micros < 0 || days < 0 || months < 0, positive = micros > 0 || days > 0 || months > 0;
         // The cast makes the result a 4-byte integer, whatever the type of the argument.
         write(output, static_cast<int32_t>(negative ? -1 : positive ? 1 : 0));
         return;
      }
      case JustifyDays: write(output, DateTimeCalls::justifyDays(interval)); return;
      case JustifyHours: write(output, DateTimeCalls::justifyHours(interval)); return;
      // JustifyInterval is the one function left here, as unaryKernelOf admits no others for this
      // kernel.
      default: write(output, DateTimeCalls::justifyInterval(interval)); return;
   }
}

// Tries the interval functions first and the extractions second, and returns null when neither
// applies. Neg, Abs and Sign exist for numbers as well, so the number alone does not decide; the
// argument must be an interval.
UnaryKernel unaryKernelOf(uint32_t functionId, Type argument) {
   const bool intervalFunction = functionId == Neg || functionId == Abs || functionId == Sign || functionId == JustifyDays ||
                                 functionId == JustifyHours || functionId == JustifyInterval;
   if (argument.getTag() == TypeTag::Interval && intervalFunction) return &intervalFunctionKernel;
   Unit unit = DateTimeFieldFunctions::unitOfExtraction(functionId);
   return unit != Unit::None && DateTimeFieldFunctions::extracts(unit, argument.getTag()) ? &extractKernel : nullptr;
}

}

KernelHandle lookupDateTimeUnaryKernel(uint32_t functionId, Type argument) {
   TypeTag tag = argument.getTag();
   switch (functionId) {
      case EpochToTimestamp:
         // The kernel takes its 8 bytes as a double without looking at the type, so this check is
         // what keeps other arguments away from it.
         if (tag != TypeTag::Double) return {};
         return makeFunctionKernelHandle(reinterpret_cast<void*>(&epochToTimestampKernel), argument, argument, functionId);
      case IsDate:
      case KvDate:
      case KvDateTime:
         if (!isTextOrCharacter(tag)) return {};
         // The last argument asks for query resources. kvdate and kvdatetime use the string
         // allocator in them, while isdate never touches them.
         return makeFunctionKernelHandle(reinterpret_cast<void*>(&korvaneDateKernel), argument, argument, functionId, functionId != IsDate);
      default: break;
   }
   UnaryKernel kernel = unaryKernelOf(functionId, argument);
   // An empty handle means that no kernel here fits, and callers test its entry before they use
   // it.
   return kernel ? makeFunctionKernelHandle(reinterpret_cast<void*>(kernel), argument, argument, functionId) : KernelHandle{};
}

// Returns the bare function, or null. The caller wraps it into a handle with the same types and
// function number, which the kernels then read from their context.
BinaryKernel findDateTimeBinaryKernel(uint32_t functionId, Type left, Type right) {
   TypeTag l = left.getTag(), r = right.getTag();
   switch (functionId) {
      // The unit is a string's bytes; a character(1) unit is read as text before the call.
      case DatePart: return (isTemporal(l) || l == TypeTag::Time || l == TypeTag::Interval) && isText(r) ? &datePartKernel : nullptr;
      case DateTrunc: return (isTemporal(l) || l == TypeTag::Interval) && isText(r) ? &dateTruncKernel : nullptr;
      // Both sides must be of one type: ageKernel takes its zone flag from the left operand and
      // applies it to the pair.
      case Age: return isInstant(l) && r == l ? &ageKernel : nullptr;
      case Add:
      case Sub:
      case Mul:
      case Div:
         // The plain numbers are admitted for the right side only: an integer as a count of days
         // for a date, a bigint or a double as the factor of an interval.
         return isDateTime(l) && (isDateTime(r) || r == TypeTag::Integer || r == TypeTag::BigInt || r == TypeTag::Double) ? &arithmeticKernel : nullptr;
      default: return nullptr;
   }
}

}
