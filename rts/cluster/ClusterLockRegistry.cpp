// Requesting and giving back cluster entries through the lock directory, with the node's limit and load.
#include "rts/cluster/ClusterLockRegistry.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"

#include <exception>

namespace norda {

namespace {

// Follows a hold on an entry from request to release. A request obtains a shared ClusterLock,
// whose constructor calls acquire and whose destructor calls releaseEntry, so the lifetime of that
// object is the lifetime of the hold. Acquiring counts the entry first, then checks the limit and
// asks the directory, and takes the count back if either refuses. The atomic held count is what
// both paths share, and the load is computed from it.
constexpr const char* modulePath = "norda/distributed/ClusterLockRegistry";

Setting<bool> logClusterLock(SettingOptions::Public | SettingOptions::Mutable, "log_cluster_lock",
   "Log requests and release of distributed locks", false);

void writeEntry(logging::Log& log, const std::string& name, ClusterLockDirectory::EntityType type) {
   if (!log.active) return;
   log.writer().objectEntry("cluster-entry-name");
   log.writer().stringValue(name);
   log.writer().objectEntry("cluster-entry-category");
   log.writer().stringValue(entityTypeName(type));
}

void writeCount(logging::Log& log, int64_t count) {
   if (!log.active) return;
   log.writer().objectEntry("new-entry-count");
   log.writer().intValue(count);
}

}

ClusterLock::ClusterLock(ClusterLockRegistry& registry, std::string name, ClusterLockDirectory::AccessMode mode)
   : registry(registry), name(std::move(name)), mode(mode) {
   // Takes the entry last, once the members are set. If this throws, the object was never
   // constructed and its destructor does not run, so a refused entry is not released. The
   // parameter was moved from, hence this->name.
   registry.acquire(this->name, mode);
}

ClusterLock::~ClusterLock() {
   try {
      registry.releaseEntry(name);
   } catch (const RuntimeException& error) {
      // The held count stays raised: the directory may still count the entry as ours.
      logging::Log log(logging::Level::error, "cluster-shutdown-failed");
      if (log.active) log << error;
   } catch (const std::exception& error) {
      // A file error of a directory: it must not end the process from a destructor either.
      logging::Log log(logging::Level::error, "cluster-shutdown-failed");
      if (log.active) log << error;
   }
}

ClusterLockRegistry::ClusterLockRegistry(ClusterLockDirectory& directory, ClusterLockDirectory::EntityType entityType,
   uint32_t loadScale, uint32_t limit)
   : directory(directory), entityType(entityType), loadScale(loadScale), limit(limit) {
   // Since unlimited is the largest uint32_t, an unlimited limit admits every load scale, while an
   // unlimited load scale with a limit of 10 is refused.
   if (loadScale > limit)
      throw RuntimeException(makeSqlstate("55000"),
         LocalizedString(modulePath, "Load scale value of '{0}' cannot be greater than limit of '{1}'", loadScale, limit));
   logging::Log log(logClusterLock.get(), logging::Level::info, "cluster-lock-registry-init");
   if (log.active) {
      log.writer().objectEntry("cluster-entry-category");
      log.writer().stringValue(entityTypeName(entityType));
      log.writer().objectEntry("load-scale");
      log.writer().uintValue(loadScale);
      log.writer().objectEntry("limit");
      log.writer().uintValue(limit);
   }
}

ClusterLockRegistry::Handle ClusterLockRegistry::request(const std::string& name, ClusterLockDirectory::AccessMode mode) {
   logging::Log log(logClusterLock.get(), logging::Level::trace, "cluster-lock-registry-request");
   logging::LogTimer timer(log);
   writeEntry(log, name, entityType);
   // The first name is the key; the remaining arguments go to the ClusterLock constructor. The
   // mode therefore counts only when a lock is created, and an existing one keeps the mode it was
   // opened with.
   Handle handle = locks.acquire(name, *this, name, mode);
   // There is no upgrade or downgrade: with the entry held as shared, an exclusive request gets
   // the shared lock back and throws. Unwinding drops only this handle, so the other users keep
   // their hold.
   if (handle->getMode() != mode)
      throw RuntimeException(makeSqlstate("55000"),
         LocalizedString(modulePath,
            "The entry '{0}' of type '{1}' cannot be accessed with mode '{2}', as it is already opened with access mode '{3}'.",
            name, entityTypeName(entityType), accessModeName(mode), accessModeName(handle->getMode())));
   return handle;
}

double ClusterLockRegistry::load() const {
   // Without a scale there is nothing to measure against. Otherwise 3 held entries at a scale of 4
   // give 0.75, and 6 give 1.5 where the limit allows that many.
   if (loadScale == unlimited) return 0;
   return static_cast<double>(getHeldCount()) / loadScale;
}

void ClusterLockRegistry::acquire(const std::string& name, ClusterLockDirectory::AccessMode mode) {
   logging::Log log(logClusterLock.get(), logging::Level::trace, "cluster-lock-request");
   logging::LogTimer timer(log);
   writeEntry(log, name, entityType);
   // Counting before the check gives each concurrent caller its own number, so two cannot take the
   // last place: with a limit of 2 and one entry held, they get 2 and 3, and the second is
   // refused.
   int64_t count = heldCount.fetch_add(1, std::memory_order_acq_rel) + 1;
   writeCount(log, count);
   bool success = false;
   // Its destructor undoes the count on every way out that did not reach success, including an
   // exception thrown by the directory itself. It is declared after the log and refers to it, so
   // it still writes into a live record.
   struct Outcome {
      logging::Log& log;
      std::atomic<int64_t>& heldCount;
      bool& success;
      ~Outcome() {
         if (!success) heldCount.fetch_sub(1, std::memory_order_acq_rel);
         if (!log.active) return;
         log.writer().objectEntry("success");
         log.writer().boolValue(success);
      }
   } outcome{log, heldCount, success};
   if (count > static_cast<int64_t>(limit))
      throw RuntimeException(makeSqlstate("55P03"),
         LocalizedString(modulePath,
            "The entry '{0}' of type '{1}' cannot be locked on this node, as the maximum number of entries would be exceeded.",
            name, entityTypeName(entityType)));
   if (!directory.request({name, entityType}, mode))
      throw RuntimeException(makeSqlstate("55000"),
         LocalizedString(modulePath, "The entry '{0}' of type '{1}' cannot be accessed on this node due to cluster constraints.",
            name, entityTypeName(entityType)));
   // From here on the count stays raised until releaseEntry lowers it.
   success = true;
}

void ClusterLockRegistry::releaseEntry(const std::string& name) {
   logging::Log log(logClusterLock.get(), logging::Level::trace, "cluster-lock-release");
   logging::LogTimer timer(log);
   writeEntry(log, name, entityType);
   // The directory goes first: if it throws, the count is not lowered. Lowering it earlier would
   // let another acquire pass the limit while the directory still has this entry.
   directory.release({name, entityType});
   writeCount(log, heldCount.fetch_sub(1, std::memory_order_acq_rel) - 1);
}

}
