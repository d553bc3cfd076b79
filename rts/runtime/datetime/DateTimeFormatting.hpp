// to_char of timestamps, timestamps with time zone and intervals (a time of day is the interval of its
// microseconds), and to_timestamp and to_date reading such text back: the pattern language of tokens such as
// "YYYY", "FMDay" or "DDth", with English names.
#pragma once

#include "infra/util/Data128.hpp"
#include "rts/types/RuntimeString.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace norda {

class StringAllocator;

class [[gnu::visibility("default")]] DateTimeFormatting {
   public:
   // withTimeZone: the value is an instant, shown in the current transaction's zone. "TM" raises 0A000. An empty
   // pattern gives the null marker (NULL, as in PostgreSQL).
   static RuntimeString timestampToChar(StringAllocator& allocator, uint64_t value, RuntimeString pattern, bool withTimeZone, bool temporary);
   // Tokens tied to calendar dates (weekdays, month names, eras, "D", "ID", "OF", "TZ") raise 22007.
   static RuntimeString intervalToChar(StringAllocator& allocator, data128_t interval, RuntimeString pattern, bool temporary);

   // to_timestamp: the instant the text shows under the pattern, read in the transaction's zone unless "OF" gives
   // an offset; to_date: the date alone. 22007 for text that does not fit the pattern or fields out of range.
   static uint64_t textToTimestamp(RuntimeString text, RuntimeString pattern);
   static uint32_t textToDate(RuntimeString text, RuntimeString pattern);

   // The texts behind both, for the compile-time fold.
   static std::string formatTimestamp(uint64_t value, std::string_view pattern, bool withTimeZone);
   static std::string formatInterval(data128_t interval, std::string_view pattern);
};

}
