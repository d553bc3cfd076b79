// The node's heartbeat on the cluster: publishing its load and watching its cluster lease, both on the network threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace norda {
class ClusterLockDirectory;
class LoadStatistics;
class Multiplexer;
}

namespace norda::distributed {

class ClusterStateDirectory;

// Publishes the combined load of the statistics at once and then every interval, for as long
// as the multiplexer lives. A throw of publishLoad ends the task (the multiplexer logs it); a
// throw of the load sample ends the process.
void startLoadHeartbeat(Multiplexer& multiplexer, ClusterStateDirectory& directory, LoadStatistics& loadStatistics,
   std::chrono::milliseconds interval);

// Asks the directory whether the lease is valid at once and then every leaseTimeout / 10
// milliseconds; onExpired runs on each check that finds it invalid. Any throw ends the process.
void startLeaseHeartbeat(Multiplexer& multiplexer, ClusterLockDirectory& directory, int64_t leaseTimeout,
   std::function<void()> onExpired);

// The lease is renewed only by the load heartbeat, so it must publish at least once within a
// lease timeout. Throws norda::RuntimeException (22P02) when the interval is 0 or not shorter
// than the lease timeout.
void checkLeaseRenewal(int64_t loadPublishInterval, int64_t leaseTimeout);

}
