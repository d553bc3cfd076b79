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
      // make_date and make_time roll over parts out of range; NULL where they make no value.
      {"SELECT k, korvane.make_date(2024, k + 10, k * 10) AS a, korvane.make_time(k * 5, 61, 61) AS b FROM d ORDER BY k",
         "SELECT k, (date '2024-01-01' + (k + 9) * interval '1 month' + (k * 10 - 1) * interval '1 day')::date AS a, "
         "time '00:00' + interval '1 hour' * (k * 5) + interval '61 minutes 61 seconds' AS b FROM d ORDER BY k"},
      {"SELECT korvane.make_date(1, 1, -365) AS a, korvane.make_date(NULL, 1, 1) AS b, korvane.make_time(-1, 0, 0) AS c, korvane.make_date(2024, 2, 30) AS d",
         "SELECT NULL::date AS a, NULL::date AS b, NULL::time AS c, date '2024-03-01' AS d"},
      // date_diff counts the boundaries of its unit from the third argument to the second.
      {"SELECT k, korvane.date_diff('day', date '2024-01-01' + k, date '2024-01-01') AS a, "
       "korvane.date_diff('month', date '2024-01-31', date '2024-01-01' + k * 10) AS b, korvane.date_diff('hour', timestamp '2024-01-01 10:00', "
       "timestamp '2024-01-01 00:30' + k * interval '1 hour') AS c FROM d ORDER BY k",
         "SELECT k, k::bigint AS a, (CASE WHEN k >= 6 THEN -2 WHEN k >= 4 THEN -1 ELSE 0 END)::bigint AS b, (10 - k)::bigint AS c FROM d ORDER BY k"},
      {"SELECT korvane.date_diff('century', timestamp '2024-01-01', timestamp '2023-01-01')", "SELECT date_trunc('fortnight', now())"},
      // dateparse reads by its pattern, NULL where the text does not fit.
      {"SELECT k, korvane.dateparse('yyyy-MM-dd', t) AS a, korvane.dateparse('MMMM d yyyy', t) AS b, "
       "korvane.dateparse('yyyy-MM-dd HH:mm:ss', v) AS c FROM d ORDER BY k",
         "SELECT k, CASE WHEN k = 1 THEN timestamp '2024-03-15' END AS a, CASE WHEN k = 2 THEN timestamp '2020-03-05' END AS b, "
         "CASE WHEN k = 1 THEN timestamp '2024-03-15 10:30' END AS c FROM d ORDER BY k"},
      {"SELECT korvane.dateparse('yyyyMMdd hh:mm a', '20211231 11:30 PM') AS a, korvane.dateparse(NULL, '2021') AS b, "
       "korvane.dateparse('yyyy', NULL) AS c, korvane.dateparse('yyyy', 'x') AS d",
         "SELECT timestamp '2021-12-31 23:30' AS a, NULL::timestamp AS b, NULL::timestamp AS c, NULL::timestamp AS d"},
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

TEST_F(KorvaneDateQueries, DateparseReadsTheNamesOfTheSessionsLocale) {
   EXPECT_EQ(answerOf(nordad->connectionInfo(), {"SET lc_time = 'de_DE'", "SELECT korvane.dateparse('d MMMM yyyy', '5 März 2021'), "
                                                 "korvane.dateparse('d MMMM yyyy', '5 March 2021'), korvane.dateparse('YYYY-ww', '2021-01')"}),
      "2021-03-05 00:00:00||2021-01-04 00:00:00\n");
}

// Under a collation, dateparse reads the names of the collation's locale whatever the session's are; a collation of
// no language leaves the session's. On the VM and as machine code.
TEST_F(KorvaneDateQueries, DateparseReadsTheNamesOfItsCollationsLocale) {
   ServedNordad compiled({"--initial-compilation-mode=o"});
   ASSERT_TRUE(compiled.ready()) << compiled.failure();
   ASSERT_EQ(answerOf(compiled.connectionInfo(), schema), "");
   const std::vector<std::string> queries = {
      "SET lc_time = 'en_US'",
      "SELECT k, korvane.dateparse('d MMMM yyyy', m COLLATE de), korvane.dateparse('d MMMM yyyy', m COLLATE \"C\"), "
      "korvane.dateparse('d MMMM yyyy', m) FROM (VALUES (1, '5 März 2021'), (2, '5 March 2021'), (3, NULL)) AS v(k, m) ORDER BY k"};
   for (const std::string& connection : {nordad->connectionInfo(), compiled.connectionInfo()})
      EXPECT_EQ(answerOf(connection, queries), "1|2021-03-05 00:00:00||\n2||2021-03-05 00:00:00|2021-03-05 00:00:00\n3|||\n") << connection;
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
