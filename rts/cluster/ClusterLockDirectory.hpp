// The lock part of the cluster state: which node holds which workspace, session or database entity.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

namespace norda {

class ClusterLockDirectory {
   public:
   enum class AccessMode : uint32_t { Shared = 0, Exclusive = 1 };
   enum class EntityType : uint32_t { UnownedDatabase = 0, Workspace = 1, Session = 2, OwnedDatabase = 3 };

   // One lockable entity of the cluster: the key of a hold and of a migration.
   struct Entity {
      std::string name;
      EntityType type = EntityType::UnownedDatabase;
      auto operator<=>(const Entity&) const = default;
   };

   virtual ~ClusterLockDirectory() = default;
   // Whether this node may hold the entity in the mode.
   virtual bool request(const Entity& entity, AccessMode mode) = 0;
   virtual void release(const Entity& entity) = 0;
   // False once this node's hold on the cluster has run out.
   virtual bool isLeaseValid() = 0;
   // The resource pool this node serves.
   virtual const std::string& resourcePool() const = 0;
};

// The directory of a process without a cluster: every entity is granted, the lease never ends.
class StandaloneClusterLockDirectory final : public ClusterLockDirectory {
   public:
   explicit StandaloneClusterLockDirectory(std::string pool) : pool(std::move(pool)) {}

   bool request(const Entity&, AccessMode) override { return true; }
   void release(const Entity&) override {}
   bool isLeaseValid() override { return true; }
   const std::string& resourcePool() const override { return pool; }

   private:
   const std::string pool;
};

// "shared" or "exclusive".
std::string_view accessModeName(ClusterLockDirectory::AccessMode mode);
// "unowneddatabase", "workspace", "session" or "owneddatabase".
std::string_view entityTypeName(ClusterLockDirectory::EntityType type);

}
