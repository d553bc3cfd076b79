// The load and lease heartbeat tasks of a cluster node.
#include "distributed/ClusterHeartbeat.hpp"

#include "distributed/ClusterStateDirectory.hpp"
#include "infra/parallel/LoadStatistics.hpp"
#include "infra/parallel/Multiplexer.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <memory>
#include <utility>

namespace norda::distributed {

namespace {

constexpr const char* modulePath = "norda/distributed/DistributedEnvironment";

class PublishLoadTask final : public AsyncTask {
   public:
   PublishLoadTask(ClusterStateDirectory* directory, LoadStatistics* loadStatistics, int64_t interval)
      : directory(directory), loadStatistics(loadStatistics), interval(interval) {}

   Result run() override {
      directory->publishLoad(sample());
      return {std::chrono::milliseconds(interval), true};
   }
   const char* getName() override { return "cluster-publish-load"; }

   private:
   // A load that cannot be measured leaves the cluster with a wrong picture of this node.
   double sample() noexcept { return loadStatistics->sampleLoad().load; }

   ClusterStateDirectory* directory;
   LoadStatistics* loadStatistics;
   int64_t interval;
};

class VerifyLeaseTask final : public AsyncTask {
   public:
   VerifyLeaseTask(ClusterLockDirectory* directory, std::function<void()> onExpired, int64_t period)
      : directory(directory), onExpired(std::move(onExpired)), period(period) {}

   // A node that cannot tell whether its lease holds must not go on serving.
   Result run() noexcept override {
      if (!directory->isLeaseValid()) onExpired();
      return {std::chrono::milliseconds(period), true};
   }
   const char* getName() override { return "cluster-verify-lease"; }

   private:
   ClusterLockDirectory* directory;
   std::function<void()> onExpired;
   int64_t period;
};

}

void startLoadHeartbeat(Multiplexer& multiplexer, ClusterStateDirectory& directory, LoadStatistics& loadStatistics,
   std::chrono::milliseconds interval) {
   multiplexer.addTask(std::make_unique<PublishLoadTask>(&directory, &loadStatistics, interval.count()),
      std::chrono::milliseconds(0));
}

void startLeaseHeartbeat(Multiplexer& multiplexer, ClusterLockDirectory& directory, int64_t leaseTimeout,
   std::function<void()> onExpired) {
   multiplexer.addTask(std::make_unique<VerifyLeaseTask>(&directory, std::move(onExpired), leaseTimeout / 10),
      std::chrono::milliseconds(0));
}

void checkLeaseRenewal(int64_t loadPublishInterval, int64_t leaseTimeout) {
   if (loadPublishInterval == 0 || loadPublishInterval > leaseTimeout)
      throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath,
         "Invalid `cluster_config` setting value: The `load_publish_interval` of {0} ms exceeds the `lease_timeout` of {1} ms.",
         loadPublishInterval, leaseTimeout));
   if (loadPublishInterval == leaseTimeout)
      throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath,
         "Invalid `cluster_config` setting value: The `load_publish_interval` of {0} ms must be shorter than the `lease_timeout` of {1} ms.",
         loadPublishInterval, leaseTimeout));
}

}
