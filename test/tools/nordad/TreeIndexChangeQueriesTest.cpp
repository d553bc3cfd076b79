// Tables with tree indexes changed by random INSERT, UPDATE and DELETE statements over psql on nordad (through
// the VM and through machine code), against PostgreSQL 15 taking the same statements: after every round of
// changes, committed or rolled back, the lookups of the unique key, of a non-unique key with NULLs and of a
// two-column key find what PostgreSQL finds, in both table layouts.
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/PsqlServerPair.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> settings = {"--allow-experimental", "--experimental-index-creation=true",
                                           "--experimental-storage-options=true", "--experimental-layout-columndynamic=true"};

// t in the default layout, c in the column layout: a unique key id, a non-unique a (NULL in every seventh row),
// b text (NULL in every fifth); a few rows per value of a, so that its lookups take the index.
const std::vector<std::string> rows = {
   "INSERT INTO t SELECT g, CASE WHEN g % 7 = 0 THEN NULL ELSE (g * 37) % 500 END, CASE WHEN g % 5 = 0 THEN NULL ELSE 'w' || (g % 4) END "
   "FROM generate_series(1, 3000) g",
   "INSERT INTO c SELECT id, a, b FROM t",
   "ANALYZE t",
   "ANALYZE c",
};

std::vector<std::string> schemaWith(const std::string& keyed, const std::string& plainKeyed, const char* tree) {
   std::vector<std::string> schema = {
      "CREATE TABLE t (id integer PRIMARY KEY, a integer, b text)" + keyed,
      "CREATE TABLE c (id integer PRIMARY KEY, a integer, b text)" + plainKeyed,
      std::string("CREATE INDEX t_ab ON t ") + tree + " (a, b)",
      std::string("CREATE INDEX c_a ON c ") + tree + " (a)",
   };
   schema.insert(schema.end(), rows.begin(), rows.end());
   return schema;
}

PsqlServerPair* makeServersWith(std::vector<std::string> arguments) {
   arguments.insert(arguments.end(), settings.begin(), settings.end());
   return new PsqlServerPair(arguments, {},
                             schemaWith(" WITH (keyindextype = tree)", " WITH (layout = columndynamic, keyindextype = tree)", "USING tree"),
                             schemaWith("", "", ""));
}

class TreeIndexChangeQueries : public PsqlServerPairSuite<TreeIndexChangeQueries> {
   public:
   static PsqlServerPair* makeServers() { return makeServersWith({}); }
};

class TreeIndexChangeQueriesInMachineCode : public PsqlServerPairSuite<TreeIndexChangeQueriesInMachineCode> {
   public:
   static PsqlServerPair* makeServers() { return makeServersWith({"--initial-compilation-mode=o"}); }
};

// The statements of one round of changes to table, drawn from random: rows inserted (some with keys that are
// taken, refused with 23505 in their own session), key and non-key columns updated, NULLs set and cleared,
// rows deleted, and a transaction that changes keys, reads them back and rolls back.
std::vector<std::vector<std::string>> changesOf(const std::string& table, std::mt19937& random, int round) {
   auto pick = [&](uint32_t n) { return std::to_string(random() % n); };
   const std::string from = std::to_string(10000 + round * 200), to = std::to_string(10000 + round * 200 + 120);
   std::vector<std::vector<std::string>> sessions = {
      {"INSERT INTO " + table + " SELECT g, CASE WHEN g % 6 = 0 THEN NULL ELSE (g * " + pick(97) + ") % 500 END, 'n' || (g % 3) FROM generate_series(" +
          from + ", " + to + ") g",
       "UPDATE " + table + " SET a = (a + " + pick(500) + ") % 500 WHERE id % 11 = " + pick(11),
       "UPDATE " + table + " SET a = NULL WHERE id % 43 = " + pick(43),
       "UPDATE " + table + " SET a = id % 500 WHERE a IS NULL AND id % 3 = " + pick(3),
       "UPDATE " + table + " SET b = CASE WHEN b IS NULL THEN 'z' ELSE NULL END WHERE id % 29 = " + pick(29),
       "UPDATE " + table + " SET id = id + 50000 WHERE id % 37 = " + pick(37) + " AND id < 50000",
       "DELETE FROM " + table + " WHERE id % 19 = " + pick(19),
       "DELETE FROM " + table + " WHERE a = " + pick(500)},
      {"INSERT INTO " + table + " VALUES (" + from + ", 1, 'taken')"},
      {"UPDATE " + table + " SET id = " + from + " WHERE id = " + to},
      {"BEGIN", "DELETE FROM " + table + " WHERE a < 100", "UPDATE " + table + " SET a = a + 1 WHERE a >= 400",
       "INSERT INTO " + table + " SELECT g, g % 500, NULL FROM generate_series(90000, 90300) g",
       "SELECT id, a, b FROM " + table + " WHERE a = 50 ORDER BY id", "SELECT id, a, b FROM " + table + " WHERE a = 401 ORDER BY id",
       "SELECT a, b FROM " + table + " WHERE id = 90010", "ROLLBACK"},
   };
   return sessions;
}

// Lookups of every key, beside counts over the whole table.
std::vector<std::string> lookupsOf(const std::string& table, std::mt19937& random) {
   std::vector<std::string> queries = {"SELECT count(*), count(a), count(b), sum(id), sum(a) FROM " + table,
                                       "SELECT count(*) FROM " + table + " WHERE a IS NULL"};
   for (int i = 0; i < 4; ++i) {
      const std::string a = std::to_string(random() % 500), id = std::to_string(random() % 3000);
      queries.push_back("SELECT id, a, b FROM " + table + " WHERE a = " + a + " ORDER BY id");
      queries.push_back("SELECT id, b FROM " + table + " WHERE a = " + a + " AND b = 'w" + std::to_string(random() % 4) + "' ORDER BY id");
      queries.push_back("SELECT a, b FROM " + table + " WHERE id = " + id);
      queries.push_back("SELECT a, b FROM " + table + " WHERE id = " + std::to_string(50000 + random() % 3000));
   }
   return queries;
}

void expectRandomChangesFoundAlike(const PsqlServerPair& servers) {
   std::mt19937 random(52);
   for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(testing::Message() << "round " << round);
      for (const char* table : {"t", "c"}) {
         servers.expectSameAnswers(changesOf(table, random, round));
         servers.expectSameAnswers({lookupsOf(table, random)});
      }
   }
}

TEST_F(TreeIndexChangeQueries, RandomChangesAreFoundThroughEveryTreeIndex) {
   // The lookups take the trees.
   const std::pair<const char*, const char*> plans[] = {{"SELECT * FROM t WHERE id = 5", "index t_pkey"},
                                                        {"SELECT * FROM t WHERE a = 5", "index t_ab"},
                                                        {"SELECT * FROM t WHERE a = 5 AND b = 'w1'", "index t_ab"},
                                                        {"SELECT * FROM c WHERE id = 5", "index c_pkey"},
                                                        {"SELECT * FROM c WHERE a = 5", "index c_a"}};
   for (const auto& [query, index] : plans) EXPECT_NE(explained(query).find(index), std::string::npos) << query << "\n" << explained(query);
   expectRandomChangesFoundAlike(*servers);
}

TEST_F(TreeIndexChangeQueriesInMachineCode, RandomChangesAreFoundThroughEveryTreeIndex) {
   expectRandomChangesFoundAlike(*servers);
}

}
}
