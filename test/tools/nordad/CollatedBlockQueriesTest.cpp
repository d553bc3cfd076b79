// Restrictions on compressed blocks under collations answer as PostgreSQL 15 does: a table of three full blocks
// (every block compressed) in a file of version 1, read back after a restart, with character(1) and character(3)
// values compared under a linguistic and a case-insensitive collation and between bounds; strings at the lengths where the slot formats change (3, 4,
// 11, 12 and 13 bytes) with LIKE prefixes under the default collation; columns declared with a linguistic and a
// case-insensitive collation, restricted under their own and under others; UUID and interval ranges. Each answer
// is the count and an order-insensitive checksum of the rows' keys. Rows found by a primary key's index are
// tested against restrictions under collations too. The same answers come from a table whose catalog entry
// carries no block order marker, as an earlier build stored it, whose compressed blocks are all byte-ordered.
#include "infra/osdep/GrowableFile.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "rts/database/ObjectStore.hpp"
#include "rts/database/storage/MmapStorageResource.hpp"
#include "rts/database/storage/ObjectStoreId.hpp"
#include "test/tools/nordad/PostgresCluster.hpp"
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

// Three blocks of 131072 rows in the table's one partition.
constexpr long rowCount = 3 * 131072;

const std::string createTable =
   "CREATE TABLE cb (k integer NOT NULL, ch char(1), s text, sm text, sl text COLLATE \"en-US\", sc text COLLATE \"root_CI\", u uuid, "
   "iv interval, cn char(3))";
const std::string loadRows =
   "INSERT INTO cb SELECT g, "
   "CASE WHEN g % 31 = 0 THEN NULL ELSE (ARRAY['a', 'B', 'c', 'Z', ' ', 'b', 'A', '\xC3\xA4', '\xC3\xA9', 'z'])[g % 10 + 1] END, "
   "CASE WHEN g % 37 = 0 THEN NULL ELSE (ARRAY['abc', 'abd', 'ABC', 'abcd', 'abce', 'abcdefghijk', 'abcdefghijl', 'abcdefghijkl', "
   "'abcdefghijkm', 'abcdefghijklm', 'abcdefghijkln', '', 'ab', 'abcdefghijklmn'])[g % 14 + 1] END, "
   "lpad((g::bigint * 7919 % 1000003)::text, (ARRAY[3, 4, 11, 12, 13])[g % 5 + 1], 'x'), "
   "CASE WHEN g % 41 = 0 THEN NULL ELSE (ARRAY['apple', 'Apple', 'APPLE', 'banana', 'Banana', 'cote', 'c\xC3\xB4te', 'cot\xC3\xA9', "
   "'c\xC3\xB4t\xC3\xA9', 'zebra', 'Zebra', 'a', '', 'abcdefghijkl', 'Abcdefghijklm'])[g % 15 + 1] END, "
   "CASE WHEN g % 43 = 0 THEN NULL ELSE (ARRAY['apple', 'Apple', 'APPLE', 'banana', 'Banana', 'cote', 'c\xC3\xB4te', 'cot\xC3\xA9', "
   "'c\xC3\xB4t\xC3\xA9', 'zebra', 'Zebra', 'a', '', 'abcdefghijkl', 'Abcdefghijklm'])[g * 7 % 15 + 1] END, "
   "CASE WHEN g % 47 = 0 THEN NULL ELSE (lpad((g % 300 * 13)::text, 8, '0') || '-0000-4000-8000-' || lpad((g % 7)::text, 12, '0'))::uuid END, "
   "CASE WHEN g % 53 = 0 THEN NULL ELSE (g % 100) * INTERVAL '1 hour' + (g % 7) * INTERVAL '1 day' + (g % 3) * INTERVAL '1 month' END, "
   "CASE WHEN g % 59 = 0 THEN NULL ELSE (ARRAY['ab', 'B', 'abc', 'b ', 'Ab', '\xC3\xA4" "b', 'ABC', ''])[g % 8 + 1] END "
   "FROM generate_series(0, " + std::to_string(rowCount - 1) + ") AS g";
