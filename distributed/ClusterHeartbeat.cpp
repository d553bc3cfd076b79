// The load and lease heartbeat threads of a cluster node.
#include "distributed/ClusterHeartbeat.hpp"

#include "distributed/ClusterStateDirectory.hpp"
#include "infra/parallel/LoadStatistics.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <pthread.h>

#include <utility>

namespace norda::distributed {

namespace {

// Runs periodic tasks on dedicated threads and checks the timing they depend on. PeriodicThread
// alternates between running its task and waiting on a condition variable, with the mutex guarding
// only the stop flag; LoadHeartbeat and LeaseWatch merely supply the task and the period.
constexpr const char* modulePath = "norda/distributed/DistributedEnvironment";

}

// The thread member is declared last, so the mutex, the flag and the task exist before loop starts
// using them.
PeriodicThread::PeriodicThread(const char* name, std::chrono::milliseconds period, std::function<void()> task)
   : period(period), task(std::move(task)), thread([this, name] { loop(name); }) {}

// Must not run on the periodic thread itself, for instance from within the task, as a thread
// cannot join itself.
PeriodicThread::~PeriodicThread() {
   {
      std::lock_guard lock(mutex);
      stopping = true;
   }
   wake.notify_all();
   thread.join();
}

// A heartbeat that fails leaves the cluster with a wrong picture of this node: the process ends.
void PeriodicThread::loop(const char* name) noexcept {
   ::pthread_setname_np(::pthread_self(), name);
   std::unique_lock lock(mutex);
   while (!stopping) {
      // The task runs unlocked, so the destructor can set the flag meanwhile instead of blocking
      // on the mutex.
      lock.unlock();
      task();
      lock.lock();
      // The predicate ignores spurious wakeups and ends the wait early on a stop. The period
      // counts from the end of the task: 1000 ms with a 200 ms task gives a start about every 1200
      // ms.
      wake.wait_for(lock, period, [this] { return stopping; });
   }
}

// The task keeps references, so both objects must outlive the heartbeat.
LoadHeartbeat::LoadHeartbeat(ClusterStateDirectory& directory, LoadStatistics& loadStatistics, std::chrono::milliseconds interval)
   : thread("cluster-load", interval, [&directory, &loadStatistics] { directory.publishLoad(loadStatistics.sampleLoad().load); }) {}

// Integer division sets the period: a timeout of 30000 checks every 3000 ms.
LeaseWatch::LeaseWatch(ClusterLockDirectory& directory, int64_t leaseTimeout, std::function<void()> onExpired)
   : thread("cluster-lease", std::chrono::milliseconds(leaseTimeout / 10), [&directory, onExpired = std::move(onExpired)] {
        if (!directory.isLeaseValid()) onExpired();
     }) {}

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
