// Test support for the database registry: gates that hold a load or save with a deadline, databases that pass them, a registry that makes such databases and bounds every wait, and a fixture over real storage providers.
#pragma once

#include "infra/parallel/SchedulerBase.hpp"
#include "infra/util/Encryption.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/SecureMemoryPool.hpp"
#include "rts/cluster/DatabaseDirectory.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "rts/database/DatabaseRegistry.hpp"
#include "rts/database/DatabaseRegistrySettings.hpp"
#include "rts/database/StorageProviders.hpp"
#include "rts/database/storage/StorageResource.hpp"
#include "test/rts/database/StorageProviderTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace norda::test {

inline constexpr std::chrono::seconds deadline{30};

// Threads that pass hold until the gate opens, or until the deadline.
class Gate {
   public:
   void pass() {
      std::unique_lock lock(mutex);
      ++arrived;
      changed.notify_all();
      if (!changed.wait_for(lock, deadline, [&] { return opened; })) ADD_FAILURE() << "a gate never opened";
   }
   // Whether that many threads have reached the gate before the deadline.
   bool awaitArrivals(int count) {
      std::unique_lock lock(mutex);
      return changed.wait_for(lock, deadline, [&] { return arrived >= count; });
   }
   void open() {
      std::lock_guard lock(mutex);
      opened = true;
      changed.notify_all();
   }

   private:
   std::mutex mutex;
   std::condition_variable changed;
   int arrived = 0;
   bool opened = false;
};

// What the databases of a test registry do besides their work.
struct DatabaseHooks {
   std::function<void()> beforeLoad;
   std::function<void()> beforeSave;
   std::atomic<int> loads{0};
   std::atomic<int> saves{0};
};

class HookedDatabase final : public Database {
   public:
   HookedDatabase(DatabaseHooks& hooks, LimitingTracker& tracker, const std::string& user, DatabaseAccessMode mode,
      bool noRedoLog, uint32_t partitions)
      : Database(tracker, user, mode, noRedoLog, partitions), hooks(hooks) {}

   void load(std::shared_ptr<StorageResource> resource, const boost::filesystem::path& redoLog,
      const SecureCharVector& key) override {
      ++hooks.loads;
      if (hooks.beforeLoad) hooks.beforeLoad();
      Database::load(std::move(resource), redoLog, key);
   }
   void save(SaveOptions options) override {
      ++hooks.saves;
      if (hooks.beforeSave) hooks.beforeSave();
      Database::save(options);
   }

   private:
   DatabaseHooks& hooks;
};

// A database whose save stops where a failing disk or a crash would: before anything is written, or
// after the file is committed but before the redo log is reset.
class InterruptedSave final : public Database {
   public:
   enum class Stop { Never, BeforeWriting, AfterCommitting };
   using Database::Database;
   Stop stop = Stop::Never;

   protected:
   void writeAndCommit(uint64_t redoNumber) override {
      if (stop == Stop::BeforeWriting) refuse();
      Database::writeAndCommit(redoNumber);
      if (stop == Stop::AfterCommitting) refuse();
   }

   private:
   [[noreturn]] static void refuse() {
      throw RuntimeException(makeSqlstate("58030"), LocalizedString("test", "stopped by the test"));
   }
};

// Makes hooked databases and fails a wait on an entry that outlasts the deadline.
class TestRegistry final : public DatabaseRegistry {
   public:
   using DatabaseRegistry::DatabaseRegistry;
   ~TestRegistry() override = default;

   std::unique_ptr<Database> makeDatabase(DatabaseAccessMode mode, const std::string& user, bool noRedoLog,
      uint32_t partitions) override {
      made.push_back(user);
      return std::make_unique<HookedDatabase>(hooks, tracker, user, mode, noRedoLog, partitions);
   }
   EntryState waitForEntryChange(Entry& entry, std::unique_lock<std::mutex>& lock) override {
      ++waits;
      waiting.notify_all();
      auto settled = [&] {
         return entry.state != EntryState::Loading && entry.state != EntryState::Busy &&
                entry.state != EntryState::Dropping;
      };
      if (!entry.stateChanged.wait_for(lock, deadline, settled)) throw std::runtime_error("an entry never settled");
      return entry.state;
   }
   // Whether that many waits on entries have begun before the deadline.
   bool awaitWaits(int count) {
      std::mutex gate;
      std::unique_lock lock(gate);
      return waiting.wait_for(lock, deadline, [&] { return waits.load() >= count; });
   }