const std::vector<std::string> schema = {createTable, loadRows};

// nordad's names for the collations, which PostgreSQL makes first.
const std::vector<std::string> postgresCollations = {
   "CREATE COLLATION \"en-US\" (provider = icu, locale = 'en-US')",
   "CREATE COLLATION \"root_CI\" (provider = icu, locale = 'und-u-ks-level2', deterministic = false)",
};

// character(1), and character(3) against string constants.
const std::vector<std::string> characterRestrictions = {
   "ch < 'B'",
   "ch COLLATE \"en-US\" < 'B'",
   "ch::char(1) COLLATE \"en-US\" < 'B'",
   "ch COLLATE \"en-US\" <= 'b'",
   "ch COLLATE \"en-US\" > 'Z'",
   "ch COLLATE \"en-US\" >= '\xC3\xA4'",
   "ch COLLATE \"en-US\" = 'Z'",
   "ch COLLATE \"en-US\" < 'bb'",
   "ch COLLATE \"en-US\" IN ('a', 'Z')",
   "ch COLLATE \"root_CI\" = 'a'",
   "ch COLLATE \"root_CI\" < 'b'",
   "ch COLLATE \"root_CI\" BETWEEN 'A' AND 'C'",
   "ch BETWEEN 'a' AND 'c'",
   "ch BETWEEN 'B' AND 'b'",
   "ch BETWEEN 'c' AND 'a'",
   "ch NOT BETWEEN 'B' AND 'c'",
   "ch BETWEEN 'a' AND 'abc'",
   "ch BETWEEN SYMMETRIC 'c' AND 'a'",
   "ch COLLATE \"en-US\" BETWEEN 'a' AND 'c'",
   "ch COLLATE \"en-US\" BETWEEN 'A ' AND 'b'",
   "ch COLLATE \"en-US\" NOT BETWEEN 'b' AND 'z'",
   "ch = ' '",
   "ch IS NULL",
   "cn COLLATE \"en-US\" < 'b'",
   "cn COLLATE \"en-US\" = 'b  '",
   "cn COLLATE \"en-US\" BETWEEN 'a' AND 'b'",
   "cn COLLATE \"en-US\" >= 'ab'",
   "cn COLLATE \"root_CI\" = 'AB'",
   "cn COLLATE \"root_CI\" BETWEEN 'AB' AND 'b'",
   "cn COLLATE \"en-US\" IN ('ab', 'ABC')",
};

// The constants of the slot-length borders and around them.
const std::vector<std::string> borderConstants = {"''", "'ab'", "'abc'", "'abcd'", "'abcdefghijk'", "'abcdefghijkl'", "'abcdefghijklm'",
                                                  "'abcdefghijklmn'", "'xxxxxxxx'", "'1234'", "'xxx123456789'"};

std::vector<std::string> borderRestrictions() {
   std::vector<std::string> predicates;
   for (const char* column : {"s", "sm"}) {
      for (const std::string& constant : borderConstants)
         for (const char* op : {" = ", " < ", " <= ", " > ", " >= "}) predicates.push_back(column + std::string(op) + constant);
      for (size_t i = 0; i + 1 < borderConstants.size(); ++i)
         predicates.push_back(column + std::string(" BETWEEN ") + borderConstants[i] + " AND " + borderConstants[i + 1]);
      for (const char* prefix : {"ab", "abc", "abcd", "abcdefghijk", "abcdefghijkl", "abcdefghijklm", "1", "12", "xxx", "xxxx", "xxxxxxxx1"})
         predicates.push_back(column + std::string(" LIKE '") + prefix + "%'");
      predicates.push_back(column + std::string(" LIKE 'abcdefghijk_'"));
      predicates.push_back(column + std::string(" IN ('abc', 'abcdefghijkl', 'xxxxxxxxx12')"));
   }
   return predicates;
}

