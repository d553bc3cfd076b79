/*
 * Checks the conversion of seconds to local calendar fields by a round trip through mktime(), and
 * the error for a time no calendar structure can hold.
 */
#include "infra/osdep/LocalTime.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <system_error>

namespace {

TEST(LocalTime, ConvertsToTheLocalCalendar) {
   for (std::time_t seconds : {std::time_t(0), std::time_t(951782400), std::time_t(1700000000)}) {
      std::tm local{};
      norda::toLocalTime(seconds, local);
      // mktime is the inverse of the local-time conversion.
      EXPECT_EQ(std::mktime(&local), seconds);
   }
}

TEST(LocalTime, RefusesValuesBeyondTheCalendar) {
   std::tm local{};
   try {
      // The year would be near 292 billion, too large for the int tm_year.
      norda::toLocalTime(std::numeric_limits<std::time_t>::max(), local);
      FAIL() << "no error";
   } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::error_code(EOVERFLOW, std::generic_category()));
      EXPECT_NE(std::string(e.what()).find("localtime_r()"), std::string::npos);
   }
}

}
