// Text and PostgreSQL binary output of time, timestamp, timestamptz and interval values, and their
// binary input in PostgreSQL's form and the engine's.
#pragma once

#include "rts/runtime/ValueInput.hpp"
#include "rts/runtime/ValueOutput.hpp"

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
   // Microseconds since 2000-01-01 00:00 as a big-endian 64-bit integer.
   static void outputPGBinaryTimestamp(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // Microseconds (64 bits), days and months (32 bits each), big-endian.
   static void outputPGBinaryInterval(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);

   // The PostgreSQL binary forms; 22P03 for another length, a time outside 0 to 24:00:00 or a
   // timestamp outside the range.
   static data128_t inputPGBinaryTime(StringAllocator* allocator, Type type, RuntimeString input);
   static data128_t inputPGBinaryTimestamp(StringAllocator* allocator, Type type, RuntimeString input);
   static data128_t inputPGBinaryInterval(StringAllocator* allocator, Type type, RuntimeString input);
   // Days since 2000-01-01 as a big-endian 32-bit integer, within 4713-01-01 BC to 294276-12-31.
   static data128_t inputPGBinaryDate(StringAllocator* allocator, Type type, RuntimeString input);

   // The engine's binary forms, the value's own bytes in little-endian order: 22P03 for another length,
   // a time outside 0 to 24:00:00 or a timestamp outside the range, 22007 for a day outside the calendar.
   static data128_t inputBinaryDateRaw(const char* bytes, uint32_t length);
   static data128_t inputBinaryTimeRaw(const char* bytes, uint32_t length);
   static data128_t inputBinaryTimestampRaw(const char* bytes, uint32_t length);
   static data128_t inputBinaryIntervalRaw(const char* bytes, uint32_t length);

   // A date, time, timestamp, timestamptz or interval read from its text, raising the reader's errors.
   static data128_t inputText(Type type, std::string_view text);

   // The text of a timestamp or timestamptz into a buffer of at least 64 bytes; its length.
   static size_t formatTimestamp(char* buffer, Type type, uint64_t value);
   // The text of a time of day into a buffer of at least 32 bytes; its length.
   static size_t formatTime(char* buffer, uint64_t value);
};

}
