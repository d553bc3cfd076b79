// The service-version text of a single server and its routing answer.
#include "distributed/DistributedEnvironment.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <gtest/gtest.h>

namespace norda::distributed {
namespace {

struct VersionCase {
   const char* text;
   // Empty: accepted as 0.0.
   const char* sqlstate;
   const char* message;
};

TEST(CompatibilityCheck, ASingleServerAcceptsOnlyVersionZero) {
   const VersionCase cases[] = {
      {"0", "", ""},
      {"0.0", "", ""},
      {"00.000.0", "", ""},
      {"0..0", "", ""},
      {"", "22023", "`norda_service_version` is invalid: Only numeric characters and `.` are allowed"},
      {".", "22023", "`norda_service_version` is invalid: Only numeric characters and `.` are allowed"},
      {"0.x", "22023", "`norda_service_version` is invalid: Only numeric characters and `.` are allowed"},
      {"-1", "22023", "`norda_service_version` is invalid: Only numeric characters and `.` are allowed"},
      {"0.0.1", "0AS02", "Unsupported `norda_service_version`. Only two digit versions are known."},
      {"1", "0AS02", "Unsupported `norda_service_version`. Version number not in range"},
      {"0.1", "0AS02", "Unsupported `norda_service_version`. Version number not in range"},
      {"99999999999999999999", "0AS02", "Unsupported `norda_service_version`. Version number not in range"},
   };
   CompatibilityCheck check;
   for (const auto& c : cases) {
      if (!*c.sqlstate) {
         EXPECT_EQ(check.parseServiceVersion(c.text), (ServiceVersion{0, 0})) << c.text;
         continue;
      }
      try {
         check.parseServiceVersion(c.text);
         ADD_FAILURE() << c.text << " was accepted";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), c.sqlstate) << c.text;
         EXPECT_STREQ(error.message.original(), c.message) << c.text;
      }
   }
}

TEST(SingleInstanceRouter, KeepsEverySessionWithoutAPool) {
   SingleInstanceRouter router;
   RoutingRequest request;
   request.resourcePool = "pool";
   request.targets.push_back({"db", RoutingRequest::Category::UnownedDatabase, RoutingRequest::AccessMode::Exclusive});
   RoutingDecision decision = router.route(request);
   EXPECT_FALSE(decision.reroute);
   EXPECT_TRUE(decision.targetNodes.empty());
   EXPECT_EQ(methodName(decision.method), "routing-disabled-by-config");
   EXPECT_TRUE(router.acceptsRoutedConnections());
   EXPECT_FALSE(router.isServerSideRoutingEnabled());
   EXPECT_EQ(router.getDefaultResourcePool(), "");
   EXPECT_EQ(router.getNodeResourcePool(), "");
}

}
}
