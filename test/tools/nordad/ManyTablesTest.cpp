// Many tables on one served database: tables that stay empty (their partitions make their memory structures
// only when rows arrive) next to tables several sessions fill at once, dropped ones among them, keep their
// contents through a save at a clean stop and through kill -9 after further creates; enough of them that
// each start makes their code on several threads.
#include "ServedNordad.hpp"

#include "bench/tpch/SqlClient.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace server::test {
namespace {

using namespace std::chrono_literals;
using norda::tpch::Outcome;
using norda::tpch::SqlConnection;

constexpr auto statementDeadline = 60s;
constexpr int tableCount = 40;
constexpr int sessionCount = 4;
// Enough more empty tables that the load makes the tables' code on several threads.
constexpr int extraCount = 600;

std::string tableName(int table) { return "many_" + std::to_string(table); }

// Table t gets rows when t % 3 == 0 (from session t % sessionCount), is dropped when t % 5 == 4, and
// stays empty otherwise; each filled table has 30 rows with labels of several lengths, one updated
// and one deleted.
bool filled(int table) { return table % 3 == 0 && table % 5 != 4; }
bool dropped(int table) { return table % 5 == 4; }

// What "SELECT count(*), sum(id), sum(length(label))" answers for the table.
std::vector<std::string> expectedSums(int table) {
   if (!filled(table)) return {"0", "NULL", "NULL"};
   long count = 0, ids = 0, lengths = 0;
   for (int row = 0; row < 30; ++row) {
      if (row == 7) continue;
      std::string label = std::string(static_cast<size_t>(row * 11 % 97), 'x') + std::to_string(table);
      long id = row == 3 ? 1000 + table : table * 100 + row;
      ++count;
      ids += id;
      lengths += static_cast<long>(label.size());
   }
   return {std::to_string(count), std::to_string(ids), std::to_string(lengths)};
}

bool run(SqlConnection& connection, const std::string& statement) {
   Outcome outcome = connection.run(statement, statementDeadline);
   if (!outcome.ok()) ADD_FAILURE() << statement << ": " << outcome.error->describe();
   return outcome.ok();
}

// The sums of every table that is not dropped, and 42P01 for the dropped ones; the extra tables are all there
// and take rows.
void checkTables(SqlConnection& connection, int count) {
   Outcome extra = connection.run("SELECT count(*) FROM pg_class WHERE relname LIKE 'extra\\_%'", statementDeadline);
   ASSERT_TRUE(extra.ok()) << extra.error->describe();
   EXPECT_EQ(extra.result->rows.at(0).at(0), std::optional<std::string>(std::to_string(extraCount)));
   for (int table : {0, extraCount / 2, extraCount - 1}) {
      std::string name = "extra_" + std::to_string(table);
      ASSERT_TRUE(run(connection, "INSERT INTO " + name + " VALUES (" + std::to_string(table) + ")"));
      Outcome rows = connection.run("SELECT count(*), sum(id) FROM " + name, statementDeadline);
      ASSERT_TRUE(rows.ok()) << rows.error->describe();
      EXPECT_EQ(rows.result->rows.at(0).at(0), std::optional<std::string>("1")) << name;
      EXPECT_EQ(rows.result->rows.at(0).at(1), std::optional<std::string>(std::to_string(table))) << name;
      ASSERT_TRUE(run(connection, "DELETE FROM " + name));
   }
   for (int table = 0; table < count; ++table) {
      std::string query = "SELECT count(*), sum(id), sum(length(label)) FROM " + tableName(table);
      Outcome outcome = connection.run(query, statementDeadline);
      if (dropped(table)) {
         ASSERT_FALSE(outcome.ok()) << query;
         EXPECT_EQ(outcome.error->state, "42P01") << query;
         continue;
      }
      ASSERT_TRUE(outcome.ok()) << query << ": " << outcome.error->describe();
      ASSERT_EQ(outcome.result->rows.size(), 1u) << query;
      std::vector<std::string> sums;
      for (auto& value : outcome.result->rows[0]) sums.push_back(value.value_or("NULL"));
      EXPECT_EQ(sums, expectedSums(table)) << query;
   }
}

TEST(ManyTables, EmptyFilledAndDroppedTablesKeepTheirContentsThroughSaveAndKill) {
   ScratchDirectory directory;
   auto server = std::make_unique<ServedNordad>(directory.path, std::vector<std::string>{});
   ASSERT_TRUE(server->ready()) << server->failure();
   {
      SqlConnection connection(server->connectionInfo());
      for (int table = 0; table < tableCount; ++table)
         ASSERT_TRUE(run(connection, "CREATE TABLE " + tableName(table) + " (id integer, label text)"));
      for (int table = 0; table < extraCount; ++table)
         ASSERT_TRUE(run(connection, "CREATE TABLE extra_" + std::to_string(table) + " (id integer)"));
   }
   // Every session fills its tables row by row, so that the fresh partitions take their first rows at the
   // same time as the others'.
   std::vector<std::thread> sessions;
   for (int session = 0; session < sessionCount; ++session)
      sessions.emplace_back([&, session] {
         SqlConnection connection(server->connectionInfo());
         for (int table = session; table < tableCount; table += sessionCount) {
            if (!filled(table)) continue;
            for (int row = 0; row < 30; ++row) {
               std::string label = std::string(static_cast<size_t>(row * 11 % 97), 'x') + std::to_string(table);
               if (!run(connection, "INSERT INTO " + tableName(table) + " VALUES (" + std::to_string(table * 100 + row) +
                                       ", '" + label + "')"))
                  return;
            }
            run(connection, "UPDATE " + tableName(table) + " SET id = " + std::to_string(1000 + table) + " WHERE id = " +
                               std::to_string(table * 100 + 3));
            run(connection, "DELETE FROM " + tableName(table) + " WHERE id = " + std::to_string(table * 100 + 7));
         }
      });
   for (std::thread& session : sessions) session.join();
   {
      SqlConnection connection(server->connectionInfo());
      for (int table = 0; table < tableCount; ++table) {
         if (!dropped(table)) continue;
         ASSERT_TRUE(run(connection, "DROP TABLE " + tableName(table)));
      }
      checkTables(connection, tableCount);
   }

   // A clean stop saves every table into the file; the next start reads them from it.
   ASSERT_EQ(server->stop(SIGTERM, 120s), std::optional<int>(0)) << server->output();
   server = std::make_unique<ServedNordad>(directory.path, std::vector<std::string>{});
   ASSERT_TRUE(server->ready()) << server->failure();
   {
      SqlConnection connection(server->connectionInfo());
      checkTables(connection, tableCount);
      // Tables created after the save, one of them filled, are acknowledged and then lost with the process.
      ASSERT_TRUE(run(connection, "CREATE TABLE late_empty (id integer, label text)"));
      ASSERT_TRUE(run(connection, "CREATE TABLE late_filled (id integer, label text)"));
      ASSERT_TRUE(run(connection, "INSERT INTO late_filled VALUES (1, 'one'), (2, 'two')"));
   }
   server->kill();
   server = std::make_unique<ServedNordad>(directory.path, std::vector<std::string>{});
   ASSERT_TRUE(server->ready()) << server->failure();
   SqlConnection connection(server->connectionInfo());
   checkTables(connection, tableCount);
   Outcome empty = connection.run("SELECT count(*) FROM late_empty", statementDeadline);
   ASSERT_TRUE(empty.ok()) << empty.error->describe();
   EXPECT_EQ(empty.result->rows.at(0).at(0), std::optional<std::string>("0"));
   Outcome late = connection.run("SELECT label FROM late_filled ORDER BY id", statementDeadline);
   ASSERT_TRUE(late.ok()) << late.error->describe();
   ASSERT_EQ(late.result->rows.size(), 2u);
   EXPECT_EQ(late.result->rows[0].at(0), std::optional<std::string>("one"));
   EXPECT_EQ(late.result->rows[1].at(0), std::optional<std::string>("two"));
}

}
}
