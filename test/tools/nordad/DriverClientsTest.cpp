// The PostgreSQL drivers of other languages against a live listener: psycopg2 and JDBC connect with
// SCRAM-SHA-256, send what they send at connect time and on first use, and see the server's results and errors.
#include "test/tools/nordad/ConnectionTestSupport.hpp"
#include "test/tools/nordad/ProgramRunner.hpp"
#include "test/tools/nordad/StartupClient.hpp"

#include <gtest/gtest.h>

namespace server::test {
namespace {

// Starting a virtual machine and compiling the client takes long on a loaded machine.
constexpr auto clientPatience = std::chrono::seconds(120);

class DriverClients : public testing::Test {
   protected:
   void SetUp() override {
      ASSERT_TRUE(server.listening);
      server.authenticator.setUsers(testUsers());
   }
   void TearDown() override { EXPECT_TRUE(server.waitForOpen(0)); }

   LiveServer server;
};

TEST_F(DriverClients, Psycopg2RunsASessionWithTransactionsAndErrors) {
   std::string dsn = "host=127.0.0.1 port=" + std::to_string(server.port) +
      " user=scrammy dbname=scrammy sslmode=disable connect_timeout=30 password=" + scramPassword;
   auto result = runClient(DEBIAN_PYTHON, {CLIENT_SCRIPTS "/psycopg2_session.py", dsn},
      {"PATH=/usr/bin:/bin", "HOME=/nonexistent", "PYTHONDONTWRITEBYTECODE=1"}, clientPatience);
   ASSERT_EQ(result.exitCode, 0) << result.err;
   // Status 2 is "in transaction" (the driver's BEGIN), 3 "in a failed transaction", 0 idle.
   EXPECT_EQ(result.out,
      "server_version 90100\n"
      "encoding UTF8\n"
      "datestyle ISO, MDY\n"
      "columns ['DateStyle']\n"
      "datestyle ISO, DMY\n"
      "status 2\n"
      "error 42P01\n"
      "status 3\n"
      "error 42601\n"
      "datestyle ISO, MDY\n"
      "status 0\n");
}

TEST_F(DriverClients, JdbcRunsASessionOverTheExtendedProtocol) {
   std::string url = "jdbc:postgresql://127.0.0.1:" + std::to_string(server.port) +
      "/scrammy?sslmode=disable&connectTimeout=30&ApplicationName=jdbc-session";
   ScratchDirectory home;
   auto result = runClient(JAVA_PROGRAM,
      {"-Xshare:auto", "-XX:TieredStopAtLevel=1", "-cp", POSTGRESQL_JDBC_JAR, CLIENT_SCRIPTS "/JdbcSession.java", url,
         "scrammy", scramPassword},
      {"PATH=/usr/bin:/bin", "HOME=" + home.path.string()}, clientPatience);
   ASSERT_EQ(result.exitCode, 0) << result.err << result.out;
   // SHOW names the column of DateStyle in PostgreSQL's spelling; an application name that is not a
   // plain identifier is shown quoted.
   EXPECT_EQ(result.out,
      "product 9.1.0\n"
      "show DateStyle=ISO, MDY\n"
      "show application_name=\"jdbc-session\"\n"
      "show DateStyle=ISO, DMY\n"
      "prepared true\n"
      "error 42P01\n"
      "show DateStyle=ISO, MDY\n");
}

}
}
