// Which service version a client may use: this server's alone, or the range all nodes of the cluster share.
#pragma once

#include "infra/util/NordaServiceVersion.hpp"
#include "infra/util/Setting.hpp"

#include <map>
#include <string>
#include <utility>

namespace norda::logging {
class Log;
}

namespace norda::distributed {

class ClusterStateDirectory;

// disable_compatibility_validation: a session without a negotiated service version goes on
// (unset, the start-up refuses it with 0AS02).
extern Setting<bool> disableCompatibilityValidation;

class CompatibilityCheck {
   public:
   virtual ~CompatibilityCheck() = default;
   // The version the start-up option "norda_service_version" asks for. Throws
   // norda::RuntimeException: the parser's refusals, and 0AS02 for a version this server
   // (or, in a cluster, some node) does not support.
   virtual NordaServiceVersion negotiate(const std::string& text) = 0;
   // The supported range into the open record.
   virtual void describe(logging::Log& log) = 0;
   // Lowest and highest version.
   virtual std::pair<NordaServiceVersion, NordaServiceVersion> supportedRange() = 0;
   // Which of the capabilities a client names (name to value text) are available at the
   // version. Throws norda::RuntimeException for a name no capability has and for a value
   // that is no valid value. Ordered by name, so that the start-up reports them in one order.
   virtual std::map<std::string, bool> resolveCapabilities(NordaServiceVersion version,
      const std::map<std::string, std::string>& requested) = 0;
   // Throws norda::RuntimeException for a name no capability has, where it is looked up.
   virtual bool isCapabilitySupported(NordaServiceVersion version, const std::string& name) = 0;
};

class SingleInstanceCompatibilityCheck final : public CompatibilityCheck {
   public:
   NordaServiceVersion negotiate(const std::string& text) override;
   void describe(logging::Log& log) override;
   std::pair<NordaServiceVersion, NordaServiceVersion> supportedRange() override {
      return {NordaServiceVersion::minSupported, NordaServiceVersion::maxSupported};
   }
   // This build declares no capabilities: any name is unknown.
   std::map<std::string, bool> resolveCapabilities(NordaServiceVersion version,
      const std::map<std::string, std::string>& requested) override;
   bool isCapabilitySupported(NordaServiceVersion version, const std::string& name) override;
};

// Answers from the node records of the cluster state directory at every call.
class ClusterCompatibilityCheck final : public CompatibilityCheck {
   public:
   // The directory outlives the check.
   explicit ClusterCompatibilityCheck(ClusterStateDirectory& directory) : directory(directory) {}

   NordaServiceVersion negotiate(const std::string& text) override;
   void describe(logging::Log& log) override;
   // The greatest node minimum to the smallest node maximum; 0.0 to 0.0 for an empty cluster.
   std::pair<NordaServiceVersion, NordaServiceVersion> supportedRange() override;
   // Each value must be a boolean text; available when every serving node offers the capability.
   std::map<std::string, bool> resolveCapabilities(NordaServiceVersion version,
      const std::map<std::string, std::string>& requested) override;
   // True without serving nodes; a node without the capability makes it unavailable, and at
   // version 0.0 the name must then be one of this server's own capabilities.
   bool isCapabilitySupported(NordaServiceVersion version, const std::string& name) override;

   private:
   ClusterStateDirectory& directory;
};

}