const std::vector<std::string> collatedColumnRestrictions = {
   "sl = 'apple'",
   "sl = 'c\xC3\xB4te'",
   "sl < 'banana'",
   "sl >= 'Banana'",
   "sl > 'abcdefghijkl'",
   "sl BETWEEN 'apple' AND 'cote'",
   "sl BETWEEN 'c\xC3\xB4te' AND 'Zebra'",
   "sl BETWEEN 'Zebra' AND 'apple'",
   "sl IN ('apple', 'Zebra', 'nothing')",
   "sl LIKE 'ap%'",
   "sl COLLATE \"C\" < 'b'",
   "sl COLLATE \"C\" BETWEEN 'B' AND 'a'",
   "sl COLLATE \"root_CI\" = 'APPLE'",
   "sl COLLATE \"root_CI\" BETWEEN 'APPLE' AND 'BANANA'",
   "sl IS NULL",
   "sc = 'APPLE'",
   "sc = 'c\xC3\xB4te'",
   "sc < 'BANANA'",
   "sc <= 'banana'",
   "sc > 'zebra'",
   "sc >= 'ZEBRA'",
   "sc BETWEEN 'apple' AND 'COTE'",
   "sc BETWEEN 'ABCDEFGHIJKL' AND 'abcdefghijklm'",
   "sc IN ('apple', 'ZEBRA')",
   "sc <> 'Apple'",
   "sc COLLATE \"C\" = 'Apple'",
   "sc COLLATE \"C\" LIKE 'A%'",
   "sc COLLATE \"en-US\" < 'b'",
   "sc COLLATE \"en-US\" BETWEEN 'Apple' AND 'cote'",
   "s COLLATE \"root_CI\" = 'ABC'",
   "s COLLATE \"root_CI\" BETWEEN 'ABC' AND 'ABCDEFGHIJKL'",
   "s COLLATE \"en-US\" < 'ABC'",
   "sc IS NULL",
};

const std::vector<std::string> wideRangeRestrictions = {
   "u < '00000013-0000-4000-8000-000000000001'",
   "u BETWEEN '00000013-0000-4000-8000-000000000000' AND '00000130-0000-4000-8000-000000000006'",
   "u > '00003000-0000-4000-8000-000000000000' AND u < '00003100-0000-4000-8000-000000000000'",
   "u >= '00003887-0000-4000-8000-000000000006'",
   "u BETWEEN '00003887-0000-4000-8000-000000000006' AND '00000000-0000-4000-8000-000000000000'",
   "iv < INTERVAL '1 day'",
   "iv <= INTERVAL '24 hours'",
   "iv BETWEEN INTERVAL '1 day' AND INTERVAL '30 days'",
   "iv > INTERVAL '1 month 3 days'",
   "iv >= INTERVAL '2 months 6 days 99 hours'",
   "iv BETWEEN INTERVAL '30 days' AND INTERVAL '1 month'",
};

// The stored catalog document of the database file of a stopped server, read and written through the object store.
std::string storedCatalog(const std::string& databasePath, const std::function<void(std::string&)>& edit = {}) {
   const norda::ObjectStoreId documentId = norda::ObjectStoreId::make(norda::ObjectStoreId::Schema, 0, 0, 0, 0);
   norda::LimitingTracker tracker{"stored_catalog_edit", 0, nullptr};
   norda::GrowableFile::NoopOnAllocate hook;
   auto resource = std::make_shared<norda::MmapStorageResource>(norda::AccessMode::ReadWrite, norda::StorageIdentifier{databasePath, "file"});
   resource->open(false, hook);
   norda::ObjectStore store(tracker, nullptr);
   store.open(resource);
   uint64_t size = 0;
   const void* bytes = store.access(documentId, size);
   std::string text(static_cast<const char*>(bytes), size);
   if (edit) {
      edit(text);
      store.insert(documentId, text.data(), text.size(), norda::Compressor::Compression::Uncompressed, 0);
      store.commit();
   }
   if (auto closed = store.close()) closed->close();
   return text;
}

const std::string blockOrderMarker = ", \"collationOrderedBlocks\": true";

