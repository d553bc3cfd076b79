// Text and binary output of time, timestamp, timestamptz and interval values, and the binary input of
// dates, times, timestamps and intervals: PostgreSQL's form, the engine's and the lazy-binary columnar one.
#pragma once

#include "rts/runtime/common/ValueInput.hpp"
#include "rts/runtime/common/ValueOutput.hpp"
#include "rts/types/InputErrorMode.hpp"

#include <cstddef>
#include <string_view>

namespace norda {

class DateTimeIO {
   public:
   // "hh:mm:ss" with ".ffffff" without trailing zeros when there is a fraction; 24:00:00 as it is.
   static void outputTime(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // "YYYY-MM-DD hh:mm:ss[.ffffff][ BC]"; a timestamptz in the transaction's zone with its offset (+02, -02:30).
   static void outputTimestamp(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // The text of the session's interval style; the value is the address of its 16 bytes.
   static void outputInterval(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // Microseconds as a big-endian 64-bit integer.
   static void outputPGBinaryTime(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // Microseconds since 2000-01-01 00:00 as a big-endian 64-bit integer; the first and last instant, which hold
   // the infinities, as its smallest and largest value.
   static void outputPGBinaryTimestamp(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // Microseconds (64 bits), days and months (32 bits each), big-endian.
   static void outputPGBinaryInterval(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // The engine's binary form: the 16 bytes as stored (microseconds, days, months), little-endian.
   static void outputBinaryInterval(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);

   // The PostgreSQL binary forms; 22P03 for another length, a time outside 0 to 24:00:00 or a
   // timestamp outside the range. A timestamp's smallest and largest count, PostgreSQL's infinities, read
   // as the ends of the range.
   static data128_t inputPGBinaryTime(StringAllocator& allocator, const Type& type, RuntimeString input);
   static data128_t inputPGBinaryTimestamp(StringAllocator& allocator, const Type& type, RuntimeString input);
   static data128_t inputPGBinaryInterval(StringAllocator& allocator, const Type& type, RuntimeString input);
   // Days since 2000-01-01 as a big-endian 32-bit integer, its smallest and largest (PostgreSQL's infinities)
   // the first and last day; 22P03 for another length.
   static data128_t inputPGBinaryDate(StringAllocator& allocator, const Type& type, RuntimeString input);
   // The day number a binary date input computed, when it lies within 4713-01-01 BC and 294276-12-31;
   // 22007 "julian day ... is invalid" otherwise.
   static data128_t checkedBinaryDay(int64_t day);

   // The engine's binary forms, the value's own bytes in little-endian order: 22P03 for another length,
   // a time outside 0 to 24:00:00 or a timestamp outside the range, 22007 for a day outside the calendar.
   static data128_t inputBinaryDateRaw(const char* bytes, uint32_t length);
   static data128_t inputBinaryTimeRaw(const char* bytes, uint32_t length);
   static data128_t inputBinaryTimestampRaw(const char* bytes, uint32_t length);
   static data128_t inputBinaryIntervalRaw(const char* bytes, uint32_t length);

   // The lazy-binary columnar forms. A date is the count of days since 1970-01-01 as one variable-length
   // integer filling the input (22P03 "invalid Hive binary date format" else, 22007 outside the calendar). A
   // timestamp (or timestamptz, held in UTC alike) counts seconds from 1970-01-01 01:00: a big-endian word
   // whose top bit announces a variable-length integer of the nanosecond digits reversed, and when that one is
   // negative, a second one of the seconds above 31 bits (22P03 "invalid Hive binary timestamp format" for
   // short or malformed bytes and for values outside the range). The form has no times of day and no
   // intervals: their functions always raise 42883.
   static void outputHiveBinaryDate(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   static void outputHiveBinaryTimestamp(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   [[noreturn]] static void outputHiveBinaryTime(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   [[noreturn]] static void outputHiveBinaryInterval(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   static data128_t inputHiveBinaryDateRaw(const char* bytes, uint32_t length);
   static data128_t inputHiveBinaryTimestampRaw(const char* bytes, uint32_t length);
   [[noreturn]] static data128_t inputHiveBinaryTimeRaw(const char* bytes, uint32_t length);
   [[noreturn]] static data128_t inputHiveBinaryIntervalRaw(const char* bytes, uint32_t length);

   // A date, time, timestamp, timestamptz or interval read from its text, raising the reader's errors.
   static data128_t inputText(Type type, std::string_view text);
   // The same in the given mode: masked, invalid text sets failed instead of raising.
   static data128_t inputText(Type type, std::string_view text, codegen::InputErrorMode mode, bool& failed);

   // The text of a timestamp or timestamptz into a buffer of at least 64 bytes; its length.
   static size_t formatTimestamp(char* buffer, Type type, uint64_t value);
   // The text of a time of day into a buffer of at least 32 bytes; its length.
   static size_t formatTime(char* buffer, uint64_t value);
};

}
