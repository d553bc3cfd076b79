// The node's heartbeat on the cluster: publishing its load and watching its cluster lease, each
// on a thread of its own, so that neither waits for the network threads nor for the other.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace norda {
class ClusterLockDirectory;
class LoadStatistics;
}

namespace norda::distributed {

class ClusterStateDirectory;

// Runs the task at once and then every period until it is destroyed; destruction waits for a
// run in progress. A throw of the task ends the process.
class PeriodicThread {
   public:
   PeriodicThread(const char* name, std::chrono::milliseconds period, std::function<void()> task);
   ~PeriodicThread();
   PeriodicThread(const PeriodicThread&) = delete;
   PeriodicThread& operator=(const PeriodicThread&) = delete;

   private:
   void loop(const char* name) noexcept;

   const std::chrono::milliseconds period;
   std::function<void()> task;
   std::mutex mutex;
   std::condition_variable wake;
   bool stopping = false;
   std::thread thread;
};

// Publishes the combined load of the statistics at once and then every interval.
class LoadHeartbeat {
   public:
   LoadHeartbeat(ClusterStateDirectory& directory, LoadStatistics& loadStatistics, std::chrono::milliseconds interval);

   private:
   PeriodicThread thread;
};

// Asks the directory whether the lease is valid at once and then every leaseTimeout / 10
// milliseconds; onExpired runs on each check that finds it invalid.
class LeaseWatch {
   public:
   LeaseWatch(ClusterLockDirectory& directory, int64_t leaseTimeout, std::function<void()> onExpired);

   private:
   PeriodicThread thread;
};

// The lease is renewed only by the load heartbeat, so it must publish at least once within a
// lease timeout. Throws norda::RuntimeException (22P02) when the interval is 0 or not shorter
// than the lease timeout.
void checkLeaseRenewal(int64_t loadPublishInterval, int64_t leaseTimeout);

}