   DatabaseHooks hooks;
   LimitingTracker tracker{"registry-databases", 0, nullptr};
   std::vector<std::string> made;
   std::atomic<int> waits{0};

   private:
   std::condition_variable_any waiting;
};

// A catalog with one role, the initial user.
class OwnerCatalog final : public DatabaseCatalog {
   public:
   explicit OwnerCatalog(std::string owner) : owner{std::move(owner), 1, true, true, {}} {}
   void destroyTablePartitions(uint32_t, Database&) override {}
   const RelationCode* findRelationCode(uint32_t) const override { return nullptr; }
   // The one role is all there is to keep, and the database gives it back on load.
   void writeToDatabase(Database&) override {}
   bool readFromDatabase(Database&) override { return true; }
   int32_t findRoleId(std::string_view name) const override { return name == owner.name ? 0 : -1; }
   const RoleEntry* findRole(int32_t id, const TransactionBase*) const override { return id == 0 ? &owner : nullptr; }

   private:
   RoleEntry owner;
};

inline std::unique_ptr<DatabaseCatalog> makeOwnerCatalog(DatabaseCatalog::Kind, const std::string& user) {
   return std::make_unique<OwnerCatalog>(user);
}

// A registry over a single-file default provider in a fresh directory and a transient provider.
class RegistryFixture : public testing::Test {
   protected:
   RegistryFixture() {
      previousCatalogMaker = DatabaseCatalog::installMaker(&makeOwnerCatalog);
      registry.emplace(*scheduler, providers, env.lockRegistry, directory, tracker);
   }
   ~RegistryFixture() override {
      registry.reset();
      scheduler->joinWorkerThreads();
      DatabaseCatalog::installMaker(previousCatalogMaker);
   }

   static StorageProvidersConfig config(const boost::filesystem::path& directory) {
      StorageProvidersConfig result;
      result.providers.emplace("file", singleFileConfig(directory));
      auto transient = transientConfig();
      transient.tempDirectory = directory;
      result.providers.emplace("transient", transient);
      result.defaultProvider = "file";
      result.defaultTransient = "transient";
      return result;
   }

   std::string file(const std::string& name) const { return (root / name).string(); }
   DatabaseId id(const std::string& name) const { return DatabaseId(file(name), std::nullopt); }
   // A saved, empty database file of one partition, without redo log.
   void createDatabaseFile(const std::string& name) {
      auto path = providers.getCanonicalPath(StorageTarget{StorageTarget::Kind::Default, {file(name), {}}});
      Database database(tracker, "alice", DatabaseAccessMode::ReadWrite, true, 1);
      database.bindToStorageResource(path.create(true, false, 0), path.getRedoLogPath(), EncryptionParameter());
      database.saveAndClose();
   }
   DatabaseRegistry::Reference request(const std::string& name, DatabaseAccessMode mode = DatabaseAccessMode::ReadWrite,
      DatabaseRegistry::NotificationFunction notify = {}) {
      return registry->requestDatabase(id(name), context, std::move(notify), mode, SecureCharVector());
   }
   // The quoted text form of a file's identifier.
   std::string text(const std::string& name) const { return "\"norda.file:" + file(name) + "\""; }

   LogCapture capture;
   ProviderEnvironment env;
   boost::filesystem::path root = boost::filesystem::canonical(env.directory.path);
   StorageProviders providers{config(root), env.manager, env.multiplexer};
   std::unique_ptr<Scheduler> scheduler = Scheduler::create(2, 0, env.multiplexer);
   StandaloneDatabaseDirectory directory;
   LimitingTracker tracker{"registry-test", 0, nullptr};
   logging::LogContext context{5, 9, ""};
   std::optional<TestRegistry> registry;
   DatabaseCatalog::Maker previousCatalogMaker = nullptr;
};

// Polls until the condition holds or the deadline has passed; whether it held.
inline bool eventually(const std::function<bool()>& condition) {
   auto end = std::chrono::steady_clock::now() + deadline;
   while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
   }
   return true;
}

inline bool boolField(const JSONNode& record, const char* key) { return record.findChild("v").findChild(key).readBool(); }
inline int64_t intField(const JSONNode& record, const char* key) { return record.findChild("v").findChild(key).readInt(); }
inline bool hasField(const JSONNode& record, const char* key) {
   return record.findChild("v").tryFindChild(key) != nullptr;
}

}
