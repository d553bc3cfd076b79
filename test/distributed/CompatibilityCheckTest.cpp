// Service versions on a single server and across a cluster, and the single server's routing answer.
#include "distributed/CompatibilityCheck.hpp"
#include "distributed/ConnectionRouter.hpp"

#include "ClusterTestSupport.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

namespace norda::distributed {
namespace {

// Checks which service versions and capabilities a single server and a cluster accept, and what
// the single server's router answers. Version tests are tables of VersionCase rows, which
// expectVersionCases runs against a given check: each text is either negotiated to 0.0 or refused
// with the listed state and message. The cluster check draws its answers from a ListingDirectory
// and looks at it again on each question, so a test can swap the nodes between two calls on the
// same check.
struct VersionCase {
   const char* text;
   // Empty: accepted as 0.0.
   const char* sqlstate;
   const char* message;
};

// Carries on after a wrong case, since none of the expectations is fatal, and names the version
// text in the failure.
void expectVersionCases(CompatibilityCheck& check, std::initializer_list<VersionCase> cases) {
   for (const auto& c : cases) {
      // Looks at the first character, so the state must be an empty string and not null for an
      // accepted version.
      if (!*c.sqlstate) {
         EXPECT_EQ(check.negotiate(c.text), (NordaServiceVersion{0, 0})) << c.text;
         continue;
      }
      try {
         check.negotiate(c.text);
         ADD_FAILURE() << c.text << " was accepted";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), c.sqlstate) << c.text;
         EXPECT_STREQ(error.message.original(), c.message) << c.text;
      }
   }
}

TEST(CompatibilityCheck, ASingleServerAcceptsOnlyVersionZero) {
   SingleInstanceCompatibilityCheck check;
   // The form is judged first, then the number of parts, then the range. Leading zeros and a third
   // part of zero are accepted, so 00.000.0 is 0.0, while 0.0.1 fails on its third part. A lone 1
   // is in good form and only out of range. The 20-digit number is larger than 64 bits can hold
   // and is reported like a malformed text.
   expectVersionCases(check, {
      {"0", "", ""},
      {"0.0", "", ""},
      {"00.000.0", "", ""},
      {"0..0", "0AS02", "`norda_service_version` is invalid: Only numeric characters and `.` are allowed"},
      {"", "0AS02", "`norda_service_version` is invalid: Only numeric characters and `.` are allowed"},
      {".", "0AS02", "`norda_service_version` is invalid: Only numeric characters and `.` are allowed"},
      {"0.x", "0AS02", "`norda_service_version` is invalid: Only numeric characters and `.` are allowed"},
      {"-1", "0AS02", "`norda_service_version` is invalid: Only numeric characters and `.` are allowed"},
      {"0.0.1", "0AS02", "Unsupported `norda_service_version`. Only two digit versions are known."},
      {"1", "0AS02", "Unsupported `norda_service_version`. Version number not in range"},
      {"1.0", "0AS02", "Unsupported `norda_service_version`. Version number not in range"},
      {"0.1", "0AS02", "Unsupported `norda_service_version`. Version number not in range"},
      {"99999999999999999999", "0AS02", "`norda_service_version` is invalid: Only numeric characters and `.` are allowed"},
   });
   auto [lowest, highest] = check.supportedRange();
   EXPECT_EQ(lowest, (NordaServiceVersion{0, 0}));
   EXPECT_EQ(highest, (NordaServiceVersion{0, 0}));
}

TEST(CompatibilityCheck, TheClusterRangeIsWhatEveryNodeSupports) {
   test::ListingDirectory directory;
   directory.nodes = {test::node("a", 1, {0, 0}, {0, 2}), test::node("b", 0, {0, 1}, {0, 3})};
   ClusterCompatibilityCheck check(directory);
   // The cluster range is the overlap of the nodes' ranges: the larger minimum of 0.0 and 0.1, and
   // the smaller maximum of 0.2 and 0.3. Node b counts although its status is 0. Version 0.1 fits
   // this range and is still refused below, with the text that does not mention the cluster,
   // because this server itself speaks only 0.0.
   auto [lowest, highest] = check.supportedRange();
   EXPECT_EQ(lowest, (NordaServiceVersion{0, 1}));
   EXPECT_EQ(highest, (NordaServiceVersion{0, 2}));
   // 0.0 is this server's version but lies below what node b speaks.
   expectVersionCases(check, {
      {"0.0", "0AS02", "Unsupported `norda_service_version`. Version number not in range in the cluster"},
      {"0.1", "0AS02", "Unsupported `norda_service_version`. Version number not in range"},
   });
}

