// Tests of UNLOAD DATABASE and UNLOAD RELEASE over a live connection whose session has a database
// file attached: the unload, the release, their refusals and the parts that follow them.
#include "test/tools/nordad/ConnectionTestSupport.hpp"
#include "test/tools/nordad/QueryTestClient.hpp"

#include "test/infra/util/LogTestSupport.hpp"

#include "infra/util/Encryption.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/SecureMemoryPool.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/DatabaseRegistry.hpp"
#include "rts/database/StorageProviders.hpp"
#include "rts/database/storage/StorageResource.hpp"
#include "rts/database/storage/StorageTarget.hpp"
#include "rts/runtime/session/Session.hpp"
#include "tools/nordad/ConnectionSettings.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

namespace server::test {
namespace {

namespace fs = boost::filesystem;

// A connection in its main loop whose session has the files attached as databases of user alice.
class UnloadStatements : public testing::Test {
   protected:
   // Order matters here: the start mode is set before the client connects, and withConnection runs
   // only once the server reports one open connection, since it needs a live session to work on.
   // The folder exists before any test calls attach.
   void SetUp() override {
      server.registry.mode = StartMode::MainLoop;
      client = std::make_unique<RawClient>(server.port);
      ASSERT_TRUE(client->connected);
      ASSERT_TRUE(server.waitForOpen(1));
      fs::create_directories(folder);
      ASSERT_TRUE(server.withConnection([](ClientConnection& connection, SerialLock&) {
         connection.getSession().setAuthenticatedUser(norda::AuthenticatedUser{"alice", 10, false});
      }));
   }
   // Runs before any member is destroyed, so the client closes first. The server and then the
   // folder follow, in reverse order of declaration.
   void TearDown() override { client.reset(); }

   std::string path(const std::string& name) const { return (folder / name).string(); }

   // A database file of alice's, attached under the alias.
   void attach(const std::string& name, const std::string& alias) {
      norda::ServerInfrastructure& infrastructure = server.environment.getInfrastructure();
      auto storage = infrastructure.getStorageProviders().getCanonicalPath(
         norda::StorageTarget{norda::StorageTarget::Kind::Default, {path(name), {}}});
      {
         // The block creates the file and ends before the registry is asked for it. The tracker is
         // declared first because the database is constructed with it and must be destroyed before
         // it.
         norda::LimitingTracker tracker{"unload-test", 0, nullptr};
         norda::Database database(tracker, "alice", norda::DatabaseAccessMode::ReadWrite, true, 1);
         database.bindToStorageResource(storage.create(true, false, 0), storage.getRedoLogPath(),
            norda::EncryptionParameter());
         // The file must be written and closed at this point, as the registry opens the same path
         // for reading and writing below.
         database.saveAndClose();
      }
      // A failed ASSERT returns from attach only, so the calling test still runs on, with the
      // failure recorded.
      ASSERT_TRUE(server.withConnection([&](ClientConnection& connection, SerialLock&) {
         auto reference = infrastructure.getDatabaseRegistry().requestDatabase(norda::DatabaseId(path(name), std::nullopt),
            connection.getLogContext(), {}, norda::DatabaseAccessMode::ReadWrite, norda::SecureCharVector());
         // The reference moves into the attachment, so the test keeps no hold of its own on the
         // database; a leftover one could spoil the later check that the registry has no database
         // loaded.
         connection.getSession().attachDatabase(
            norda::DatabaseAttachment(alias, std::make_unique<norda::DatabaseRegistry::Reference>(std::move(reference))));
      }));
   }

   // Sends one simple query message and reads up to its single ReadyForQuery, which comes once
   // even when the text has several parts. A failed send or a missing reply gives an empty vector,
   // which then fails the caller's comparison.
   std::vector<Message> query(const std::string& text) {
      // The terminating zero is built with a count, because appending the literal "\0" would add
      // nothing.
      if (!client->send(frontend('Q', text + std::string(1, '\0')))) return {};
      auto reply = client->readUntilReady(1);
      return reply ? splitMessages(*reply) : std::vector<Message>{};
   }

   // Uses EXPECT because ASSERT cannot stand in a function that returns a value; if the connection
   // is not reached, the count stays 0.
   size_t attachedCount() {
      size_t count = 0;
      EXPECT_TRUE(server.withConnection(
         [&](ClientConnection& connection, SerialLock&) { count = connection.getSession().getAttachedDatabases().size(); }));
      return count;
   }

