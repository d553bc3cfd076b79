// The machine's local time zone, cached for a second.
#include "rts/runtime/zone/LocalTimeZone.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string_view>
#include <filesystem>
#include <system_error>

namespace norda {

namespace {

// Finds the name of the operating system's time zone and hands it out as a shared, immutable
// object. getLocalTimeZone holds one mutex while it checks the age, reads again and replaces the
// object, which it does only when the name has changed. Callers that still hold the former object
// can go on using it.
constexpr std::chrono::milliseconds maximumAge{1000};

// The mutex guards both other fields; a null zone means that nothing has been read yet.
struct Cache {
   std::mutex mutex;
   std::shared_ptr<const TimeZone> zone;
   // A steady clock keeps the age right when the wall clock is set.
   std::chrono::steady_clock::time_point readAt;
};

Cache& cache() {
   static Cache instance;
   return instance;
}

std::string trimmed(std::string text) {
   const auto first = text.find_first_not_of(" \t\r\n");
   if (first == std::string::npos) return {};
   return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

void logZone(const char* key, const std::string& name) {
   logging::Log log(logging::Level::info, key);
   if (!log.active) return;
   log.writer().objectEntry("name");
   log.writer().stringValue(name);
}

}

namespace detail {

std::string readLocalTimeZoneName(const char* timezoneFile, const char* localtimeLink) {
   // A colon in front is dropped, so ":Europe/Helsinki" names Europe/Helsinki. An empty TZ counts
   // as unset.
   if (const char* tz = std::getenv("TZ"); tz && *tz) return trimmed(tz[0] == ':' ? tz + 1 : tz);
   if (std::ifstream file(timezoneFile); file) {
      std::string line;
      std::getline(file, line);
      if (std::string name = trimmed(line); !name.empty()) return name;
   }
   std::error_code error;
   // With the error code, a missing link gives an empty name instead of an exception.
   const std::string target = std::filesystem::read_symlink(localtimeLink, error).string();
   if (error) return {};
   constexpr std::string_view marker = "zoneinfo/";
   // A target of "/usr/share/zoneinfo/Europe/Helsinki" gives "Europe/Helsinki".
   const auto at = target.rfind(marker);
   return at == std::string::npos ? std::string() : target.substr(at + marker.size());
}

void resetLocalTimeZoneCache() {
   std::lock_guard lock(cache().mutex);
   // readAt can stay, since a null zone alone forces a new reading.
   cache().zone.reset();
}

}

std::shared_ptr<const TimeZone> getLocalTimeZone() {
   Cache& state = cache();
   std::lock_guard lock(state.mutex);
   const auto now = std::chrono::steady_clock::now();
   if (state.zone && now - state.readAt < maximumAge) return state.zone;
   std::string name = detail::readLocalTimeZoneName();
   if (name.empty()) {
      logging::Log log(logging::Level::error, "timezone-get-local-error");
      if (log.active) {
         log.writer().objectEntry("dev-msg");
         log.writer().stringValue("unable to get Current Local Time Zone, falling back to UTC");
      }
      name = "UTC";
   }
   const bool first = !state.zone;
   if (first || state.zone->name != name) {
      // Logging comes first because the next statement moves the name away.
      logZone(first ? "timezone-local-init" : "timezone-local-update", name);
      state.zone = std::make_shared<const TimeZone>(TimeZone{std::move(name)});
   }
   // Set even when the name is unchanged, so the next reading is again a second away.
   state.readAt = now;
   return state.zone;
}

}
