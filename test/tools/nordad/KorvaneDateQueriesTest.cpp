// The korvane namespace's date(), datetime() and isdate() over table columns, on the VM and as machine code:
// the engine's reading answers as PostgreSQL reads the same texts (NULL where the text is no date), the
// extract engine's reading, chosen by a global setting, gives its own answers.
#include "SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct KorvaneDateQueries : SharedDifferentialServers<KorvaneDateQueries> {
   static inline const std::vector<std::string> serverArguments = {"--enable-runtime-set-settings=true"};
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE d (k integer, t text, c char(12), v varchar(30))",
      "INSERT INTO d VALUES (1, '2024-03-15', '2024-03-15', '2024-03-15 10:30:00'), (2, 'March 5 2020', '5 Mar 2020', '2020-01-02T03:04:05.5'), "
      "(3, '2020-02-30', 'x', '2020-02-30 10:00'), (4, NULL, NULL, NULL), (5, '', '', ''), (6, '13/05/2020', '05/06/2020', '05/06/2020 1:30 PM'), "
      "(7, 'null', '1500-03-01', '10:30')",
   };

   // The engine's reading of the columns, in PostgreSQL's words: its cast where the text is a date, NULL where not.
   static inline const std::vector<std::pair<std::string, std::string>> engineReadings = {
      {"SELECT k, korvane.date(t) AS a, korvane.date(c) AS b FROM d ORDER BY k",
         "SELECT k, CASE WHEN k IN (1, 2, 6) THEN t::date END AS a, CASE WHEN k IN (1, 2, 6, 7) THEN c::date END AS b FROM d ORDER BY k"},
      {"SELECT k, korvane.datetime(v) AS a FROM d ORDER BY k",
         "SELECT k, CASE WHEN k IN (1, 2, 6) THEN v::timestamp WHEN k = 7 THEN timestamp '1900-01-01 10:30' END AS a FROM d ORDER BY k"},
      // isdate follows the extract engine, whose fallback takes 2020-02-30 as 1 March; it is never NULL.
      {"SELECT k, korvane.isdate(t) AS a, korvane.isdate(c) AS b FROM d ORDER BY k",
         "SELECT k, k IN (1, 2, 3, 6) AS a, k IN (1, 2, 6, 7) AS b FROM d ORDER BY k"},
      {"SELECT count(*) AS n FROM d WHERE korvane.date(t) > date '2021-01-01'", "SELECT 1::bigint AS n"},
      {"SELECT korvane.date('2024-01-31') + 1 AS a, korvane.date(NULL) AS b, korvane.isdate(NULL) AS c, korvane.datetime('x') AS d",
         "SELECT date '2024-02-01' AS a, NULL::date AS b, false AS c, NULL::timestamp AS d"},
   };

   void expectEngineReadings(const ServedNordad& server) const {
      for (const auto& [query, equivalent] : engineReadings)
         EXPECT_EQ(answerOf(server.connectionInfo(), {"SET DateStyle = 'ISO, DMY'", query}),
            answerOf(postgres->connectionInfo(), {"SET DateStyle = 'ISO, DMY'", equivalent}))
            << query;
   }
};

TEST_F(KorvaneDateQueries, TheEnginesReadingAnswersAsPostgresReadsTheText) {
   expectEngineReadings(*nordad);
}

TEST_F(KorvaneDateQueries, MachineCodeReadsAlike) {
   ServedNordad compiled({"--initial-compilation-mode=o"});
   ASSERT_TRUE(compiled.ready()) << compiled.failure();
   ASSERT_EQ(answerOf(compiled.connectionInfo(), schema), "");
   expectEngineReadings(compiled);
}

TEST_F(KorvaneDateQueries, TheExtractEnginesReadingWhenChosen) {
   const std::string connection = nordad->connectionInfo();
   EXPECT_EQ(answerOf(connection, {"SET global.use_rvx_date = true", "SET global.use_rvx_datetime = true",
                                   "SELECT k, korvane.date(t), korvane.date(c), korvane.datetime(v) FROM d ORDER BY k"}),
      "1|2024-03-15|2024-03-15|2024-03-15 10:30:00\n"
      "2|2020-03-05|2020-03-05|2020-01-02 03:04:05.5\n"
      "3|2020-03-01||2020-03-01 10:00:00\n"
      "4|||\n"
      "5|||\n"
      "6|2020-05-13|2020-05-06|2020-05-06 13:30:00\n"
      "7||1500-03-01|1900-01-01 10:30:00\n");
   // Two candidate orders take the session's.
   EXPECT_EQ(answerOf(connection, {"SET DateStyle = 'ISO, DMY'", "SELECT korvane.date(c) FROM d WHERE k = 6"}), "2020-06-05\n");
   EXPECT_EQ(answerOf(connection, {"RESET global.use_rvx_date", "RESET global.use_rvx_datetime",
                                   "SELECT korvane.date(t), korvane.datetime(v) FROM d WHERE k = 3"}),
      "|\n");
}

}
}
