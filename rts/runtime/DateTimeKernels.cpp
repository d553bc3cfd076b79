// Kernels of date/time arithmetic, extraction and truncation; a timestamptz is read in the transaction's zone
// for its calendar fields and kept in UTC for its epoch.
#include "rts/runtime/DateTimeKernels.hpp"

#include "infra/util/DateTimeRuntime.hpp"
#include "rts/runtime/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/DateTimeArithmetic.hpp"
#include "rts/runtime/DateTimeFields.hpp"
#include "rts/runtime/KernelValues.hpp"
#include "rts/runtime/RuntimeString.hpp"
#include "rts/runtime/TransactionTimeZone.hpp"

#include <cstring>
#include <string_view>

namespace norda {

namespace {

using namespace functionnumbers;
using Unit = DateTimeFieldFunctions::Unit;
// Extracts fields from dates, timestamps and intervals, truncates dates and timestamps, and does
// the arithmetic on all date/time types. The two find functions at the end choose a kernel by
// function number and argument types, or return null; when it runs, the kernel takes the types,
// and where needed the function number as mode, from its KernelContext to select the operation.
// Kernels set the null flag first and leave the output untouched for a null argument. Extraction
// and truncation share localTimestamp, which brings dates and both timestamp types to microseconds
// on a wall clock.
constexpr uint64_t usPerDay = DateTimeRuntime::microsecondsPerDay;

const KernelContext& contextOf(void* context) { return *static_cast<const KernelContext*>(context); }

// Copies bytes, so the argument need not be aligned for T.
template <class T>
T read(const void* input) {
   T value;
   std::memcpy(&value, input, sizeof value);
   return value;
}
// T alone decides how many bytes are written, so callers must pass exactly the type of the SQL
// result: 4 bytes for a date, 8 for a timestamp.
template <class T>
void write(void* output, T value) {
   std::memcpy(output, &value, sizeof value);
}

std::string_view textOf(const void* input) {
   const auto* text = static_cast<const RuntimeString*>(input);
   return {text->data(), text->length()};
}

bool isInstant(TypeTag tag) { return tag == TypeTag::Timestamp || tag == TypeTag::TimestampTZ; }
// The types with a calendar date, which are the ones localTimestamp can convert; Time and Interval
// are not among them.
bool isTemporal(TypeTag tag) { return tag == TypeTag::Date || isInstant(tag); }

// The unit of an extraction function, and whether its result is a double.
Unit extractedUnit(uint32_t functionId, bool& fractional) {
   fractional = false;
   switch (functionId) {
      case 15: return Unit::Century;
      case 16: return Unit::Day;
      case 17: return Unit::Decade;
      case 18: return Unit::DayOfWeek;
      case 19: return Unit::DayOfYear;
      case 20: fractional = true; return Unit::Epoch;
      case 21: return Unit::Hour;
      case 22: return Unit::IsoDayOfWeek;
      case 23: return Unit::IsoYear;
      case 24: return Unit::Microsecond;
      case 25: return Unit::Millennium;
      case 26: fractional = true; return Unit::Millisecond;
      case 27: return Unit::Minute;
      case 28: return Unit::Month;
      case 29: return Unit::Quarter;
      case 30: fractional = true; return Unit::Second;
      case 31: return Unit::Timezone;
      case 32: return Unit::TimezoneHour;
      case 33: return Unit::TimezoneMinute;
      case 34: return Unit::Week;
      case ExtractYear: return Unit::Year;
      // None also tells findDateTimeUnaryKernel that the number is not an extraction function.
      default: return Unit::None;
   }
}

// The value of a temporal argument as a timestamp of its own clock: dates at midnight, timestamptz in local time.
// The wall clock of an instant at an end of the range may lie a day beyond it: its fields are still read.
uint64_t localTimestamp(const void* input, TypeTag tag) {
   // Day 3 becomes 3 * 86,400,000,000 = 259,200,000,000 microseconds.
   if (tag == TypeTag::Date) return uint64_t{read<uint32_t>(input)} * usPerDay;
   uint64_t value = read<uint64_t>(input);
   if (tag != TypeTag::TimestampTZ) return value;
   // The offset is in seconds and may be negative, hence the signed sum: -02:30 is -9000 and moves
   // the value back by 9,000,000,000 microseconds.
   return static_cast<uint64_t>(static_cast<int64_t>(value) + int64_t{extractTimeZoneOffset(value)} * 1000000);
}

// A field of a temporal value; the zone fields and the epoch of a timestamptz come from its instant.
double fieldOf(const void* input, TypeTag tag, Unit unit, std::string_view name) {
   if (tag == TypeTag::TimestampTZ) {
      uint64_t instant = read<uint64_t>(input);
      int32_t offset = extractTimeZoneOffset(instant);
      switch (unit) {
         // The epoch counts from the UTC instant; the local timestamp would shift it by the zone's
         // offset.
         case Unit::Epoch: return DateTimeFieldFunctions::extractFromTimestamp(instant, unit, name);
         case Unit::Timezone: return offset;
         case Unit::TimezoneHour: return offset / 3600;
         // Both divisions truncate toward zero, so hour and minute share the sign: an offset of
         // -9000 gives -2 and -150 % 60 = -30.
         case Unit::TimezoneMinute: return offset / 60 % 60;
         default: break;
      }
   }
   return DateTimeFieldFunctions::extractFromTimestamp(localTimestamp(input, tag), unit, name);
}

// Extraction functions have no unit argument whose text could be handed on, as datePartKernel
// does, so the zone units get their names here.
const char* unitText(Unit unit) {
   switch (unit) {
      case Unit::Timezone: return "timezone";
      case Unit::TimezoneHour: return "timezone_hour";
      case Unit::TimezoneMinute: return "timezone_minute";
      default: return "";
   }
}

void extractKernel(QueryResources*, const void* input, const bool* inputNull, void* output, bool* outputNull, void* context) {
   *outputNull = *inputNull;
   if (*inputNull) return;
   const KernelContext& types = contextOf(context);
   bool fractional = false;
   Unit unit = extractedUnit(types.mode, fractional);
   TypeTag tag = types.from.getTag();
   // An interval has neither a clock nor a zone and therefore bypasses fieldOf.
   double value = tag == TypeTag::Interval ? DateTimeFieldFunctions::extractFromInterval(read<data128_t>(input), unit, unitText(unit))
                                           : fieldOf(input, tag, unit, unitText(unit));
   // The result width depends on the unit: epoch, milliseconds and seconds are written as an
   // 8-byte double, the others as a 4-byte integer with any fraction cut off.
   if (fractional)
      write(output, value);
   else
      write(output, static_cast<int32_t>(value));
}

// date_part(unit, value) and date_trunc(unit, value), the value first as the calls are typed.
void datePartKernel(QueryResources*, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output, bool* outputNull,
                    void* context) {
   *outputNull = *leftNull || *rightNull;
   if (*outputNull) return;
   std::string_view name = textOf(right);
   // The result is a double for every unit, unlike in extractKernel, because the unit is known
   // only from the text at run time.
   write(output, fieldOf(left, contextOf(context).from.getTag(), DateTimeFieldFunctions::unitOf(name), name));
}

void dateTruncKernel(QueryResources*, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output, bool* outputNull,
                     void* context) {
   *outputNull = *leftNull || *rightNull;
   if (*outputNull) return;
   std::string_view name = textOf(right);
   TypeTag tag = contextOf(context).from.getTag();
   // Truncation works on the wall clock, so a day starts at local midnight. At +02, 23:30 UTC is
   // 01:30 on the next local day, which truncates to 00:00 local and is written as 22:00 UTC.
   uint64_t truncated = DateTimeFieldFunctions::truncateTimestamp(localTimestamp(left, tag), DateTimeFieldFunctions::unitOf(name), name);
   if (tag == TypeTag::Date)
      write(output, static_cast<uint32_t>(truncated / usPerDay));
   else
      write(output, tag == TypeTag::TimestampTZ ? localToUtc(truncated) : truncated);
}

void arithmeticKernel(QueryResources*, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output, bool* outputNull,
                      void* context) {
   *outputNull = *leftNull || *rightNull;
   if (*outputNull) return;
   const KernelContext& types = contextOf(context);
   TypeTag l = types.from.getTag(), r = types.to.getTag();
   bool negate = types.mode == Sub;
   if (l == TypeTag::Date) {
      uint32_t date = read<uint32_t>(left);
      switch (r) {
         // The day count is widened before it is negated, because the smallest 32-bit integer has
         // no positive counterpart: -2147483648 becomes 2147483648.
         case TypeTag::Integer: write(output, DateTimeArithmetic::addDays(date, negate ? -int64_t{read<int32_t>(right)} : read<int32_t>(right))); return;
         case TypeTag::Date: write(output, DateTimeArithmetic::subtractDates(date, read<uint32_t>(right))); return;
         // The date enters as its midnight in microseconds, the form addInterval also takes for
         // timestamps.
         case TypeTag::Interval: write(output, DateTimeArithmetic::addInterval(uint64_t{date} * usPerDay, read<data128_t>(right), negate)); return;
         default: {
            // A date and a time of day: the time is at most 24:00:00, one day past the date.
            data128_t time{read<uint64_t>(right), 0};
            write(output, DateTimeArithmetic::addInterval(uint64_t{date} * usPerDay, time, false));
            return;
         }
      }
   }
   if (l == TypeTag::Interval) {
      data128_t interval = read<data128_t>(left);
      // Multiplication and division read the right side as a double; in the remaining operations
      // it is a second 16-byte interval.
      switch (types.mode) {
         case Mul: write(output, DateTimeArithmetic::multiplyInterval(interval, read<double>(right))); return;
         case Div: write(output, DateTimeArithmetic::divideInterval(interval, read<double>(right))); return;
         default: write(output, DateTimeArithmetic::addIntervals(interval, read<data128_t>(right), negate)); return;
      }
   }
   // Dates and intervals have returned by now, so the left value is a time or one of the
   // timestamps, held in 64 bits.
   uint64_t value = read<uint64_t>(left);
   // Without an interval on the right the operation is a difference of two values, and the mode is
   // not consulted.
   if (r != TypeTag::Interval) {
      write(output, l == TypeTag::Time ? DateTimeArithmetic::subtractTimes(value, read<uint64_t>(right))
                                       : DateTimeArithmetic::subtractTimestamps(value, read<uint64_t>(right)));
      return;
   }
   data128_t interval = read<data128_t>(right);
   switch (l) {
      case TypeTag::Time: write(output, DateTimeArithmetic::addIntervalToTime(value, interval, negate)); return;
      case TypeTag::TimestampTZ: write(output, DateTimeArithmetic::addIntervalInZone(value, interval, negate)); return;
      default: write(output, DateTimeArithmetic::addInterval(value, interval, negate)); return;
   }
}

bool isDateTime(TypeTag tag) { return isTemporal(tag) || tag == TypeTag::Time || tag == TypeTag::Interval; }

}

UnaryKernel findDateTimeUnaryKernel(uint32_t functionId, Type argument) {
   bool fractional = false;
   TypeTag tag = argument.getTag();
   // A plain time of day has no extraction kernel here; the fractional flag is needed only for the
   // call.
   if (extractedUnit(functionId, fractional) == Unit::None || !(isTemporal(tag) || tag == TypeTag::Interval)) return nullptr;
   return &extractKernel;
}

BinaryKernel findDateTimeBinaryKernel(uint32_t functionId, Type left, Type right) {
   TypeTag l = left.getTag(), r = right.getTag();
   switch (functionId) {
      case DatePart: return isTemporal(l) ? &datePartKernel : nullptr;
      case DateTrunc: return isTemporal(l) ? &dateTruncKernel : nullptr;
      case Add:
      case Sub:
      case Mul:
      // A number is accepted only on the right, so an interval times 2 must arrive with the
      // interval first. Each side is tested alone; arithmeticKernel expects a pair that fits the
      // operation.
      case Div: return isDateTime(l) && (isDateTime(r) || r == TypeTag::Integer || r == TypeTag::Double) ? &arithmeticKernel : nullptr;
      default: return nullptr;
   }
}

}
