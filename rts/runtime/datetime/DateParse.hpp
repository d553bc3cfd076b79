// dateparse(pattern, text): a text read by a date-format pattern of the Unicode locale data's field letters
// (yyyy-MM-dd HH:mm:ss), with the month, weekday, quarter, era, AM/PM and zone names of a locale, into a
// timestamp; NULL for a text that does not fit, never an error.
#pragma once

#include "rts/types/RuntimeString.hpp"

#include <cstdint>

namespace norda {

class Locale;

class [[gnu::visibility("default")]] DateParse {
   public:
   // The timestamp of the text (the engine's encoding: the day number times 86,400,000,000 plus the
   // microseconds of the day); isNull set, and 0, when the text does not fit the pattern. A null locale is the
   // session's (lc_time).
   static uint64_t dateParse(RuntimeString pattern, RuntimeString text, const Locale* locale, bool& isNull);
};

}
