// The installed activity provider of pg_stat_activity and its calls.
#include "rts/runtime/PgStatActivityTable.hpp"

#include <memory>
#include <mutex>
#include <utility>

namespace norda {

namespace {

// Scans copy the provider under the lock and call it outside, so that a scan never blocks
// an installation for longer than the copy.
std::mutex providerMutex;
std::shared_ptr<const PgStatActivityTable::ActivityProvider> installedProvider;

}

void PgStatActivityTable::setActivityProvider(ActivityProvider provider) {
   auto replacement = std::make_shared<const ActivityProvider>(std::move(provider));
   std::shared_ptr<const ActivityProvider> previous;
   {
      std::lock_guard lock(providerMutex);
      previous = std::exchange(installedProvider, std::move(replacement));
   }
}

std::vector<PgStatActivityTable::Activity> PgStatActivityTable::collectActivities(const Viewer& viewer) {
   std::shared_ptr<const ActivityProvider> provider;
   {
      std::lock_guard lock(providerMutex);
      provider = installedProvider;
   }
   std::vector<Activity> activities;
   if (provider && *provider) (*provider)(viewer, activities);
   return activities;
}

}
