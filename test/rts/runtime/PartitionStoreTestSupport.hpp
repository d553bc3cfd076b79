// A temporary database of the transient provider whose object store the partition tests persist to.
#pragma once

#include "rts/database/Database.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "rts/database/ObjectStore.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "rts/database/StorageProviders.hpp"
#include "rts/runtime/session/Session.hpp"
#include "test/rts/database/StorageProviderTestSupport.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace norda::test {

// The temporary database's catalog: no tables, no roles.
class NoTablesCatalog final : public DatabaseCatalog {
   public:
   void destroyTablePartitions(uint32_t, Database&) override {}
   // Every lookup reports absence, with null for relation codes and role entries and -1 for role
   // ids.
   const RelationCode* findRelationCode(uint32_t) const override { return nullptr; }
   int32_t findRoleId(std::string_view) const override { return -1; }
   const RoleEntry* findRole(int32_t, const TransactionBase*) const override { return nullptr; }
};

inline std::unique_ptr<DatabaseCatalog> makeNoTablesCatalog(DatabaseCatalog::Kind, const std::string&) {
   return std::make_unique<NoTablesCatalog>();
}

// Each test gets its own providers and session database, built in the constructor body from
// members that are already initialized.
class PartitionStoreFixture : public ::testing::Test {
   protected:
   PartitionStoreFixture() {
      StorageProvidersConfig config;
      // Both providers work in the one directory owned by env, which outlives them.
      config.providers.emplace("file", singleFileConfig(env.directory.path));
      auto transient = transientConfig();
      transient.tempDirectory = env.directory.path;
      config.providers.emplace("transient", transient);
      config.defaultProvider = "file";
      config.defaultTransient = "transient";
      providers.emplace(config, env.manager, env.multiplexer);
      database = Database::makeSessionDatabase(tracker, *providers, SessionId{7});
   }
   ~PartitionStoreFixture() override {
      // The database goes first because it was made from the providers; the previous maker returns
      // only once both are gone, so later tests do not inherit the table-less catalog.
      database = {};
      providers.reset();
      DatabaseCatalog::installMaker(previousMaker);
   }

   ObjectStore& store() { return database.database->getObjectStore(); }

   // As a member initializer this runs before the constructor body, so the replacement maker is
   // installed by the time makeSessionDatabase is called.
   DatabaseCatalog::Maker previousMaker = DatabaseCatalog::installMaker(&makeNoTablesCatalog);
   ServerInfrastructure infrastructure{std::nullopt, std::nullopt};
   ProviderEnvironment env;
   // Optional because the configuration is assembled in the constructor body, and so that the
   // destructor can end the providers explicitly.
   std::optional<StorageProviders> providers;
   LimitingTracker tracker{"partition-store-test", 0, nullptr};
   SessionDatabase database;
};

}
