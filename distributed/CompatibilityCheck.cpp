// Checking requested service versions against this server and against the cluster.
#include "distributed/CompatibilityCheck.hpp"

#include "distributed/ClusterStateDirectory.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/SettingInterpreter.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <algorithm>

namespace norda::distributed {

// Settles which service version a session gets and which requested capabilities are available. The
// requested text is parsed and held against this server's own range first; in a cluster it must
// also fit the range that all nodes share. That shared range and the capability answers are worked
// out from the directory's node records at each call, so they can change as nodes join or leave.
// Refusals leave as RuntimeException, while describe writes the ranges into a log record its
// caller has opened.
Setting<bool> disableCompatibilityValidation(0, "disable_compatibility_validation",
   "Disable the compatibility checks to require a valid version, instead use default.", false);

namespace {

NordaServiceVersion checkAgainstThisServer(const std::string& text) {
   return NordaServiceVersion::requireSupported(NordaServiceVersion::parse(text));
}

void writeVersion(logging::Log& log, const char* key, const NordaServiceVersion& version) {
   log.writer().objectEntry(key);
   log.writer().stringValue(version.toString());
}

}

NordaServiceVersion SingleInstanceCompatibilityCheck::negotiate(const std::string& text) {
   return checkAgainstThisServer(text);
}

void SingleInstanceCompatibilityCheck::describe(logging::Log& log) {
   // The writer is used only on an active record.
   if (!log.active) return;
   writeVersion(log, "min-norda-service-version", NordaServiceVersion::minSupported);
   writeVersion(log, "max-norda-service-version", NordaServiceVersion::maxSupported);
}

NordaServiceVersion ClusterCompatibilityCheck::negotiate(const std::string& text) {
   NordaServiceVersion version = checkAgainstThisServer(text);
   // For an empty directory both bounds are 0.0, so any higher version is refused below with
   // 0AS02.
   auto [lowest, highest] = supportedRange();
   // Both bounds are inclusive. Nodes with 1.0 to 1.4 and 1.2 to 1.6 share 1.2 to 1.4, so 1.5 is
   // refused. Ranges that do not overlap give a lowest above the highest, and then every version
   // fails one of the two tests.
   if (version < lowest || highest < version)
      throw RuntimeException(makeSqlstate("0AS02"),
         LocalizedString("norda/distributed/CompatibilityCheck", "Unsupported `norda_service_version`. Version number not in range in the cluster"));
   return version;
}

void ClusterCompatibilityCheck::describe(logging::Log& log) {
   if (!log.active) return;
   // Read before the first entry is written, so that a failing directory read leaves none of these
   // entries in the record.
   auto [lowest, highest] = supportedRange();
   writeVersion(log, "min-norda-service-version", NordaServiceVersion::minSupported);
   writeVersion(log, "max-norda-service-version", NordaServiceVersion::maxSupported);
   writeVersion(log, "min-cluster-norda-service-version", lowest);
   writeVersion(log, "max-cluster-norda-service-version", highest);
}

std::pair<NordaServiceVersion, NordaServiceVersion> ClusterCompatibilityCheck::supportedRange() {
   std::vector<ClusterStateDirectory::NodeInfo> nodes = directory.listAllNodes();
   if (nodes.empty()) {
      logging::Log log(logging::Level::warning, "compatibility-cluster-state-directory-empty");
      return {};
   }
   // The first node seeds both bounds; the loop visits it again, which changes nothing.
   NordaServiceVersion lowest = nodes.front().minServiceVersion, highest = nodes.front().maxServiceVersion;
   for (const auto& node : nodes) {
      lowest = std::max(lowest, node.minServiceVersion);
      highest = std::min(highest, node.maxServiceVersion);
   }
   return {lowest, highest};
}

std::map<std::string, bool> SingleInstanceCompatibilityCheck::resolveCapabilities(NordaServiceVersion,
   const std::map<std::string, std::string>& requested) {
   // With several names, the error names the one that sorts first.
   if (!requested.empty()) RuntimeException::throwUnrecognizedSessionConfigurationParameter(requested.begin()->first);
   return {};
}

bool SingleInstanceCompatibilityCheck::isCapabilitySupported(NordaServiceVersion, const std::string& name) {
   RuntimeException::throwUnrecognizedSessionConfigurationParameter(name);
}

std::map<std::string, bool> ClusterCompatibilityCheck::resolveCapabilities(NordaServiceVersion version,
   const std::map<std::string, std::string>& requested) {
   std::map<std::string, bool> result;
   for (const auto& [name, value] : requested) {
      // The value is checked before the name is looked up, so a bad value is reported even for an
      // unknown name. The parsed boolean is not used further: the result tells availability, not
      // what the client asked for.
      auto interpreted = SettingInterpreter<bool>().interpret(value.c_str());
      if (!interpreted.isSuccess())
         RuntimeException::throwInvalidParameterValueSessionConfigurationParameter(name, value, *interpreted.message);
      result[name] = isCapabilitySupported(version, name);
   }
   return result;
}

bool ClusterCompatibilityCheck::isCapabilitySupported(NordaServiceVersion version, const std::string& name) {
   for (const auto& node : directory.listNodes()) {
      // Stays null both for a node without a capability set and for one whose set lacks the name.
      const NordaServiceVersionRange* range = nullptr;
      if (node.capabilities) {
         auto found = node.capabilities->find(name);
         if (found != node.capabilities->end()) range = &found->second;
      }
      if (range) {
         if (!range->contains(version)) return false;
         continue;
      }
      // This build declares no capabilities of its own.
      if (NordaServiceVersionRange{NordaServiceVersion::minSupported, NordaServiceVersion::maxSupported}.contains(version))
         RuntimeException::throwUnrecognizedSessionConfigurationParameter(name);
      return false;
   }
   return true;
}

}
