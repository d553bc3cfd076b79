// Which service version a client may use: this server's alone, or the range all nodes of the cluster share.
#pragma once

#include "infra/util/NordaServiceVersion.hpp"

#include <string>
#include <utility>

namespace norda::logging {
class Log;
}

namespace norda::distributed {

class ClusterStateDirectory;

class CompatibilityCheck {
   public:
   // The one version this build speaks.
   static constexpr NordaServiceVersion supportedVersion{0, 0};

   virtual ~CompatibilityCheck() = default;
   // The version the start-up option "norda_service_version" asks for. Throws
   // norda::RuntimeException: the parser's refusals, and 0AS02 for a version this server
   // (or, in a cluster, some node) does not support.
   virtual NordaServiceVersion checkServiceVersion(const std::string& text) = 0;
   // The supported range into the open record.
   virtual void writeCompatibilityInfo(logging::Log& log) = 0;
   // Lowest and highest version.
   virtual std::pair<NordaServiceVersion, NordaServiceVersion> clusterVersionRange() = 0;
};

class SingleInstanceCompatibilityCheck final : public CompatibilityCheck {
   public:
   NordaServiceVersion checkServiceVersion(const std::string& text) override;
   void writeCompatibilityInfo(logging::Log& log) override;
   std::pair<NordaServiceVersion, NordaServiceVersion> clusterVersionRange() override {
      return {supportedVersion, supportedVersion};
   }
};

// Answers from the node records of the cluster state directory at every call.
class ClusterCompatibilityCheck final : public CompatibilityCheck {
   public:
   // The directory outlives the check.
   explicit ClusterCompatibilityCheck(ClusterStateDirectory& directory) : directory(directory) {}

   NordaServiceVersion checkServiceVersion(const std::string& text) override;
   void writeCompatibilityInfo(logging::Log& log) override;
   // The greatest node minimum to the smallest node maximum; 0.0 to 0.0 for an empty cluster.
   std::pair<NordaServiceVersion, NordaServiceVersion> clusterVersionRange() override;

   private:
   ClusterStateDirectory& directory;
};

}
