// Tests of the names of date orders and of reading a request out of a session's log scope by its position from
// the front or from the back, before and after the ring of the last requests wraps.
#include "rts/runtime/session/DateOrderName.hpp"
#include "rts/runtime/session/Session.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace norda {
namespace {

TEST(DateOrderName, EveryOrderHasItsName) {
   const std::pair<std::time_base::dateorder, const char*> cases[] = {{std::time_base::no_order, "NO_ORDER"}, {std::time_base::dmy, "DMY"},
      {std::time_base::mdy, "MDY"}, {std::time_base::ymd, "YMD"}, {std::time_base::ydm, "YDM"}};
   for (const auto& [order, name] : cases) EXPECT_EQ(dateOrderToString(order), name);
}

// A scope that recorded the requests 100, 101, ... in the way the session records them.
SessionLogScope scopeOf(unsigned recorded) {
   SessionLogScope scope;
   scope.firstRequests.fill(-1);
   scope.lastRequests.fill(-1);
   for (unsigned n = 0; n < recorded; ++n) {
      if (scope.count < SessionLogScope::width) scope.firstRequests[scope.count] = 100 + n;
      scope.lastRequests[scope.count % SessionLogScope::width] = 100 + n;
      ++scope.count;
   }
   return scope;
}

TEST(SessionLogScope, RequestsAreFoundFromTheFrontAndFromTheBack) {
   struct Case {
      unsigned recorded;
      int32_t position;
      int64_t request;
   };
   const Case cases[] = {
      {3, 0, 100}, {3, 2, 102}, {3, -1, 102}, {3, -3, 100},
      // After twenty the ring holds the last sixteen; the front keeps the first sixteen.
      {20, 0, 100}, {20, 15, 115}, {20, -1, 119}, {20, -16, 104},
      {16, -16, 100}, {16, 0, 100}, {16, -1, 115}, {16, 15, 115},
   };
   for (const Case& c : cases) EXPECT_EQ(scopeOf(c.recorded).getRequestId(c.position), c.request) << c.recorded << " " << c.position;
}

}
}
