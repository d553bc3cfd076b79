// A SCRAM login on PostgreSQL 15 with a password that normalisation changes: the user is made
// with the composed form and logs in with the decomposed one, as the client prepares it.
#include "ProtocolTestSupport.hpp"

#include "PostgresCluster.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace norda::pq::test {

namespace {

using server::test::PostgresCluster;

const std::string composed = "p\xC3\xA4ss-1";
const std::string decomposed = "pa\xCC\x88ss-1";

// The served nordad trusts its loopback clients (it runs with --no-password), so the login is
// checked on PostgreSQL here; nordad's side of the exchange is its SCRAM code, which the fake
// server of ScramTest runs.
class PasswordServer {
   public:
   PasswordServer() {
      if (!postgres.ready()) return;
      // TCP logins need a password from here on; the socket stays open for the set-up.
      std::string info = postgres.connectionInfo();
      std::string folder = info.substr(5, info.find(' ') - 5);
      std::ofstream(folder + "/data/pg_hba.conf") << "local all all trust\nhost all all 127.0.0.1/32 scram-sha-256\n";
      Options admin{{"host", folder}, {"port", std::to_string(postgres.port())}, {"user", "postgres"},
         {"dbname", "postgres"}, {"connect_timeout", "30"}};
      setUp(admin, "CREATE ROLE bob LOGIN PASSWORD '" + composed + "'");
      setUp(admin, "SELECT pg_reload_conf()");
      login = {{"hostaddr", "127.0.0.1"}, {"port", std::to_string(postgres.port())}, {"user", "bob"},
         {"dbname", "postgres"}, {"sslmode", "disable"}, {"connect_timeout", "30"}};
   }

   std::string failure() const {
      if (!postgres.ready()) return postgres.failure();
      return failureText;
   }

   Options login;

   private:
   void setUp(const Options& admin, const std::string& sql) {
      Connection conn = connect(admin);
      if (PQstatus(conn.get()) != ConnOk) {
         failureText += PQerrorMessage(conn.get());
         return;
      }
      Result result = exec(conn.get(), sql);
      if (PQresultStatus(result.get()) != PGRES_COMMAND_OK && PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
         failureText += PQresultErrorMessage(result.get());
      }
   }

   PostgresCluster postgres;
   std::string failureText;
};

}

TEST(PasswordLoginTest, TheDecomposedFormOfThePasswordLogsInOnPostgres) {
   PasswordServer server;
   ASSERT_EQ(server.failure(), "");
   Options login = server.login;
   login.emplace_back("password", decomposed);
   Connection conn = connect(login);
   ASSERT_EQ(PQstatus(conn.get()), ConnOk) << PQerrorMessage(conn.get());
   EXPECT_EQ(rowsOf(exec(conn.get(), "SELECT 5").get()), std::vector<std::string>{"5"});

   Options wrong = server.login;
   wrong.emplace_back("password", "p\xC3\xA4ss-2");
   Connection refused = connect(wrong);
   EXPECT_EQ(PQstatus(refused.get()), ConnBad);
   EXPECT_NE(std::string(PQerrorMessage(refused.get())).find("<sqlstate>28P01</sqlstate>"), std::string::npos)
      << PQerrorMessage(refused.get());
}


}
