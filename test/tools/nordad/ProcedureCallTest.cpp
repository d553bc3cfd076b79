// CALL over psql: flush answers, and the refusals of the procedure compiler reach the client
// with their messages.
#include "test/tools/nordad/ConnectionTestSupport.hpp"
#include "test/tools/nordad/ProgramRunner.hpp"
#include "test/tools/nordad/StartupClient.hpp"

#include "infra/util/Encryption.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/StorageProviders.hpp"
#include "rts/database/storage/StorageResource.hpp"
#include "rts/database/storage/StorageTarget.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace server::test {
namespace {

// Sends CALL statements through psql to a server that lives in the test process and checks the
// client's exit code and output. SetUp has to come first: it starts the server, hands it the test
// users and creates the database file whose path each connection names as dbname. Each statement
// gets its own psql process and connection, so no session state passes from one to the next.
class ProcedureCall : public testing::Test {
   protected:
   void SetUp() override {
      server.emplace();
      ASSERT_TRUE(server->listening);
      server->authenticator.setUsers(testUsers());
      norda::ServerInfrastructure& infrastructure = server->environment.getInfrastructure();
      auto storage = infrastructure.getStorageProviders().getCanonicalPath(
         norda::StorageTarget{norda::StorageTarget::Kind::Default, {databasePath(), {}}});
      norda::LimitingTracker tracker{"procedure-call-test", 0, nullptr};
      norda::Database database(tracker, "trusty", norda::DatabaseAccessMode::ReadWrite, true, 1);
      // The file is saved and closed before SetUp returns, so the tests meet it only through its
      // path.
      database.bindToStorageResource(storage.create(true, false, 0), storage.getRedoLogPath(), norda::EncryptionParameter());
      database.saveAndClose();
   }

   std::string databasePath() const { return (folder.path / "calls.db").string(); }
   ProgramResult psql(const std::string& statement) const {
      ScratchDirectory home;
      std::string connection = "host=127.0.0.1 port=" + std::to_string(server->port) + " user=trusty dbname=" +
         databasePath() + " sslmode=disable connect_timeout=30 application_name=procedure-call";
      // With -X no psqlrc is read, and with -w a password request fails instead of waiting. HOME
      // is an empty directory, which keeps the user's own .pgpass out.
      return runClient(PSQL_PROGRAM, {"-X", "-w", "-c", statement, connection},
         {"HOME=" + home.path.string(), "PGCONNECT_TIMEOUT=30", "PATH=/usr/bin:/bin"}, patience);
   }

   // Declared before the server and so destroyed after it: the files outlive their user.
   ScratchDirectory folder;
   std::optional<LiveServer> server;
};

TEST_F(ProcedureCall, FlushAnswersAndRefusalsReachTheClient) {
   auto flushed = psql("CALL flush()");
   EXPECT_EQ(flushed.exitCode, 0) << flushed.err;
   EXPECT_NE(flushed.out.find("CALL"), std::string::npos) << flushed.out;
   struct Case {
      const char* text;
      const char* error;
   };
   const Case cases[] = {
      {"CALL flush(1)", "ERROR:  procedure 'flush' expects 0 argument(s) but got 1. Expected syntax: FLUSH()"},
      // The session-database procedures stay unknown while the server does not enable them.
      {"CALL save_session_db('/tmp/s.db')", "ERROR:  unknown procedure name 'save_session_db'"},
   };
   for (const Case& c : cases) {
      auto result = psql(c.text);
      // psql returns 1 for a failed -c statement but 2 for a failed connection, so an unreachable
      // server cannot pass as a refusal.
      EXPECT_EQ(result.exitCode, 1) << c.text << ": " << result.err;
      EXPECT_NE(result.err.find(c.error), std::string::npos) << c.text << ": " << result.err;
   }
}

}
}
