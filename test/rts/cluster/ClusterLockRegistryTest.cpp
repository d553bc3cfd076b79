// One directory request per entry, the node's limit and load, mode conflicts and refusals.
#include "rts/cluster/ClusterLockRegistry.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace norda {
namespace {

using Mode = ClusterLockDirectory::AccessMode;
using Category = ClusterLockDirectory::EntityType;

// Grants what it is not told to refuse and writes down every call.
class RecordingDirectory final : public ClusterLockDirectory {
   public:
   // The call is recorded before the answer is decided, so refused requests show up in calls as
   // well.
   bool request(const Entity& entry, AccessMode mode) override {
      std::lock_guard lock(mutex);
      calls.push_back("request " + std::string(entityTypeName(entry.type)) + " " + entry.name + " " +
         std::string(accessModeName(mode)));
      return entry.name != refused;
   }
   // Records the call first, so even a failing release is visible. failRelease is tested before
   // failReleaseWithFileError, and a test that wants the file error must switch the former off.
   void release(const Entity& entry) override {
      {
         std::lock_guard lock(mutex);
         calls.push_back("release " + entry.name);
      }
      if (failRelease)
         throw RuntimeException(makeSqlstate("58000"), LocalizedString("test", "the directory is gone"));
      if (failReleaseWithFileError) throw std::system_error(std::make_error_code(std::errc::io_error), "write()");
   }
   bool isLeaseValid() override { return true; }
   const std::string& resourcePool() const override { return pool; }

   std::mutex mutex;
   std::vector<std::string> calls;
   std::string refused;
   bool failRelease = false;
   bool failReleaseWithFileError = false;
   std::string pool;
};

TEST(ClusterLockRegistry, AsksTheDirectoryOncePerEntry) {
   RecordingDirectory directory;
   // The third argument is the load scale and the fourth the limit, as the error for 10 and 5 in a
   // later test shows.
   ClusterLockRegistry registry(directory, Category::Workspace, 10, ClusterLockRegistry::unlimited);
   {
      auto first = registry.request("ws", Mode::Exclusive);
      auto second = registry.request("ws", Mode::Exclusive);
      EXPECT_TRUE(first == second);
      EXPECT_EQ(registry.getHeldCount(), 1);
      // The second handle still holds the entry, so the directory hears nothing yet. Its release
      // follows when the block destroys that handle.
      first.release();
      EXPECT_EQ(directory.calls, (std::vector<std::string>{"request workspace ws exclusive"}));
   }
   EXPECT_EQ(directory.calls, (std::vector<std::string>{"request workspace ws exclusive", "release ws"}));
   EXPECT_EQ(registry.getHeldCount(), 0);
}

TEST(ClusterLockRegistry, AnEntryIsSharedInOneModeOnly) {
   RecordingDirectory directory;
   ClusterLockRegistry registry(directory, Category::OwnedDatabase, ClusterLockRegistry::unlimited, ClusterLockRegistry::unlimited);
   auto holder = registry.request("db", Mode::Exclusive);
   // The registry refuses this by itself: the single call counted below is the holder's request,
   // and the holder keeps its mode.
   test::expectRuntimeError([&] { registry.request("db", Mode::Shared); }, "55000",
      "The entry 'db' of type 'owneddatabase' cannot be accessed with mode 'shared', as it is already opened with access mode "
      "'exclusive'.");
   EXPECT_EQ(holder->getMode(), Mode::Exclusive);
   EXPECT_EQ(directory.calls.size(), 1u);
}

TEST(ClusterLockRegistry, TheLimitAndTheLoadScaleBoundTheNode) {
   RecordingDirectory directory;
   // A scale above the limit is refused by the constructor, before any entry is requested.
   test::expectRuntimeError([&] { ClusterLockRegistry(directory, Category::Workspace, 10, 5); }, "55000",
      "Load scale value of '10' cannot be greater than limit of '5'");

   ClusterLockRegistry registry(directory, Category::Workspace, 2, 2);
   // The handles are kept in variables because dropping one would give its entry back and lower
   // the count.
   auto a = registry.request("a", Mode::Exclusive);
   // The load is the held entries divided by the scale: 1 of 2 is 0.5, and 2 of 2 is 1.0. The
   // refused third entry changes neither the load nor the count.
   EXPECT_DOUBLE_EQ(registry.load(), 0.5);
   auto b = registry.request("b", Mode::Exclusive);
   test::expectRuntimeError([&] { registry.request("c", Mode::Exclusive); }, "55P03",
      "The entry 'c' of type 'workspace' cannot be locked on this node, as the maximum number of entries would be exceeded.");
   EXPECT_EQ(registry.getHeldCount(), 2);
   EXPECT_DOUBLE_EQ(registry.load(), 1.0);

   ClusterLockRegistry unscaled(directory, Category::Workspace, ClusterLockRegistry::unlimited, ClusterLockRegistry::unlimited);
   auto held = unscaled.request("x", Mode::Shared);
   // Without a scale the load is 0 even though an entry is held.
   EXPECT_EQ(unscaled.load(), 0.0);
}

TEST(ClusterLockRegistry, ARefusedEntryIsAskedForAgainLater) {
   RecordingDirectory directory;
   directory.refused = "db";
   ClusterLockRegistry registry(directory, Category::OwnedDatabase, ClusterLockRegistry::unlimited, ClusterLockRegistry::unlimited);
   test::expectRuntimeError([&] { registry.request("db", Mode::Shared); }, "55000",
      "The entry 'db' of type 'owneddatabase' cannot be accessed on this node due to cluster constraints.");
   // A refusal must leave no entry behind. A remembered one would answer the next request without
   // asking the directory, and the list below would hold one call instead of two.
   EXPECT_EQ(registry.getHeldCount(), 0);
   directory.refused.clear();
   auto handle = registry.request("db", Mode::Shared);
   EXPECT_EQ(directory.calls,
      (std::vector<std::string>{"request owneddatabase db shared", "request owneddatabase db shared"}));
}

TEST(ClusterLockRegistry, AFailedReleaseIsLoggedAndKeepsTheCount) {
   // Created before the registry, so that it is in place when the failing releases write their
   // records.
   test::LogCapture capture;
   RecordingDirectory directory;
   ClusterLockRegistry registry(directory, Category::Session, ClusterLockRegistry::unlimited, ClusterLockRegistry::unlimited);
   auto handle = registry.request("s", Mode::Exclusive);
   directory.failRelease = true;
   // The directory's exception must end inside release, which turns it into a log record carrying
   // its code.
   EXPECT_NO_THROW(handle.release());
   // The directory did not confirm the release, so the entry still counts as held by this node.
   EXPECT_EQ(registry.getHeldCount(), 1);
   auto record = capture.only("cluster-shutdown-failed");
   EXPECT_EQ(record->findChild("v").findChild("exception").findChild("code").readString(), "58000");

   // A file error of a directory must not end the process from the lock's destructor either.
   auto other = registry.request("t", Mode::Exclusive);
   // Switched off so that the second release reaches the std::system_error branch, an exception
   // without an SQLSTATE.
   directory.failRelease = false;
   directory.failReleaseWithFileError = true;
   EXPECT_NO_THROW(other.release());
   // Both entries failed to release, so "s" and "t" are still counted, with one log record for
   // each.
   EXPECT_EQ(registry.getHeldCount(), 2);
   EXPECT_EQ(capture.records("cluster-shutdown-failed").size(), 2u);
}

}
}