   // Removed only after the server has let its databases go: their redo logs live in it.
   struct Folder {
      fs::path path = fs::temp_directory_path() / fs::unique_path("unload-%%%%-%%%%");
      ~Folder() {
         // With an error code, remove_all reports failures without throwing, as a destructor must
         // not throw.
         boost::system::error_code ignored;
         fs::remove_all(path, ignored);
      }
   } scratch;
   const fs::path& folder = scratch.path;
   // Declared before the server, so the setting is in place when the server is constructed and
   // until it is destroyed.
   norda::test::ScopedSetting<bool> multipart{norda::multipartQueries, true};
   LiveServer server;
   std::unique_ptr<RawClient> client;
};

// Text of the first message of the given type, or an empty string if there is none.
std::string messageOf(const std::vector<Message>& messages, char type = 'E') {
   for (const Message& message : messages)
      if (message.type == type) return errorField(message.body, 'M');
   return {};
}

TEST_F(UnloadStatements, UnloadThenReleaseDetachesTheDatabaseAndTheRegistryLetsItGo) {
   attach("a.db", "a");
   std::string quoted = "UNLOAD DATABASE \"" + path("a.db") + "\"";
   EXPECT_EQ(summary(query(quoted)), (Summary{"C:UNLOAD DATABASE", "Z:I"}));
   // Unloading alone does not detach: the session keeps its attachment until UNLOAD RELEASE.
   EXPECT_EQ(attachedCount(), 1u);
   auto again = query(quoted);
   EXPECT_EQ(summary(again), (Summary{"E:55000", "Z:I"}));
   EXPECT_EQ(messageOf(again), "The database \"norda.file:" + path("a.db") + "\" has already been unloaded.");
   EXPECT_EQ(summary(query("UNLOAD RELEASE")), (Summary{"C:UNLOAD RELEASE", "Z:I"}));
   EXPECT_EQ(attachedCount(), 0u);
   EXPECT_EQ(server.environment.getInfrastructure().getDatabaseRegistry().countLoadedDatabases(), 0u);
   auto second = query("UNLOAD RELEASE");
   EXPECT_EQ(summary(second), (Summary{"E:55000", "Z:I"}));
   EXPECT_EQ(messageOf(second), "UNLOAD RELEASE cannot be used, as there is no database attached to this session.");
}

TEST_F(UnloadStatements, PartsAfterAnUnloadAreRefusedButTheUnloadStands) {
   attach("a.db", "a");
   auto unload = query("UNLOAD DATABASE \"" + path("a.db") + "\"; SHOW application_name");
   EXPECT_EQ(summary(unload), (Summary{"C:UNLOAD DATABASE", "E:42601", "Z:I"}));
   EXPECT_EQ(messageOf(unload), "The UNLOAD DATABASE statement is not allowed in a multi-part query.");
   // This release succeeds only because the unload before it took effect despite the 42601 that
   // followed; without an unload it would answer 55000.
   auto release = query("UNLOAD RELEASE; SHOW application_name");
   EXPECT_EQ(summary(release), (Summary{"C:UNLOAD RELEASE", "E:42601", "Z:I"}));
   EXPECT_EQ(messageOf(release), "Additional query parts after an UNLOAD RELEASE statement are not allowed.");
   EXPECT_EQ(attachedCount(), 0u);
}

TEST_F(UnloadStatements, AnUnloadAsALaterPartIsRefusedAfterTheEarlierPartsRan) {
   attach("a.db", "a");
   auto reply = query("SHOW application_name; UNLOAD DATABASE \"" + path("a.db") + "\"");
   EXPECT_EQ(summary(reply), (Summary{"T", "D", "C:SHOW", "E:42601", "Z:I"}));
   // 55000 shows that the refused part unloaded nothing, as a release after an unload would
   // complete.
   EXPECT_EQ(summary(query("UNLOAD RELEASE")), (Summary{"E:55000", "Z:I"}));
}

struct RefusalCase {
   // Becomes the end of the generated test name, so it must be unique and hold only letters,
   // digits and underscores.
   const char* name;
   // Files attached before the statement, each under its own alias.
   std::vector<std::string> attached;
   // The statement; "%" stands for the folder of the files.
   std::string statement;
   const char* state;
   // May hold one "%" for the folder, as the statement may; the hint is compared as it stands.
   std::string message;
   std::string hint;
};

class UnloadRefusals : public UnloadStatements, public testing::WithParamInterface<RefusalCase> {};

TEST_P(UnloadRefusals, AnswerWithTheirStateAndKeepTheAttachments) {
   const RefusalCase& refusal = GetParam();
   for (size_t i = 0; i < refusal.attached.size(); ++i) attach(refusal.attached[i], "alias" + std::to_string(i));
   std::string statement = refusal.statement;
   if (auto at = statement.find('%'); at != std::string::npos) statement.replace(at, 1, folder.string());
   auto reply = query(statement);
   // ASSERT, not EXPECT, because reply[0] is read below and an empty reply has no such element.
   ASSERT_EQ(summary(reply), (Summary{std::string("E:") + refusal.state, "Z:I"}));
   std::string message = refusal.message;
   if (auto at = message.find('%'); at != std::string::npos) message.replace(at, 1, folder.string());
   EXPECT_EQ(messageOf(reply), message);
   EXPECT_EQ(errorField(reply[0].body, 'H'), refusal.hint);
   EXPECT_EQ(attachedCount(), refusal.attached.size());
}

// ReleaseWithSeveral attaches two files and unloads neither, so it also fixes which refusal wins:
// 0A000 for several databases, not the 55000 for a missing unload.
INSTANTIATE_TEST_SUITE_P(UnloadStatements, UnloadRefusals,
   testing::Values(RefusalCase{"NotAttached", {"a.db"}, "UNLOAD DATABASE \"%/b.db\"", "55006",
                      "Norda cannot unload the database \"norda.file:%/b.db\", as it is not owned by this session.", ""},
      RefusalCase{"Defragmentation", {"a.db"}, "UNLOAD DATABASE \"%/a.db\" WITH DEFRAGMENTATION", "0A000",
         "UNLOAD DATABASE WITH DEFRAGMENTATION not implemented yet", ""},
      RefusalCase{"ReleaseBeforeUnload", {"a.db"}, "UNLOAD RELEASE", "55000",
         "The database cannot be released, as it has not been unloaded.",
         "Use UNLOAD DATABASE to first unload the database."},
      RefusalCase{"ReleaseWithSeveral", {"a.db", "b.db"}, "UNLOAD RELEASE", "0A000",
         "Norda does not support UNLOAD RELEASE in a session with multiple databases attached.",
         "Use DETACH DATABASE to detach the other databases from this session."}),
   [](const auto& info) { return std::string(info.param.name); });

}
}
