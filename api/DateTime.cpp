// Calendar fields to and from the engine's binary date, time and interval forms.
#include "api/include/norda/nordaapi.h"

#include <cstring>

extern "C" {

norda_date_components_t norda_decode_date(norda_date_t julian) {
   uint32_t b = (4 * julian + 128179) / 146097;
   uint32_t c = julian + 32044 - (146097 * b) / 4;
   uint32_t d = (4 * c + 3) / 1461;
   uint32_t e = c - (1461 * d) / 4;
   uint32_t f = 5 * e + 2;
   uint32_t m = f / 153;
   norda_date_components_t date;
   date.day = static_cast<int16_t>(e - (153 * m + 2) / 5 + 1);
   date.month = static_cast<int16_t>(m + 3 - 12 * (f / 1530));
   date.year = static_cast<int32_t>(100 * b + d - 4800 + f / 1530);
   return date;
}

norda_date_t norda_encode_date(norda_date_components_t date) {
   auto month = static_cast<uint32_t>(static_cast<int32_t>(date.month));
   auto day = static_cast<uint32_t>(static_cast<int32_t>(date.day));
   uint32_t a = static_cast<uint32_t>((14 - static_cast<int32_t>(date.month)) / 12);
   uint32_t y = static_cast<uint32_t>(date.year) + 4800 - a;
   uint32_t m = month + 12 * a - 3;
   return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

norda_time_components_t norda_decode_time(norda_time_t time) {
   norda_time_components_t parts;
   parts.hour = static_cast<int8_t>(time / 3600000000u);
   parts.minute = static_cast<int8_t>((time / 60000000u) % 60);
   parts.second = static_cast<int8_t>((time / 1000000u) % 60);
   parts.microsecond = static_cast<int32_t>(time % 1000000u);
   return parts;
}

norda_time_t norda_encode_time(norda_time_components_t parts) {
   int64_t value = int64_t{parts.hour} * 3600000000 + int64_t{parts.minute} * 60000000 + int64_t{parts.second} * 1000000 +
      int64_t{parts.microsecond};
   return static_cast<norda_time_t>(value);
}

norda_interval_components_t norda_decode_interval(norda_interval_t interval) {
   norda_interval_components_t parts;
   parts.years = interval.months / 12;
   parts.months = interval.months % 12;
   parts.days = interval.days;
   uint64_t magnitude = interval.microseconds < 0 ? 0 - static_cast<uint64_t>(interval.microseconds)
                                                  : static_cast<uint64_t>(interval.microseconds);
   int32_t sign = interval.microseconds < 0 ? -1 : 1;
   parts.hours = sign * static_cast<int32_t>(magnitude / 3600000000u);
   parts.minutes = sign * static_cast<int32_t>((magnitude / 60000000u) % 60);
   parts.seconds = sign * static_cast<int32_t>((magnitude / 1000000u) % 60);
   parts.microseconds = sign * static_cast<int32_t>(magnitude % 1000000u);
   return parts;
}

norda_interval_t norda_encode_interval(norda_interval_components_t parts) {
   norda_interval_t interval;
   interval.microseconds = int64_t{parts.hours} * 3600000000 + int64_t{parts.minutes} * 60000000 +
      int64_t{parts.seconds} * 1000000 + int64_t{parts.microseconds};
   interval.days = parts.days;
   interval.months = static_cast<int32_t>(static_cast<uint32_t>(parts.years) * 12u + static_cast<uint32_t>(parts.months));
   return interval;
}

}
