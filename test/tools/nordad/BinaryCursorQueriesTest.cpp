// Cursors whose rows go out in PostgreSQL's binary format, through libpq against nordad and PostgreSQL 15: a
// BINARY cursor fetched by a simple query, any cursor fetched with binary or text results through the extended
// protocol (the result format of the FETCH decides, whatever the DECLARE said), and a WITH HOLD cursor
// fetched in binary after the COMMIT of its transaction. Both servers must give the same fields, formats,
// type OIDs, value bytes and command tags.
#include "PostgresCluster.hpp"
#include "ServedNordad.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace server::test {
namespace {

struct Step {
   std::string sql;
   // -1: a simple query (PQexec); 0 or 1: through the extended protocol with that result format.
   int resultFormat;
};

const std::vector<std::string> schema = {
   "CREATE TEMP TABLE v (i integer, s text, b boolean, f double precision, l bigint)",
   "INSERT INTO v VALUES (1, 'one', true, 0.5, 10000000000), (2, NULL, false, -2.25, NULL), (3, 'three', NULL, NULL, -7), "
   "(4, '', true, 1e100, 0)",
};

class Connection {
   public:
   explicit Connection(const std::string& info) : connection(PQconnectdb(info.c_str())) {}
   ~Connection() { PQfinish(connection); }
   Connection(const Connection&) = delete;
   Connection& operator=(const Connection&) = delete;

   bool ready() const { return PQstatus(connection) == CONNECTION_OK; }
   std::string error() const { return PQerrorMessage(connection); }

   // What a client sees of the step: the state of an error, or the fields with their formats and type
   // OIDs, every value's bytes in hexadecimal (NULL apart) and the command tag.
   std::string observe(const Step& step) {
      PGresult* result = step.resultFormat < 0
         ? PQexec(connection, step.sql.c_str())
         : PQexecParams(connection, step.sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, step.resultFormat);
      std::unique_ptr<PGresult, void (*)(PGresult*)> owned(result, PQclear);
      std::ostringstream out;
      ExecStatusType status = PQresultStatus(result);
      if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
         const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
         out << "error " << (state ? state : "(none)");
         return out.str();
      }
      for (int c = 0; c < PQnfields(result); ++c)
         out << PQfname(result, c) << " format " << PQfformat(result, c) << " type " << PQftype(result, c) << "\n";
      static constexpr char digits[] = "0123456789abcdef";
      for (int r = 0; r < PQntuples(result); ++r) {
         for (int c = 0; c < PQnfields(result); ++c) {
            if (PQgetisnull(result, r, c)) {
               out << " NULL";
               continue;
            }
            const char* value = PQgetvalue(result, r, c);
            out << " ";
            for (int i = 0; i < PQgetlength(result, r, c); ++i)
               out << digits[static_cast<unsigned char>(value[i]) >> 4] << digits[static_cast<unsigned char>(value[i]) & 15];
         }
         out << "\n";
      }
      out << PQcmdStatus(result);
      return out.str();
   }

   private:
   PGconn* connection;
};

class BinaryCursorQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      postgres = std::make_unique<PostgresCluster>();
      nordad = std::make_unique<ServedNordad>();
   }
   static void TearDownTestSuite() {
      nordad.reset();
      postgres.reset();
   }

   void SetUp() override {
      ASSERT_TRUE(postgres->ready()) << postgres->failure();
      ASSERT_TRUE(nordad->ready()) << nordad->failure();
   }

   // The steps run in order in one session of each server, after the schema of temporary tables.
   static void expectSameObservations(const std::vector<Step>& steps) {
      Connection reference(postgres->connectionInfo()), tested(nordad->connectionInfo());
      ASSERT_TRUE(reference.ready()) << reference.error();
      ASSERT_TRUE(tested.ready()) << tested.error();
      for (const std::string& statement : schema) {
         ASSERT_EQ(reference.observe({statement, -1}).rfind("error", 0), std::string::npos) << statement;
         ASSERT_EQ(tested.observe({statement, -1}).rfind("error", 0), std::string::npos) << statement;
      }
      for (const Step& step : steps) EXPECT_EQ(tested.observe(step), reference.observe(step)) << step.sql << " (format " << step.resultFormat << ")";
   }

   static std::unique_ptr<PostgresCluster> postgres;
   static std::unique_ptr<ServedNordad> nordad;
};

std::unique_ptr<PostgresCluster> BinaryCursorQueries::postgres;
std::unique_ptr<ServedNordad> BinaryCursorQueries::nordad;

TEST_F(BinaryCursorQueries, TheFetchsResultFormatDecidesHowRowsGoOut) {
   expectSameObservations({
      {"BEGIN", -1},
      {"DECLARE b BINARY CURSOR FOR SELECT i, s, b, f, l FROM v ORDER BY i", -1},
      {"FETCH 2 FROM b", -1},
      // The extended protocol's result format overrides the BINARY of the DECLARE.
      {"FETCH BACKWARD 1 FROM b", 0},
      {"FETCH ALL FROM b", 1},
      {"FETCH FIRST FROM b", -1},
      {"MOVE LAST IN b", -1},
      {"FETCH PRIOR FROM b", -1},
      {"DECLARE t CURSOR FOR SELECT i, s, b, f, l, s || '?' AS q FROM v ORDER BY i DESC", -1},
      {"FETCH 2 FROM t", 1},
      {"FETCH NEXT FROM t", -1},
      {"FETCH BACKWARD ALL FROM t", 1},
      {"CLOSE b", -1},
      {"FETCH 1 FROM b", -1},
      {"ROLLBACK", -1},
   });
}

TEST_F(BinaryCursorQueries, AHeldCursorIsFetchedInBinaryAfterItsCommit) {
   expectSameObservations({
      {"BEGIN", -1},
      {"DECLARE h BINARY CURSOR WITH HOLD FOR SELECT i, s FROM v WHERE i > 1 ORDER BY i", -1},
      {"DECLARE p CURSOR WITH HOLD FOR SELECT l, f FROM v ORDER BY i", -1},
      {"FETCH 1 FROM h", -1},
      {"COMMIT", -1},
      {"FETCH ALL FROM h", -1},
      {"FETCH BACKWARD 2 FROM h", 1},
      {"FETCH 2 FROM p", 1},
      {"FETCH 2 FROM p", 0},
      {"CLOSE h", -1},
      {"CLOSE p", -1},
   });
}

// A uuid goes out in the binary format as its 16 bytes in the order of its text form, and a binary cursor
// sends them so too.
TEST_F(BinaryCursorQueries, UuidsGoOutAsTheirSixteenBytes) {
   expectSameObservations({
      {"CREATE TEMP TABLE w (i integer, u uuid)", -1},
      {"INSERT INTO w VALUES (1, 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'), (2, NULL), (3, '00000000-0000-0000-0000-0000000000ff')", -1},
      {"SELECT i, u FROM w ORDER BY i", 1},
      {"SELECT i, u FROM w ORDER BY u", 0},
      {"BEGIN", -1},
      {"DECLARE c BINARY CURSOR FOR SELECT u FROM w ORDER BY i", -1},
      {"FETCH ALL FROM c", -1},
      {"ROLLBACK", -1},
   });
}

}
}