// How the table comes to its blocks: made and loaded by this build, or made by this build with its catalog
// entry then stored as an earlier build stored it (no block order marker) and loaded by this build after a
// restart, which writes byte-ordered blocks for it and rewrites them so for a change of its columns.
enum class Blocks { CollationOrdered, OfAnEarlierBuild };

template <Blocks blocks>
class CollatedBlockQueriesOn : public testing::Test {
   protected:
   // The table is loaded on a server whose clean shutdown stores every block compressed, and read by the next
   // on the same file.
   static void SetUpTestSuite() {
      postgres = new PostgresCluster();
      directory = new ScratchDirectory();
      if (!postgres->ready()) return;
      // The collations first: the operands of + are evaluated in no fixed order.
      std::string postgresSchema = answerOf(postgres->connectionInfo(), postgresCollations);
      postgresSchema += answerOf(postgres->connectionInfo(), schema);
      if (!postgresSchema.empty()) setupFailure = "PostgreSQL: " + postgresSchema;
      // Files of version 1 and later keep the dictionaries and summaries of a collated column in the order its
      // blocks declare; in older ones they are in byte order whatever the table.
      const ServedNordad::ConfiguredWith onePartition{{"--default-partition-count=1", "--default-database-version=1"}};
      if constexpr (blocks == Blocks::CollationOrdered) {
         if (!runAndStop(onePartition, schema)) return;
      } else {
         if (!runAndStop(onePartition, {createTable})) return;
         const std::string databasePath = (directory->path / "main.norda").string();
         std::string stored = storedCatalog(databasePath, [](std::string& text) {
            for (size_t at = text.find(blockOrderMarker); at != std::string::npos; at = text.find(blockOrderMarker))
               text.erase(at, blockOrderMarker.size());
         });
         if (stored.find("\"name\": \"cb\"") == std::string::npos) setupFailure += "no table cb in the stored catalog: " + stored;
         // A change of the columns rewrites the blocks, in the table's order.
         if (!runAndStop(onePartition, {loadRows, "ALTER TABLE cb ADD COLUMN added integer DEFAULT 1"})) return;
         // The loading server wrote the entry back as it read it.
         stored = storedCatalog(databasePath);
         if (stored.find("collationOrderedBlocks") != std::string::npos) setupFailure += "the marker came back: " + stored;
      }
      nordad = new ServedNordad(directory->path, {}, onePartition);
   }
   // A server on the file runs the statements and stops cleanly; false when it did not start.
   static bool runAndStop(const ServedNordad::ConfiguredWith& configuration, const std::vector<std::string>& statements) {
      ServedNordad loading(directory->path, {}, configuration);
      if (!loading.ready()) {
         setupFailure += loading.failure();
         return false;
      }
      const std::string nordadAnswer = answerOf(loading.connectionInfo(), statements);
      if (!nordadAnswer.empty()) setupFailure += "nordad: " + nordadAnswer;
      if (!loading.stop(SIGTERM, std::chrono::seconds(120)).has_value()) setupFailure += "the loading server did not stop\n" + loading.output();
      return true;
   }
   static void TearDownTestSuite() {
      delete nordad;
      delete postgres;
      delete directory;
      nordad = nullptr;
      postgres = nullptr;
      directory = nullptr;
   }
   void SetUp() override {
      ASSERT_TRUE(postgres->ready()) << postgres->failure();
      ASSERT_TRUE(nordad && nordad->ready()) << (nordad ? nordad->failure() : setupFailure);
      ASSERT_EQ(setupFailure, "");
   }

