// Test support for attachments: a catalog of named roles, and registry references that count their holders like the registry does.
#pragma once

#include "infra/util/SharedMutex.hpp"
#include "rts/cluster/DatabaseId.hpp"
#include "rts/runtime/session/DatabaseLatch.hpp"
#include "rts/runtime/session/DatabaseReference.hpp"
#include "rts/runtime/session/RoleCatalog.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norda::test {

// Role i is the i-th name.
class NamedRoleCatalog final : public RoleCatalog {
   public:
   explicit NamedRoleCatalog(std::vector<std::string> names) {
      for (auto& name : names) roles.push_back(RoleEntry{std::move(name), 0, false, false, {}});
   }
   int32_t findRoleId(std::string_view name) const override {
      if (onLookup) onLookup();
      for (size_t i = 0; i < roles.size(); ++i)
         if (roles[i].name == name) return static_cast<int32_t>(i);
      return -1;
   }
   const RoleEntry* findRole(int32_t roleId, const TransactionBase*) const override {
      return roleId >= 0 && static_cast<size_t>(roleId) < roles.size() ? &roles[static_cast<size_t>(roleId)] : nullptr;
   }

   // Called at the start of every name lookup, when set.
   std::function<void()> onLookup;

   private:
   std::vector<RoleEntry> roles;
};

// One database as the registry would hold it: its identifier, catalog, latch and holder count.
// The database object is never touched, so its address is the place's own; like a real database
// it installs the way to its latch (the test programs that use it make no real databases).
struct FakeRegistryDatabase {
   FakeRegistryDatabase(std::string path, std::vector<std::string> roleNames, bool readOnly = false)
      : id(std::move(path), std::nullopt), catalog(std::move(roleNames)), readOnly(readOnly) {
      installDatabaseLatchAccessor(
         [](Database& database) -> shared_timed_mutex& { return reinterpret_cast<FakeRegistryDatabase&>(database).latch; });
   }

   Database* database() { return reinterpret_cast<Database*>(this); }

   DatabaseId id;
   shared_timed_mutex latch;
   NamedRoleCatalog catalog;
   bool readOnly;
   bool encrypted = false;
   std::atomic<uint32_t> holders{0};
   uint32_t notificationsUnregistered = 0;
};

class FakeDatabaseReference final : public DatabaseReference {
   public:
   explicit FakeDatabaseReference(FakeRegistryDatabase& held) : held(held) { ++held.holders; }
   ~FakeDatabaseReference() override { --held.holders; }

   Database* getDatabase() const override { return held.database(); }
   const RoleCatalog* getCatalog() const override { return &held.catalog; }
   const DatabaseId& getDatabaseId() const override { return held.id; }
   uint32_t getReferenceCount() const override { return held.holders.load(); }
   bool isReadOnly() const override { return held.readOnly; }
   std::string getStoragePath() const override { return held.id.getName(); }
   bool isEncrypted() const override { return held.encrypted; }
   void unregisterNotification() override { ++held.notificationsUnregistered; }

   private:
   FakeRegistryDatabase& held;
};

inline std::unique_ptr<DatabaseReference> referenceTo(FakeRegistryDatabase& held) {
   return std::make_unique<FakeDatabaseReference>(held);
}

}