TEST(CompatibilityCheck, AnEmptyClusterAcceptsVersionZeroAndWarns) {
   // Set up before the check is used, so that the warning about the empty directory is captured
   // too.
   norda::test::LogCapture capture;
   test::ListingDirectory directory;
   ClusterCompatibilityCheck check(directory);
   expectVersionCases(check, {{"0.0", "", ""}});
   {
      // The inner scope ends the log object before its record is looked up.
      logging::Log log(logging::Level::info, "compatibility-info");
      check.describe(log);
   }
   auto info = capture.only("compatibility-info");
   const JSONNode& v = info->findChild("v");
   EXPECT_EQ(v.findChild("min-norda-service-version").readString(), "0.0");
   // Without nodes there are no ranges to overlap, and the cluster's maximum is reported as 0.0.
   EXPECT_EQ(v.findChild("max-cluster-norda-service-version").readString(), "0.0");
   EXPECT_FALSE(capture.records("compatibility-cluster-state-directory-empty").empty());
}

TEST(CompatibilityCheck, ASingleServerOffersNoCapabilities) {
   SingleInstanceCompatibilityCheck check;
   // Asking for nothing is fine at version 0.0; any name at all is unknown to a single server,
   // even with a valid boolean as its value.
   EXPECT_TRUE(check.resolveCapabilities({0, 0}, {}).empty());
   norda::test::expectRuntimeError([&] { check.resolveCapabilities({0, 0}, {{"cap", "on"}}); }, "42601",
      "unrecognized configuration parameter 'cap'");
   norda::test::expectRuntimeError([&] { check.isCapabilitySupported({0, 0}, "cap"); }, "42601",
      "unrecognized configuration parameter 'cap'");
}

TEST(CompatibilityCheck, ACapabilityOfTheClusterIsOfferedByEveryServingNode) {
   test::ListingDirectory directory;
   ClusterCompatibilityCheck check(directory);
   // With no nodes listed, no serving node lacks the capability, so it counts as supported.
   EXPECT_TRUE(check.isCapabilitySupported({0, 1}, "cap"));

   auto offering = test::node("a", 1);
   // The capabilities are optional and start out absent, so the map has to be created before an
   // entry can be added.
   offering.capabilities.emplace();
   // Offered from 0.1 upwards with no upper end: 0.2 is inside and 0.0 is not.
   offering.capabilities->emplace("cap", NordaServiceVersionRange{NordaServiceVersion{0, 1}, std::nullopt});
   auto lacking = test::node("b", 1);
   auto resting = test::node("c", 0);
   // The resting node offers nothing, but its status is 0 and so it has no say.
   directory.nodes = {offering, resting};
   EXPECT_TRUE(check.isCapabilitySupported({0, 1}, "cap"));
   // The version is below the offered range. The name is known to the serving node, so the answer
   // is false and not an error.
   EXPECT_FALSE(check.isCapabilitySupported({0, 0}, "cap"));
   EXPECT_EQ(check.resolveCapabilities({0, 2}, {{"cap", "on"}}), (std::map<std::string, bool>{{"cap", true}}));
   norda::test::expectRuntimeError([&] { check.resolveCapabilities({0, 2}, {{"cap", "maybe"}}); }, "22023",
      "setting 'cap' cannot be set to value 'maybe': not a valid boolean");

   // Now a serving node lacks the capability, and one such node is enough to withdraw it from the
   // whole cluster.
   directory.nodes = {offering, lacking};
   EXPECT_FALSE(check.isCapabilitySupported({0, 1}, "cap"));
   // At version 0.0 a node lacking the name makes it a name this server must know itself.
   norda::test::expectRuntimeError([&] { check.isCapabilitySupported({0, 0}, "other"); }, "42601",
      "unrecognized configuration parameter 'other'");
}

TEST(SingleInstanceRouter, KeepsEverySessionWithoutAPool) {
   SingleInstanceRouter router;
   RoutingRequest request;
   // The pool and the target are given to show that they make no difference: the session stays
   // here and no node is named.
   request.resourcePool = "pool";
   request.targets.push_back({"db", RoutingRequest::Category::UnownedDatabase, RoutingRequest::AccessMode::Exclusive});
   RoutingDecision decision = router.route(request);
   EXPECT_FALSE(decision.reroute);
   EXPECT_TRUE(decision.targetNodes.empty());
   // The reason given is the configuration, unlike the cluster router's answer to a request that
   // disabled routing for itself.
   EXPECT_EQ(methodName(decision.method), "routing-disabled-by-config");
   EXPECT_TRUE(router.isNodeActive());
   EXPECT_FALSE(router.isRoutingEnabled());
   EXPECT_EQ(router.defaultResourcePool(), "");
   EXPECT_EQ(router.getNodeResourcePool(), "");
}

}
}