   // The queries run in one session each side; a batch that differs is run again query by query to name them.
   static void expectSameChecksums(const std::vector<std::string>& predicates) {
      std::vector<std::string> queries;
      for (const std::string& predicate : predicates)
         queries.push_back("SELECT count(*), coalesce(sum(k), 0), coalesce(sum(k::bigint * k % 1000003), 0) FROM cb WHERE " + predicate);
      const std::string postgresAnswer = answerOf(postgres->connectionInfo(), queries);
      if (answerOf(nordad->connectionInfo(), queries) == postgresAnswer &&
          std::count(postgresAnswer.begin(), postgresAnswer.end(), '\n') == std::ssize(queries))
         return;
      for (const std::string& query : queries) {
         const std::string postgresRows = answerOf(postgres->connectionInfo(), {query});
         EXPECT_EQ(postgresRows.rfind("ERROR", 0), std::string::npos) << query << ": " << postgresRows;
         EXPECT_EQ(answerOf(nordad->connectionInfo(), {query}), postgresRows) << query;
      }
   }

   inline static PostgresCluster* postgres = nullptr;
   inline static ScratchDirectory* directory = nullptr;
   inline static ServedNordad* nordad = nullptr;
   inline static std::string setupFailure;
};

using CollatedBlockQueries = CollatedBlockQueriesOn<Blocks::CollationOrdered>;
using ByteOrderedCollatedBlockQueries = CollatedBlockQueriesOn<Blocks::OfAnEarlierBuild>;

TEST_F(CollatedBlockQueries, CharacterValuesUnderCollationsAndBetweenAnswerAsPostgres) { expectSameChecksums(characterRestrictions); }

TEST_F(CollatedBlockQueries, StringsAtSlotLengthBordersAnswerAsPostgres) { expectSameChecksums(borderRestrictions()); }

TEST_F(CollatedBlockQueries, LinguisticAndCaseInsensitiveColumnsAnswerAsPostgres) { expectSameChecksums(collatedColumnRestrictions); }

TEST_F(CollatedBlockQueries, UuidAndIntervalRangesAnswerAsPostgres) { expectSameChecksums(wideRangeRestrictions); }

// Blocks of collated columns in byte order, as an earlier build wrote them, read as byte-ordered.
TEST_F(ByteOrderedCollatedBlockQueries, LinguisticAndCaseInsensitiveColumnsAnswerAsPostgres) {
   expectSameChecksums(collatedColumnRestrictions);
}

TEST_F(ByteOrderedCollatedBlockQueries, CharacterValuesAndSlotLengthBordersAnswerAsPostgres) {
   expectSameChecksums(characterRestrictions);
   expectSameChecksums(borderRestrictions());
}

// A key's index finds the rows; the restrictions on other columns, under collations, are tested on each found row.
struct CollatedIndexLookups : SharedDifferentialServers<CollatedIndexLookups> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-index-creation=true"};
   static inline const std::vector<std::string> postgresPreparation = postgresCollations;
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE pk (id integer PRIMARY KEY, s text, c char(1), n char(3))",
      "INSERT INTO pk VALUES (1, 'abc', 'a', 'ab'), (2, 'ABC', 'B', 'b '), (3, 'x', 'c', 'AB'), (4, NULL, NULL, NULL)",
   };
};

TEST_F(CollatedIndexLookups, RowsFoundByTheKeyPassCollatedRestrictionsAsPostgres) {
   expectSameAnswers({
      "SELECT id FROM pk WHERE id = 2 AND s COLLATE \"root_CI\" = 'abc'",
      "SELECT id FROM pk WHERE id = 2 AND s COLLATE \"root_CI\" IS NOT DISTINCT FROM 'abc'",
      "SELECT id FROM pk WHERE id = 4 AND s COLLATE \"root_CI\" IS NOT DISTINCT FROM NULL",
      "SELECT id FROM pk WHERE id = 2 AND c COLLATE \"en-US\" < 'c'",
      "SELECT id FROM pk WHERE id = 1 AND c COLLATE \"en-US\" BETWEEN 'A' AND 'b'",
      "SELECT id FROM pk WHERE id = 3 AND n COLLATE \"root_CI\" = 'ab'",
      "SELECT id FROM pk WHERE id = 2 AND n COLLATE \"en-US\" = 'b'",
      "SELECT id FROM pk WHERE id BETWEEN 1 AND 4 AND s COLLATE \"en-US\" < 'B' ORDER BY id",
   });
}

}
}
