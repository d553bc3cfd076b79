// The machine's local time zone as the server sees it, cached and read again from the operating system once
// the cached value is a second old.
#pragma once

#include <memory>
#include <string>

namespace norda {

struct TimeZone {
   // An IANA name such as "Europe/Helsinki", or "UTC".
   std::string name;
};

// The cached local time zone; a change is logged as "timezone-local-update" (the first reading as
// "timezone-local-init"). Without a time zone from the operating system it logs "timezone-get-local-error"
// and uses UTC. Safe to call from any thread.
std::shared_ptr<const TimeZone> getLocalTimeZone();

namespace detail {
// The zone the operating system names now: TZ, else the first line of the time-zone file, else the zone the
// local-time link points into; empty when none of them names one.
std::string readLocalTimeZoneName(const char* timezoneFile = "/etc/timezone",
   const char* localtimeLink = "/etc/localtime");
// Forgets the cached zone, so that the next call reads and logs it afresh.
void resetLocalTimeZoneCache();
}

}
