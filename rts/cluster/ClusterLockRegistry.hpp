// This node's holds on cluster entities of one type: one directory request per entry, shared by all local users.
#pragma once

#include "rts/cluster/ClusterLockDirectory.hpp"
#include "rts/cluster/SingletonRegistry.hpp"

#include <atomic>
#include <cstdint>
#include <string>

namespace norda {

class ClusterLockRegistry;

// The node's hold on one entry in the cluster, in one mode; destroying it gives the entry back.
class ClusterLock {
   public:
   // Asks the directory through the registry; throws norda::RuntimeException when the
   // node may not hold more entries (55P03) or the directory refuses (55000).
   ClusterLock(ClusterLockRegistry& registry, std::string name, ClusterLockDirectory::AccessMode mode);
   ClusterLock(const ClusterLock&) = delete;
   ClusterLock& operator=(const ClusterLock&) = delete;
   // A failure of the directory is logged ("cluster-shutdown-failed"), never thrown.
   ~ClusterLock();

   ClusterLockDirectory::AccessMode getMode() const { return mode; }

   private:
   ClusterLockRegistry& registry;
   std::string name;
   ClusterLockDirectory::AccessMode mode;
};

class ClusterLockRegistry {
   public:
   using Handle = SingletonRegistry<std::string, ClusterLock>::Handle;
   // A load scale or limit of this value means none.
   static constexpr uint32_t unlimited = 0xFFFFFFFFu;

   // The directory outlives the registry. Throws norda::RuntimeException (55000) when the
   // load scale is greater than the limit.
   ClusterLockRegistry(ClusterLockDirectory& directory, ClusterLockDirectory::EntityType entityType, uint32_t loadScale,
      uint32_t limit);
   ClusterLockRegistry(const ClusterLockRegistry&) = delete;
   ClusterLockRegistry& operator=(const ClusterLockRegistry&) = delete;

   // One local use of the entry in the mode; asks the directory only when the node does not
   // hold the entry yet. Throws norda::RuntimeException 55000 when the node holds it in the
   // other mode, and what taking the lock throws.
   Handle request(const std::string& name, ClusterLockDirectory::AccessMode mode);

   ClusterLockDirectory::EntityType getEntityType() const { return entityType; }
   // Entries held in the directory (or being asked for) right now.
   int64_t getHeldCount() const { return heldCount.load(std::memory_order_acquire); }
   uint32_t getLoadScale() const { return loadScale; }
   uint32_t getLimit() const { return limit; }
   // The held count divided by the load scale; 0 without a load scale.
   double load() const;

   private:
   friend class ClusterLock;

   void acquire(const std::string& name, ClusterLockDirectory::AccessMode mode);
   void releaseEntry(const std::string& name);

   ClusterLockDirectory& directory;
   ClusterLockDirectory::EntityType entityType;
   std::atomic<int64_t> heldCount{0};
   uint32_t loadScale;
   uint32_t limit;
   // Last: its locks give their entries back through the members above.
   SingletonRegistry<std::string, ClusterLock> locks;
};

}
