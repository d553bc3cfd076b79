// The korvane namespace's date(), datetime() and isdate(): any text to a date or a timestamp, NULL for text
// that is none, never an error. Either the engine's own reading (as CAST(... AS DATE OR NULL)) or the
// conversion of the extract engine with its month-name fallback; settings choose, and can log disagreements.
#pragma once

#include "infra/util/Setting.hpp"
#include "rts/runtime/RuntimeString.hpp"

#include <cstdint>
#include <string_view>

namespace norda {

class StringAllocator;

extern Setting<bool> logRvxDateDifferences; // log_norda_rvx_date_differences
extern Setting<bool> useRvxDate; // use_rvx_date
extern Setting<bool> useRvxDateTime; // use_rvx_datetime

class [[gnu::visibility("default")]] KorvaneDates {
   public:
   // Whether the extract engine's conversion reads the text as a date.
   static bool kvIsDate(RuntimeString text);
   // A date or timestamp (the engine's encodings); isNull set for text that is none. The allocator is not used.
   static uint32_t kvDate(StringAllocator& allocator, RuntimeString text, bool& isNull);
   static uint64_t kvDateTime(StringAllocator& allocator, RuntimeString text, bool& isNull);

   // The extract engine's readings: its date, timestamp and time forms, then three fields (numbers, or one
   // month name of the machine locale) in any order of day, month and year; a timestamp's fields may be
   // followed by a time and an AM/PM designator. NULL comes with 1900-01-01.
   static uint32_t rvxDate(std::string_view text, bool& isNull);
   static uint64_t rvxDateTime(std::string_view text, bool& isNull);
};

}
