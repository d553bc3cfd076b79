// Which calls of built-in functions read the session's time zone: of constants they are left to run time, where a
// prepared query reads the zone of each execution.
#pragma once

#include "rts/types/Type.hpp"

#include <cstdint>
#include <span>

namespace norda::algebra {

// Whether the call's value depends on the session's time zone: to_char of a timestamptz and to_timestamp of text;
// the fields (all but the epoch), date_part, date_trunc and age of a timestamptz, which read its local time; and a
// timestamptz plus or minus an interval, whose days and months count in local time.
bool readsSessionZone(uint32_t functionId, std::span<const Type> argumentTypes);

}
