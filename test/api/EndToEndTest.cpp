// The C interface on a started instance: connections, statements, rowsets and inserters.
#include "InstanceSupport.hpp"

#include "api/Instances.hpp"
#include "api/include/norda/nordaapi.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <cstring>
#include <filesystem>
#include <memory>
#include <iterator>
#include <fstream>
#include <vector>

namespace {

using namespace nordaapi::test;

// Gives the macro and the assertions below a short name for describing an error. Some callers pass
// the result of get() without first checking that there is an error.
std::string text(const norda_error_t* error) { return describe(error); }

// The temporary holds the returned error, so the message can still be read when the assertion
// fails. ASSERT_EQ leaves the enclosing function with a plain return, so this works only in
// functions returning void; fetchInt64 and insertRows return values and check their errors by
// hand. The do/while makes the expansion one statement, which lets it stand as the body of an
// unbraced for.
#define ASSERT_OK(call)                              \
   do {                                              \
      Record failure_(call);                         \
      ASSERT_EQ(failure_, nullptr) << text(failure_.get()); \
   } while (0)

// Returns the five-character SQLSTATE of an error, or an empty string when the field can't be
// read. RowsArriveInTheFormOfTheirColumnOrAreRefused also passes the null error of a successful
// run and expects the empty string for it.
std::string sqlstateOf(const norda_error_t* error) {
   norda_error_value_t value{};
   Record failure(norda_error_get_field(error, NORDA_ERRFLD_SQLSTATE, &value));
   // The text is copied into the returned string, so the result stays valid after the error it
   // came from is gone.
   return failure ? "" : value.value.text;
}

// One instance and one connection with an attached database for every test of the suite.
class EndToEndTest : public testing::Test {
   protected:
   // GoogleTest calls this once before the first test of the suite, so all tests share one server.
   // If the start fails, the assertion ends just this function; SetUp then checks instance again
   // for each test.
   static void SetUpTestSuite() {
      norda_parameters_t* parameters = instanceParameters();
      Record error(norda_instance_create(NORDAD_DIRECTORY, 0, parameters, &instance));
      // Released before the assertion, which would otherwise return without freeing the
      // parameters. SetUp keeps the same order.
      norda_parameters_destroy(parameters);
      ASSERT_EQ(error, nullptr) << text(error.get());
   }
   static void TearDownTestSuite() {
      // The pointer is null when the instance was never created, and there is then nothing to
      // close.
      if (instance) norda_instance_close(instance);
      instance = nullptr;
   }

   // Gives each test its own database file, named after the running test. Without TMPDIR, the test
   // PingStatusAndCreateModes uses /tmp/PingStatusAndCreateModes.norda. That test also derives a
   // second file name from the database member.
   void SetUp() override {
      ASSERT_NE(instance, nullptr);
      norda_parameters_t* parameters = nullptr;
      ASSERT_OK(norda_create_connection_parameters(instance, &parameters));
      const char* temporary = std::getenv("TMPDIR");
      database = std::string(temporary ? temporary : "/tmp") + "/" +
         testing::UnitTest::GetInstance()->current_test_info()->name() + ".norda";
      norda_parameters_set(parameters, "dbname", database.c_str());
      // The replace mode makes a file left by an earlier run harmless: createTable("t") always
      // starts from a database without that table.
      Record error(norda_connect(parameters, &connection, NORDA_CREATE_REPLACE));
      norda_parameters_destroy(parameters);
      ASSERT_EQ(error, nullptr) << text(error.get());
   }
   // Runs after a failed SetUp too, and after a test that disconnected by itself, so connection
   // can be null here.
   void TearDown() override { norda_disconnect(connection); }

   // All rows of a query's first column as 64-bit integers.
   std::vector<int64_t> fetchInt64(const char* query) {
      // The function returns a value, so failures are recorded with EXPECT and the rows read so
      // far are returned. The caller's comparison then fails as well.
      std::vector<int64_t> values;
      norda_rowset_t* rowset = nullptr;
      Record error(norda_execute_query(connection, query, &rowset));
      EXPECT_EQ(error, nullptr) << text(error.get());
      if (error) return values;
      for (;;) {
         norda_rowset_chunk_t* chunk = nullptr;
         Record next(norda_rowset_get_next_chunk(rowset, &chunk));
         EXPECT_EQ(next, nullptr) << text(next.get());
         // A null chunk without an error marks the end of the result. The loop doesn't rely on a
         // chunk's row count for that.
         if (next || !chunk) break;
         for (uint64_t row = 0; row < norda_rowset_chunk_row_count(chunk); ++row) {
            norda_value_t value = norda_rowset_chunk_field_value(chunk, static_cast<int32_t>(row), 0);
            // A field that isn't exactly eight bytes wide, such as a NULL or a 32-bit integer,
            // becomes -1. Queries passed here must therefore yield 64-bit values, which is why the
            // literal in ServerErrorsKeepConnectionReady is cast to bigint.
            values.push_back(value.size == 8 ? norda_read_int64(value.data) : -1);
         }
         norda_destroy_rowset_chunk(chunk);
      }
      // An open rowset keeps the connection busy, so the next statement of a test depends on this
      // close.
      norda_close_rowset(rowset);
      return values;
   }

   // Creates a table with one BIGINT column x that is not nullable. Rows for it are therefore
   // written in the form without null markers, as insertRows does. A failing ASSERT_OK returns
   // from this helper alone; the calling test continues.
   void createTable(const char* name) {
      norda_table_definition_t* definition = norda_create_table_definition(nullptr, nullptr, name, NORDA_PERMANENT, false);
      ASSERT_OK(norda_table_definition_add_column(definition, "x", NORDA_BIGINT, -1, nullptr, false));
      ASSERT_OK(norda_create_table(connection, definition, true));
      norda_destroy_table_definition(definition);
   }

   // Rows 1..count in chunks of about 1 MiB, through one inserter.
   Record insertRows(const char* table, int64_t count, bool commit) {
      norda_table_definition_t* definition = nullptr;
      // On failure there is no definition to release yet, so the early return is enough. Later
      // errors go through the cleanup at the end.
      Record error(norda_get_table_definition(connection, nullptr, nullptr, table, &definition));
      if (error) return error;
      norda_inserter_t* inserter = nullptr;
      error.reset(norda_create_inserter(connection, definition, &inserter));
      if (!error) {
         // The buffer has 1048576 bytes. A header of 19 bytes leaves room for 131069 rows of 8
         // bytes, so a million rows take eight chunks, the last one partly filled.
         std::vector<uint8_t> chunk(1 << 20);
         int64_t next = 1;
         while (!error && next <= count) {
            // Each chunk starts with its own header, so used is set afresh here while next carries
            // on from the previous chunk.
            uint64_t used = norda_write_header(chunk.data(), chunk.size());
            while (next <= count && used + 8 <= chunk.size())
               used += norda_write_int64_not_null(chunk.data() + used, chunk.size() - used, next++);
            error.reset(norda_inserter_insert_chunk(inserter, chunk.data(), used));
         }
         // The inserter is closed after a failure too, but then without committing, whatever the
         // caller asked for.
         Record closed(norda_close_inserter(inserter, commit && !error));
         // The first error wins: an error from closing is kept only when inserting had none, so
         // the caller sees the original cause.
         if (!error) error = std::move(closed);
      }
      norda_destroy_table_definition(definition);
      return error;
   }

   // Shared by the whole suite, while connection and database below belong to the fixture object
   // that GoogleTest creates anew for each test.
   static norda_instance_t* instance;
   norda_connection_t* connection = nullptr;
   std::string database;
};

// A static data member that isn't inline needs this definition outside the class. It starts as
// null, which TearDownTestSuite and SetUp rely on when the instance could not be created.
norda_instance_t* EndToEndTest::instance = nullptr;

// Sends the rows through several chunks and reads them back through many rowset chunks, so a row
// lost, doubled or damaged at a chunk boundary shows up.
TEST_F(EndToEndTest, MillionRowsThroughInserterAndRowset) {
   createTable("t");
   constexpr int64_t count = 1000000;
   Record inserted = insertRows("t", count, true);
   ASSERT_EQ(inserted, nullptr) << text(inserted.get());
   std::vector<int64_t> values = fetchInt64("SELECT x FROM t ORDER BY x");
   ASSERT_EQ(values.size(), static_cast<size_t>(count));
   // Stops at the first wrong row; an EXPECT for each row could print a million failures. Row i
   // must hold i + 1, as insertRows counts from 1.
   for (int64_t i = 0; i < count; ++i)
      if (values[static_cast<size_t>(i)] != i + 1) FAIL() << "row " << i << " holds " << values[static_cast<size_t>(i)];
   // The sum is 1000000 * 1000001 / 2 = 500000500000, beyond 32 bits, so the arithmetic depends on
   // count being int64_t.
   EXPECT_EQ(fetchInt64("SELECT sum(x) FROM t"), (std::vector<int64_t>{count * (count + 1) / 2}));
}

// A million rows into a nullable BIGINT column: written with their null markers they arrive exactly (count,
// sum, NULLs); written in the NOT NULL form, without markers, the COPY is refused and inserts nothing.
TEST_F(EndToEndTest, RowsArriveInTheFormOfTheirColumnOrAreRefused) {
   constexpr int64_t count = 1000000;
   struct Case {
      bool withMarkers;
      const char* sqlstate;
   };
   // The expected SQLSTATE is empty for the run that must succeed. 22P04 is PostgreSQL's code for
   // a badly formed COPY file.
   for (const Case& c : {Case{true, ""}, Case{false, "22P04"}}) {
      // Adds the flag to each failure message below, as both runs go through the same lines.
      SCOPED_TRACE(c.withMarkers);
      ASSERT_OK(norda_execute_command(connection, "DROP TABLE IF EXISTS n", nullptr));
      ASSERT_OK(norda_execute_command(connection, "CREATE TABLE n (x BIGINT)", nullptr));
      norda_table_definition_t* definition = nullptr;
      ASSERT_OK(norda_get_table_definition(connection, nullptr, nullptr, "n", &definition));
      // The refusal in the second run depends on the column being nullable; for a NOT NULL column
      // the form without markers would be the right one.
      ASSERT_TRUE(norda_table_definition_column_is_nullable(definition, 0));
      norda_inserter_t* inserter = nullptr;
      Record error(norda_create_inserter(connection, definition, &inserter));
      std::vector<uint8_t> chunk(1 << 20);
      for (int64_t next = 1; !error && next <= count;) {
         uint64_t used = norda_write_header(chunk.data(), chunk.size());
         // Nine bytes are the most one row takes: a null marker and eight bytes of value. The same
         // limit serves the shorter form, so each of the writes fits.
         for (; next <= count && used + 9 <= chunk.size(); ++next) {
            uint8_t* target = chunk.data() + used;
            if (!c.withMarkers)
               used += norda_write_int64_not_null(target, chunk.size() - used, next);
            else if (next % 10 == 0)
               used += norda_write_null(target, chunk.size() - used);
            else
               used += norda_write_int64(target, chunk.size() - used, next);
         }
         error.reset(norda_inserter_insert_chunk(inserter, chunk.data(), used));
      }
      // The refusal may come from a chunk or from the close, so both feed the same error. After a
      // failed chunk the inserter is closed without committing.
      if (inserter) {
         Record closed(norda_close_inserter(inserter, !error));
         if (!error) error = std::move(closed);
      }
      norda_destroy_table_definition(definition);
      EXPECT_EQ(sqlstateOf(error.get()), c.sqlstate) << text(error.get());
      if (c.withMarkers) {
         // Every tenth row is NULL: the sum of the rest is the whole sum less ten times 1 + ... + count / 10.
         constexpr int64_t tenths = count / 10;
         EXPECT_EQ(fetchInt64("SELECT count(*) FROM n"), (std::vector<int64_t>{count}));
         EXPECT_EQ(fetchInt64("SELECT count(*) FROM n WHERE x IS NULL"), (std::vector<int64_t>{tenths}));
         // The whole sum is 500000500000. The 100000 NULL rows would have held 10, 20, ...,
         // 1000000, together 50000500000, which leaves 450000000000.
         EXPECT_EQ(fetchInt64("SELECT sum(x) FROM n"), (std::vector<int64_t>{count * (count + 1) / 2 - 10 * tenths * (tenths + 1) / 2}));
         // Finds values that arrived shifted or misread. Multiples of ten were sent as NULL, and
         // for a NULL row the condition is unknown rather than true, so the right answer is zero.
         EXPECT_EQ(fetchInt64("SELECT count(*) FROM n WHERE x % 10 = 0 OR x < 1 OR x > 1000000"), (std::vector<int64_t>{0}));
      } else {
         EXPECT_NE(text(error.get()).find("invalid null marker"), std::string::npos) << text(error.get());
         EXPECT_EQ(fetchInt64("SELECT count(*) FROM n"), (std::vector<int64_t>{0}));
      }
   }
}

// All 5000 rows are sent without an error, in one chunk, and only the close with commit set to
// false discards them. The connection must be ready for other statements afterwards.
TEST_F(EndToEndTest, InserterClosedWithoutInsertingCommitsNothing) {
   createTable("t");
   Record inserted = insertRows("t", 5000, false);
   ASSERT_EQ(inserted, nullptr) << text(inserted.get());
   EXPECT_EQ(fetchInt64("SELECT count(*) FROM t"), (std::vector<int64_t>{0}));
   EXPECT_TRUE(norda_connection_is_ready(connection));
}

TEST_F(EndToEndTest, ChunksOf256RowsWithAndWithoutPrefetch) {
   createTable("t");
   ASSERT_EQ(Record(insertRows("t", 1000, true)), nullptr);
   // Runs the same query with a threshold of 256 MiB and with zero. Prefetching may change when
   // data is fetched, but not how the rows are divided into chunks.
   for (uint64_t threshold : {uint64_t{268435456}, uint64_t{0}}) {
      norda_set_prefetch_threshold(connection, threshold);
      norda_rowset_t* rowset = nullptr;
      ASSERT_OK(norda_execute_query(connection, "SELECT x FROM t", &rowset));
      // A statement that returns rows has no affected row count, which is reported as -1.
      EXPECT_EQ(norda_rowset_get_affected_row_count(rowset), -1);
      // This definition comes from the rowset and is not destroyed here; it is used only while the
      // rowset is open.
      const norda_table_definition_t* columns = norda_rowset_get_table_definition(rowset);
      ASSERT_EQ(norda_table_definition_column_count(columns), 1u);
      EXPECT_EQ(norda_table_definition_column_type_tag(columns, 0), NORDA_BIGINT);
      std::vector<uint64_t> sizes;
      for (;;) {
         norda_rowset_chunk_t* chunk = nullptr;
         ASSERT_OK(norda_rowset_get_next_chunk(rowset, &chunk));
         if (!chunk) break;
         sizes.push_back(norda_rowset_chunk_row_count(chunk));
         norda_destroy_rowset_chunk(chunk);
      }
      // 1000 rows make three full chunks of 256, together 768, and a last one of 232.
      EXPECT_EQ(sizes, (std::vector<uint64_t>{256, 256, 256, 232})) << threshold;
      norda_close_rowset(rowset);
   }
}

// A connection carries one statement at a time: while the rowset is open, a second statement is
// refused with 55006 (object in use) instead of waiting. Closing the rowset is enough to free the
// connection, even with its rows unread.
TEST_F(EndToEndTest, OpenRowsetMakesConnectionBusy) {
   norda_rowset_t* rowset = nullptr;
   ASSERT_OK(norda_execute_query(connection, "SELECT 1", &rowset));
   EXPECT_FALSE(norda_connection_is_ready(connection));
   Record busy(norda_execute_command(connection, "SELECT 2", nullptr));
   ASSERT_NE(busy, nullptr);
   EXPECT_EQ(sqlstateOf(busy.get()), "55006");
   norda_close_rowset(rowset);
   EXPECT_TRUE(norda_connection_is_ready(connection));
   // Starts with a value the call would not produce, so the -1 below shows that the call wrote it.
   int32_t affected = 7;
   ASSERT_OK(norda_execute_command(connection, "SELECT 2", &affected));
   EXPECT_EQ(affected, -1);
}

// Closing a rowset early must dispose of the rest of its result, or the following statement would
// read rows that aren't its own.
TEST_F(EndToEndTest, ClosingLongRowsetLeavesNextStatementIntact) {
   createTable("t");
   ASSERT_EQ(Record(insertRows("t", 200000, true)), nullptr);
   for (int round = 0; round < 5; ++round) {
      norda_rowset_t* rowset = nullptr;
      // The join pairs 200000 rows with the 99 rows below 100, giving 19800000 rows. After one
      // chunk, almost the whole result is still outstanding when the rowset is closed.
      ASSERT_OK(norda_execute_query(connection, "SELECT a.x FROM t a, t b WHERE b.x < 100", &rowset));
      norda_rowset_chunk_t* chunk = nullptr;
      ASSERT_OK(norda_rowset_get_next_chunk(rowset, &chunk));
      ASSERT_NE(chunk, nullptr);
      norda_destroy_rowset_chunk(chunk);
      norda_close_rowset(rowset);
      // Runs directly after the close, on the same connection. A wrong count here would mean that
      // remains of the abandoned result reached this statement.
      EXPECT_EQ(fetchInt64("SELECT count(*) FROM t"), (std::vector<int64_t>{200000})) << round;
   }
}

// An error reported by the server ends the statement, not the connection. The codes are
// PostgreSQL's: 42P01 for an undefined table and 42601 for a syntax error, the latter already
// reported when the statement is prepared.
TEST_F(EndToEndTest, ServerErrorsKeepConnectionReady) {
   Record missing(norda_execute_command(connection, "SELECT * FROM no_such_table", nullptr));
   ASSERT_NE(missing, nullptr);
   EXPECT_EQ(sqlstateOf(missing.get()), "42P01");
   Record bad(norda_prepare(connection, "p", "SELEC 1"));
   ASSERT_NE(bad, nullptr);
   EXPECT_EQ(sqlstateOf(bad.get()), "42601");
   EXPECT_TRUE(norda_connection_is_ready(connection));
   EXPECT_EQ(fetchInt64("SELECT 5::bigint"), (std::vector<int64_t>{5}));
   int32_t affected = 0;
   createTable("t");
   ASSERT_OK(norda_execute_command(connection, "INSERT INTO t VALUES (1), (2), (3), (4), (5)", &affected));
   // An INSERT reports the number of its rows, unlike the SELECT statements elsewhere, which
   // report -1.
   EXPECT_EQ(affected, 5);
}

TEST_F(EndToEndTest, ConnectRefusesForeignEndpoints) {
   norda_parameters_t* parameters = nullptr;
   // Made without an instance, so the endpoint under test is the one set by hand below.
   ASSERT_OK(norda_create_connection_parameters(nullptr, &parameters));
   norda_connection_t* other = nullptr;
   // The list consists of separators alone and names no endpoint, which gives 08001, the code for
   // a connection that could not be established.
   ASSERT_OK(norda_parameters_set(parameters, "endpoint", ",,"));
   Record missing(norda_connect(parameters, &other, NORDA_CREATE_NONE));
   ASSERT_NE(missing, nullptr);
   EXPECT_EQ(sqlstateOf(missing.get()), "08001");
   // The first endpoint belongs to the running instance and the second doesn't. One foreign entry
   // is enough to refuse the whole list.
   std::string two = std::string(norda_instance_get_endpoint_descriptor(instance)) + ",krv.tcp://localhost:1";
   ASSERT_OK(norda_parameters_set(parameters, "endpoint", two.c_str()));
   Record foreign(norda_connect(parameters, &other, NORDA_CREATE_NONE));
   ASSERT_NE(foreign, nullptr);
   norda_error_value_t value{};
   ASSERT_OK(norda_error_get_field(foreign.get(), NORDA_ERRFLD_MESSAGE, &value));
   EXPECT_STREQ(value.value.text,
      "Could not connect to the Norda server: The given endpoint doesn't belong to a started NordaProcess");
   // Holds after both refused attempts: a failed connect hands out no connection, so there is
   // nothing to disconnect.
   EXPECT_EQ(other, nullptr);
   norda_parameters_destroy(parameters);
}

TEST_F(EndToEndTest, CatalogNamesAndTableDefinition) {
   createTable("t");
   bool has = false;
   ASSERT_OK(norda_has_table(connection, nullptr, nullptr, "t", &has));
   EXPECT_TRUE(has);
   ASSERT_OK(norda_has_table(connection, nullptr, nullptr, "absent", &has));
   EXPECT_FALSE(has);
   norda_table_definition_t* definition = nullptr;
   ASSERT_OK(norda_get_table_definition(connection, nullptr, nullptr, "t", &definition));
   // The table was created without a schema name, and the definition read back names the schema it
   // ended up in.
   EXPECT_STREQ(norda_table_definition_schema_name(definition), "public");
   ASSERT_EQ(norda_table_definition_column_count(definition), 1u);
   // Must match what createTable asked for, because the nullability in the definition decides the
   // form in which rows have to be written.
   EXPECT_FALSE(norda_table_definition_column_is_nullable(definition, 0));
   EXPECT_EQ(norda_table_definition_column_type_tag(definition, 0), NORDA_BIGINT);
   norda_destroy_table_definition(definition);
   Record missing(norda_get_table_definition(connection, nullptr, nullptr, "absent", &definition));
   ASSERT_NE(missing, nullptr);
   EXPECT_EQ(sqlstateOf(missing.get()), "42P01");
}

// Checks the lifetimes between the three objects: a rowset outlives the disconnect of its
// connection, and a chunk outlives the close of its rowset.
TEST_F(EndToEndTest, DisconnectWhileRowsetOpenKeepsRowsetUsable) {
   norda_rowset_t* rowset = nullptr;
   ASSERT_OK(norda_execute_query(connection, "SELECT 9::bigint", &rowset));
   norda_disconnect(connection);
   // Cleared so that TearDown doesn't disconnect the same connection a second time.
   connection = nullptr;
   norda_rowset_chunk_t* chunk = nullptr;
   ASSERT_OK(norda_rowset_get_next_chunk(rowset, &chunk));
   ASSERT_NE(chunk, nullptr);
   // Closed before the value is read on purpose: the chunk must hold its own data and not point
   // into the rowset.
   norda_close_rowset(rowset);
   norda_value_t value = norda_rowset_chunk_field_value(chunk, 0, 0);
   ASSERT_EQ(value.size, 8u);
   EXPECT_EQ(norda_read_int64(value.data), 9);
   // The chunk has a single row, so row 1 lies outside it. Such a position is reported as null.
   EXPECT_TRUE(norda_rowset_chunk_field_is_null(chunk, 1, 0));
   norda_destroy_rowset_chunk(chunk);
}

// Adds values one by one; the buffer fills the columns in the order of the list "a, b" and starts
// a new row after the last of them. The four values therefore make the rows (7, 'xy') and (8,
// NULL).
TEST_F(EndToEndTest, InserterBufferRowsWithNullableColumn) {
   ASSERT_OK(norda_execute_command(connection, "CREATE TABLE pairs (a INT NOT NULL, b TEXT)", nullptr));
   norda_table_definition_t* definition = nullptr;
   ASSERT_OK(norda_get_table_definition(connection, nullptr, nullptr, "pairs", &definition));
   norda_inserter_t* inserter = nullptr;
   ASSERT_OK(norda_create_inserter(connection, definition, &inserter));
   norda_inserter_buffer_t* buffer = nullptr;
   ASSERT_OK(norda_create_inserter_buffer(inserter, definition, "a, b", &buffer));
   // The array has no terminating zero; the length passed with it decides where the text ends.
   const uint8_t xy[] = {'x', 'y'};
   ASSERT_OK(norda_inserter_buffer_add_int32(buffer, 7));
   ASSERT_OK(norda_inserter_buffer_add_binary(buffer, xy, 2));
   ASSERT_OK(norda_inserter_buffer_add_int32(buffer, 8));
   ASSERT_OK(norda_inserter_buffer_add_null(buffer));
   // Added values may still lie in the buffer, so it is flushed before it is destroyed, and
   // destroyed before its inserter is closed.
   ASSERT_OK(norda_inserter_buffer_flush(buffer));
   norda_inserter_buffer_destroy(buffer);
   ASSERT_OK(norda_close_inserter(inserter, true));
   norda_destroy_table_definition(definition);
   EXPECT_EQ(fetchInt64("SELECT count(*) FROM pairs WHERE a = 7 AND b = 'xy'"), (std::vector<int64_t>{1}));
   EXPECT_EQ(fetchInt64("SELECT count(*) FROM pairs WHERE a = 8 AND b IS NULL"), (std::vector<int64_t>{1}));
   EXPECT_EQ(fetchInt64("SELECT count(*) FROM pairs"), (std::vector<int64_t>{2}));
}

TEST_F(EndToEndTest, InserterBufferPastThresholdInsertsInBulk) {
   createTable("t");
   norda_table_definition_t* definition = nullptr;
   ASSERT_OK(norda_get_table_definition(connection, nullptr, nullptr, "t", &definition));
   norda_inserter_t* inserter = nullptr;
   ASSERT_OK(norda_create_inserter(connection, definition, &inserter));
   norda_inserter_buffer_t* buffer = nullptr;
   ASSERT_OK(norda_create_inserter_buffer(inserter, definition, "x", &buffer));
   // Two full chunks of about 16 MiB and a rest.
   constexpr int64_t count = 5000000;
   // 5000000 values of 8 bytes are 40000000 bytes. Two chunks of 16 MiB take about 33.5 million of
   // them, and the flush after the loop sends the remainder.
   for (int64_t x = 1; x <= count; ++x) {
      norda_error_t* error = norda_inserter_buffer_add_int64(buffer, x);
      ASSERT_EQ(error, nullptr) << text(error);
   }
   ASSERT_OK(norda_inserter_buffer_flush(buffer));
   norda_inserter_buffer_destroy(buffer);
   ASSERT_OK(norda_close_inserter(inserter, true));
   norda_destroy_table_definition(definition);
   EXPECT_EQ(fetchInt64("SELECT count(*) FROM t"), (std::vector<int64_t>{count}));
   // 5000000 * 5000001 / 2 = 12500002500000. Together with the count, this shows that no row was
   // lost or sent twice where one chunk ended and the next began.
   EXPECT_EQ(fetchInt64("SELECT sum(x) FROM t"), (std::vector<int64_t>{count * (count + 1) / 2}));
   // The insertion stream is gone.
   EXPECT_EQ(fetchInt64("SELECT count(*) FROM pg_class WHERE relkind = 'x'"), (std::vector<int64_t>{0}));
}

// The inserter's chunks fill a stream with the column v, and the expression computes the table's
// column x from it. The first round commits; the second sends the same rows again and discards
// them.
TEST_F(EndToEndTest, BulkInsertComputesFromStreamAndDiscardsOnRequest) {
   createTable("t");
   norda_table_definition_t* target = nullptr;
   ASSERT_OK(norda_get_table_definition(connection, nullptr, nullptr, "t", &target));
   norda_table_definition_t* stream = norda_create_table_definition(nullptr, nullptr, "s", NORDA_PERMANENT, true);
   ASSERT_OK(norda_table_definition_add_column(stream, "v", NORDA_BIGINT, -1, nullptr, false));
   for (bool commit : {true, false}) {
      norda_inserter_t* inserter = nullptr;
      ASSERT_OK(norda_create_inserter(connection, target, &inserter));
      ASSERT_OK(norda_init_bulk_insert(inserter, stream, "v * 2"));
      // Initializing a second time succeeds but changes nothing: the sum checked below matches v *
      // 2, while v * 3 would give 13504500.
      ASSERT_OK(norda_init_bulk_insert(inserter, stream, "v * 3"));
      // Exactly one header and 1000 rows of 8 bytes, so each part fills the buffer to its last
      // byte.
      std::vector<uint8_t> chunk(NORDA_COPY_HEADER_SIZE + 8 * 1000);
      for (int64_t part = 0; part < 3; ++part) {
         uint64_t used = norda_write_header(chunk.data(), chunk.size());
         // The parts continue one another: part 0 writes 1 to 1000, part 1 writes 1001 to 2000 and
         // part 2 writes 2001 to 3000.
         for (int64_t i = 1; i <= 1000; ++i)
            used += norda_write_int64_not_null(chunk.data() + used, chunk.size() - used, part * 1000 + i);
         ASSERT_OK(norda_inserter_insert_chunk(inserter, chunk.data(), used));
      }
      ASSERT_OK(norda_close_inserter(inserter, commit));
      EXPECT_TRUE(norda_connection_is_ready(connection));
      // Stays at 3000 in both rounds, as the discarded round must add nothing to the committed
      // one.
      EXPECT_EQ(fetchInt64("SELECT count(*) FROM t"), (std::vector<int64_t>{3000})) << commit;
      // Twice the sum of 1 to 3000: 2 * 3000 * 3001 / 2 = 3000 * 3001 = 9003000.
      EXPECT_EQ(fetchInt64("SELECT sum(x) FROM t"), (std::vector<int64_t>{3000 * 3001})) << commit;
   }
   norda_destroy_table_definition(stream);
   norda_destroy_table_definition(target);
}

// Collects log events in the order they arrive. The callback is a static function because the C
// interface takes a plain function pointer, and the object itself travels through the context
// pointer. The mutex allows callbacks from several threads; topic and value are copied, so the
// pointers need not stay valid after the call.
struct LoggedEvents {
   std::mutex mutex;
   std::vector<std::pair<std::string, std::string>> events;
   static void record(norda_log_level_t, const char* topic, const char* value, void* context) {
      auto* self = static_cast<LoggedEvents*>(context);
      std::lock_guard lock(self->mutex);
      self->events.emplace_back(topic, value);
   }
};

// The byte count takes one header for the whole insertion: the first chunk counts in full, later
// ones without their header.
TEST_F(EndToEndTest, InserterStatisticsCountChunksAndBytes) {
   createTable("t");
   norda_table_definition_t* definition = nullptr;
   ASSERT_OK(norda_get_table_definition(connection, nullptr, nullptr, "t", &definition));
   LoggedEvents logged;
   norda_log_set_log_function(&LoggedEvents::record, &logged);
   norda_inserter_t* inserter = nullptr;
   ASSERT_OK(norda_create_inserter(connection, definition, &inserter));
   std::vector<uint8_t> chunk(200);
   for (int rows : {10, 5}) {
      uint64_t used = norda_write_header(chunk.data(), chunk.size());
      for (int i = 0; i < rows; ++i) used += norda_write_int64_not_null(chunk.data() + used, chunk.size() - used, i);
      ASSERT_OK(norda_inserter_insert_chunk(inserter, chunk.data(), used));
   }
   ASSERT_OK(norda_close_inserter(inserter, true));
   // Uninstalled before the loop below reads the events without taking the lock.
   norda_log_set_log_function(nullptr, nullptr);
   norda_destroy_table_definition(definition);
   std::string end;
   for (const auto& [topic, value] : logged.events)
      if (topic == "inserter-end") end = value;
   // 19 + 80 bytes, then 40 after the second chunk's header.
   EXPECT_NE(end.find("\"chunk-count\":2,\"byte-count\":139"), std::string::npos) << end;
   // Searching backwards from position 0 can match only at the very start, so this checks that the
   // text begins with the table name.
   EXPECT_EQ(end.rfind("{\"table-name\":\"t\"", 0), 0u) << end;
   EXPECT_EQ(fetchInt64("SELECT count(*) FROM t"), (std::vector<int64_t>{15}));
}

// A server whose bounded streams hold at most one byte refuses a COPY into the insertion stream
// (53400) while the INSERT BULK has not consumed the previous chunk yet: the inserter waits and
// sends the COPY again, and every row arrives exactly once. Over a hundred chunks the client
// overtakes the consumer many times.
TEST(BulkInsertThrottleTest, RefusedChunksAreSentAgain) {
   InstanceHandle instance = startInstance({{"stream_file_size_limit", "1"}});
   ASSERT_NE(instance, nullptr);
   norda_parameters_t* parameters = nullptr;
   ASSERT_OK(norda_create_connection_parameters(instance.get(), &parameters));
   const char* temporary = std::getenv("TMPDIR");
   std::string database = std::string(temporary ? temporary : "/tmp") + "/BulkInsertThrottle.norda";
   norda_parameters_set(parameters, "dbname", database.c_str());
   norda_connection_t* connection = nullptr;
   Record connected(norda_connect(parameters, &connection, NORDA_CREATE_REPLACE));
   norda_parameters_destroy(parameters);
   ASSERT_EQ(connected, nullptr) << text(connected.get());
   // Declared after instance and therefore destroyed before it: the connection is closed before
   // the server goes away, also when an assertion returns early.
   std::unique_ptr<norda_connection_t, void (*)(norda_connection_t*)> connectionOwner(connection, norda_disconnect);
   ASSERT_OK(norda_execute_command(connection, "CREATE TABLE t (x BIGINT)", nullptr));
   norda_table_definition_t* target = nullptr;
   ASSERT_OK(norda_get_table_definition(connection, nullptr, nullptr, "t", &target));
   norda_table_definition_t* stream = norda_create_table_definition(nullptr, nullptr, "s", NORDA_PERMANENT, true);
   ASSERT_OK(norda_table_definition_add_column(stream, "v", NORDA_BIGINT, -1, nullptr, false));
   constexpr int64_t chunks = 100, rowsPerChunk = 1000;
   LoggedEvents logged;
   norda_log_set_log_function(&LoggedEvents::record, &logged);
   norda_inserter_t* inserter = nullptr;
   // From here until the log function is removed, errors are kept in variables and not asserted.
   // An early return would leave the library with a pointer to logged, which is a local variable.
   Record failure(norda_create_inserter(connection, target, &inserter));
   if (!failure) failure.reset(norda_init_bulk_insert(inserter, stream, "v"));
   std::vector<uint8_t> chunk(NORDA_COPY_HEADER_SIZE + 8 * rowsPerChunk);
   for (int64_t part = 0; !failure && part < chunks; ++part) {
      uint64_t used = norda_write_header(chunk.data(), chunk.size());
      for (int64_t i = 1; i <= rowsPerChunk; ++i)
         used += norda_write_int64_not_null(chunk.data() + used, chunk.size() - used, part * rowsPerChunk + i);
      failure.reset(norda_inserter_insert_chunk(inserter, chunk.data(), used));
   }
   // Closed after a failure too, so the inserter is released whatever happened before. The error
   // of the chunks is asserted first below.
   Record closed(inserter ? norda_close_inserter(inserter, true) : nullptr);
   norda_log_set_log_function(nullptr, nullptr);
   norda_destroy_table_definition(stream);
   norda_destroy_table_definition(target);
   ASSERT_EQ(failure, nullptr) << text(failure.get());
   ASSERT_EQ(closed, nullptr) << text(closed.get());
   std::string end;
   for (const auto& [topic, value] : logged.events)
      if (topic == "inserter-end") end = value;
   // This entry shows that the inserter really had to wait. Without it the test could pass on a
   // run in which no chunk was refused.
   EXPECT_NE(end.find("\"throttled-msec\":"), std::string::npos) << end;
   // Chunks sent again are counted once, so the number stays at 100. The comma after it keeps a
   // longer number such as 1000 from matching.
   EXPECT_NE(end.find("\"chunk-count\":" + std::to_string(chunks) + ","), std::string::npos) << end;
   std::vector<int64_t> totals;
   norda_rowset_t* rowset = nullptr;
   // The three totals complement each other: a row missing lowers the first, a row inserted twice
   // makes the first exceed the second, and a wrong value changes the sum.
   ASSERT_OK(norda_execute_query(connection, "SELECT count(*), count(DISTINCT x), sum(x) FROM t", &rowset));
   norda_rowset_chunk_t* rows = nullptr;
   ASSERT_OK(norda_rowset_get_next_chunk(rowset, &rows));
   ASSERT_NE(rows, nullptr);
   for (int32_t column = 0; column < 3; ++column)
      totals.push_back(norda_read_int64(norda_rowset_chunk_field_value(rows, 0, column).data));
   norda_destroy_rowset_chunk(rows);
   norda_close_rowset(rowset);
   constexpr int64_t count = chunks * rowsPerChunk;
   // 100 chunks of 1000 rows make 100000 rows, all different, with the sum 100000 * 100001 / 2 =
   // 5000050000.
   EXPECT_EQ(totals, (std::vector<int64_t>{count, count, count * (count + 1) / 2}));
}

// A 53400 that waiting cannot change (the COPY statement is longer than max_query_size) is reported at the first
// answer, not retried as a full stream's request to slow down is.
TEST(BulkInsertThrottleTest, ARefusalThatWaitingCannotChangeIsReportedAtOnce) {
   InstanceHandle instance = startInstance({{"max_query_size", "70"}});
   ASSERT_NE(instance, nullptr);
   norda_parameters_t* parameters = nullptr;
   ASSERT_OK(norda_create_connection_parameters(instance.get(), &parameters));
   // A short path keeps the statements that open the database within the limit.
   const std::string database = "/tmp/mqs" + std::to_string(getpid()) + ".norda";
   norda_parameters_set(parameters, "dbname", database.c_str());
   norda_connection_t* connection = nullptr;
   Record connected(norda_connect(parameters, &connection, NORDA_CREATE_REPLACE));
   norda_parameters_destroy(parameters);
   ASSERT_EQ(connected, nullptr) << text(connected.get());
   std::unique_ptr<norda_connection_t, void (*)(norda_connection_t*)> connectionOwner(connection, norda_disconnect);
   // This statement has 34 characters and stays below the limit of 70.
   ASSERT_OK(norda_execute_command(connection, "CREATE TABLE t (x BIGINT NOT NULL)", nullptr));
   // Described by hand from what the statement above created. Building a definition takes no
   // connection, so no catalog query has to fit into the limit.
   norda_table_definition_t* target = norda_create_table_definition(nullptr, nullptr, "t", NORDA_PERMANENT, false);
   ASSERT_OK(norda_table_definition_add_column(target, "x", NORDA_BIGINT, -1, nullptr, false));
   LoggedEvents logged;
   norda_log_set_log_function(&LoggedEvents::record, &logged);
   norda_inserter_t* inserter = nullptr;
   Record failure(norda_create_inserter(connection, target, &inserter));
   // One row is enough, because the length of the COPY statement and not the amount of data causes
   // the refusal.
   std::vector<uint8_t> chunk(NORDA_COPY_HEADER_SIZE + 8);
   uint64_t used = norda_write_header(chunk.data(), chunk.size());
   used += norda_write_int64_not_null(chunk.data() + used, chunk.size() - used, 1);
   if (!failure) failure.reset(norda_inserter_insert_chunk(inserter, chunk.data(), used));
   Record closed(inserter ? norda_close_inserter(inserter, true) : nullptr);
   norda_log_set_log_function(nullptr, nullptr);
   norda_destroy_table_definition(target);
   // The connection is closed before its database file is removed. Both happen ahead of the
   // checks, and these are EXPECTs, so a failure leaves no file behind.
   connectionOwner.reset();
   std::filesystem::remove(database);
   EXPECT_EQ(sqlstateOf(failure.get()), "53400") << text(failure.get());
   EXPECT_NE(text(failure.get()).find("max_query_size"), std::string::npos) << text(failure.get());
   for (const auto& [topic, value] : logged.events) {
      if (topic == "inserter-end") {
         // A waiting time would appear in this event if the inserter had paused before giving up.
         EXPECT_EQ(value.find("throttled-msec"), std::string::npos) << value;
      }
   }
}

// A connection that names a database path and a key creates the database encrypted with that key; it opens again
// with the key only, and the key is in no log of the library or the server, nor on the server's command line.
TEST(EncryptedDatabaseTest, ACreatingConnectionEncryptsTheDatabaseWithItsKey) {
   const std::string key = "plain:5f3a9c7e11d24b6a8e0f7c3d2b1a6958";
   // mkdtemp writes the generated name over the X characters, so this must be a writable array and
   // not a pointer to a literal.
   char folderTemplate[] = "/tmp/encrypted-create-XXXXXX";
   ASSERT_NE(mkdtemp(folderTemplate), nullptr);
   const std::filesystem::path folder(folderTemplate);
   // The server's logs lie in the same folder as the database, so the scan at the end covers both.
   std::filesystem::create_directory(folder / "log");
   const std::string logFolder = (folder / "log").string();
   InstanceHandle instance = startInstance({{"log_dir", logFolder.c_str()}});
   ASSERT_NE(instance, nullptr);
   const std::string database = (folder / "vault.norda").string();
   LoggedEvents logged;
   norda_log_set_log_function(&LoggedEvents::record, &logged);
   // Connects with the key (none for an empty one) in the create mode; null on failure, with the error in failure.
   auto connect = [&](const std::string& withKey, norda_create_mode_t mode, Record& failure) -> norda_connection_t* {
      norda_parameters_t* parameters = nullptr;
      failure.reset(norda_create_connection_parameters(instance.get(), &parameters));
      if (failure) return nullptr;
      norda_parameters_set(parameters, "dbname", database.c_str());
      if (!withKey.empty()) norda_parameters_set(parameters, "encryption_key", withKey.c_str());
      norda_connection_t* connection = nullptr;
      failure.reset(norda_connect(parameters, &connection, mode));
      norda_parameters_destroy(parameters);
      return connection;
   };
   Record failure;
   norda_connection_t* creating = connect(key, NORDA_CREATE_REPLACE, failure);
   ASSERT_EQ(failure, nullptr) << text(failure.get());
   ASSERT_OK(norda_execute_command(creating, "CREATE TABLE kept (x BIGINT)", nullptr));
   ASSERT_OK(norda_execute_command(creating, "INSERT INTO kept VALUES (4242)", nullptr));
   // A database file takes one connection at a time, so this one ends before the file is opened
   // again.
   norda_disconnect(creating);

   // The mode that creates nothing proves that the existing file is opened, and the value 4242
   // that its contents are readable with the key.
   norda_connection_t* reading = connect(key, NORDA_CREATE_NONE, failure);
   ASSERT_EQ(failure, nullptr) << text(failure.get());
   norda_rowset_t* rowset = nullptr;
   ASSERT_OK(norda_execute_query(reading, "SELECT x FROM kept", &rowset));
   norda_rowset_chunk_t* rows = nullptr;
   ASSERT_OK(norda_rowset_get_next_chunk(rowset, &rows));
   ASSERT_NE(rows, nullptr);
   ASSERT_EQ(norda_rowset_chunk_row_count(rows), 1u);
   EXPECT_EQ(norda_read_int64(norda_rowset_chunk_field_value(rows, 0, 0).data), 4242);
   norda_destroy_rowset_chunk(rows);
   norda_close_rowset(rowset);
   norda_disconnect(reading);

   // Another key, or none, does not open it.
   for (const std::string& other : {std::string("plain:00000000000000000000000000000000"), std::string()}) {
      norda_connection_t* refused = connect(other, NORDA_CREATE_NONE, failure);
      EXPECT_NE(failure, nullptr) << other;
      // Reached with a connection only if the attempt wrongly succeeded; the recorded failure
      // above doesn't end the test, so the connection still has to be closed.
      if (refused) norda_disconnect(refused);
   }
   norda_log_set_log_function(nullptr, nullptr);
   // Only the part after the colon is searched for, so a log that leaves out the prefix would be
   // found as well.
   const std::string keyData = key.substr(key.find(':') + 1);
   for (const auto& [topic, value] : logged.events) {
      EXPECT_EQ(value.find(keyData), std::string::npos) << topic;
   }
   // The command line can be read only while the process exists, so this comes before the handle
   // is given up in the next line.
   EXPECT_EQ(procText(instance->process->processId(), "cmdline").find(keyData), std::string::npos);
   instance.reset();
   for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      // The extra parentheses around the first iterator keep the line from being parsed as a
      // function declaration.
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(bytes.find(keyData), std::string::npos) << entry.path();
      // The table name is looked for in the database file alone; a log may rightly contain it as
      // part of a statement.
      if (entry.path().filename() == "vault.norda") {
         EXPECT_EQ(bytes.find("kept"), std::string::npos) << "the catalog is stored in the clear";
      }
   }
   std::filesystem::remove_all(folder);
}

TEST_F(EndToEndTest, FieldValuesInRowMajorOrderWithNull) {
   ASSERT_OK(norda_execute_command(connection, "CREATE TABLE v (a BIGINT, b BIGINT)", nullptr));
   ASSERT_OK(norda_execute_command(connection, "INSERT INTO v VALUES (1, 10), (NULL, 20), (3, 30)", nullptr));
   norda_rowset_t* rowset = nullptr;
   ASSERT_OK(norda_execute_query(connection, "SELECT a, b FROM v ORDER BY b", &rowset));
   norda_rowset_chunk_t* chunk = nullptr;
   ASSERT_OK(norda_rowset_get_next_chunk(rowset, &chunk));
   ASSERT_NE(chunk, nullptr);
   // The second round repeats the call on the same chunk, which must give the same arrays again.
   for (int round = 0; round < 2; ++round) {
      uint64_t columns = 0, rows = 0;
      const uint8_t* const* values = nullptr;
      const uint64_t* sizes = nullptr;
      const uint8_t* nulls = nullptr;
      ASSERT_OK(norda_rowset_chunk_field_values(chunk, &columns, &rows, &values, &sizes, &nulls));
      ASSERT_EQ(columns, 2u);
      ASSERT_EQ(rows, 3u);
      // Positions are row * 2 + column. Index 2 is row 1, column a, the NULL: it has no pointer,
      // size 0 and its null flag set. Index 3 is the 20 beside it and index 5 the 30 in the last
      // row.
      EXPECT_EQ(values[2], nullptr);
      EXPECT_EQ(sizes[2], 0u);
      EXPECT_EQ(nulls[2], 1);
      EXPECT_EQ(norda_read_int64(values[0]), 1);
      EXPECT_EQ(norda_read_int64(values[3]), 20);
      EXPECT_EQ(norda_read_int64(values[5]), 30);
   }
   // Preset so that the zero below shows that the size is written for a NULL too.
   uint32_t size = 99;
   EXPECT_EQ(norda_rowset_chunk_field_value_byref(chunk, 1, 0, &size), nullptr);
   EXPECT_EQ(size, 0u);
   // A negative row lies outside the chunk and is reported as null, like the row past the end in
   // DisconnectWhileRowsetOpenKeepsRowsetUsable.
   EXPECT_TRUE(norda_rowset_chunk_field_is_null(chunk, -1, 0));
   norda_destroy_rowset_chunk(chunk);
   norda_close_rowset(rowset);
}

TEST_F(EndToEndTest, CopyOutRowsThroughRowset) {
   createTable("t");
   ASSERT_OK(norda_execute_command(connection, "INSERT INTO t VALUES (1), (2), (3)", nullptr));
   norda_rowset_t* rowset = nullptr;
   ASSERT_OK(norda_execute_query(connection, "COPY (SELECT x FROM t ORDER BY x) TO STDOUT", &rowset));
   // The result of a COPY TO STDOUT is read as raw pieces with norda_rowset_get_copy_data and not
   // as chunks of rows.
   ASSERT_TRUE(norda_rowset_has_copy_data(rowset));
   std::string rows;
   for (;;) {
      const uint8_t* data = nullptr;
      int64_t size = -1;
      ASSERT_OK(norda_rowset_get_copy_data(rowset, &data, &size));
      // Null data without an error marks the end, and the size is then set to 0. The -1 above
      // shows whether the call wrote it.
      if (!data) {
         EXPECT_EQ(size, 0);
         break;
      }
      // A piece is taken by its length, as it need not end in a zero. Where one piece ends and the
      // next begins doesn't matter once they are joined.
      rows.append(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
      // Each piece belongs to the caller and is freed after its bytes have been copied.
      norda_rowset_free_copy_data(data);
   }
   EXPECT_EQ(rows, "1\n2\n3\n");
   norda_close_rowset(rowset);
   EXPECT_EQ(fetchInt64("SELECT count(*) FROM t"), (std::vector<int64_t>{3}));
}

TEST_F(EndToEndTest, CopyOutClosedEarlyLeavesConnectionReady) {
   createTable("t");
   constexpr int64_t count = 200000;
   Record inserted = insertRows("t", count, true);
   ASSERT_EQ(inserted, nullptr) << text(inserted.get());
   std::string all;
   // The complete text the COPY would deliver, one number per line: 1088895 digits and 200000 line
   // ends, 1288895 bytes in all.
   for (int64_t x = 1; x <= count; ++x) all += std::to_string(x) + "\n";
   // Closed before any data, after the first piece and after a few: the next statements run normally.
   for (int taken : {0, 1, 3}) {
      norda_rowset_t* rowset = nullptr;
      ASSERT_OK(norda_execute_query(connection, "COPY (SELECT x FROM t ORDER BY x) TO STDOUT", &rowset));
      ASSERT_TRUE(norda_rowset_has_copy_data(rowset));
      std::string received;
      for (int piece = 0; piece < taken; ++piece) {
         const uint8_t* data = nullptr;
         int64_t size = -1;
         ASSERT_OK(norda_rowset_get_copy_data(rowset, &data, &size));
         ASSERT_NE(data, nullptr) << "piece " << piece;
         received.append(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
         norda_rowset_free_copy_data(data);
      }
      // Shows that the rowset really is closed early: even after three pieces some of the data
      // must be outstanding. What did arrive must be an exact beginning of the full text.
      EXPECT_LT(received.size(), all.size());
      EXPECT_TRUE(all.compare(0, received.size(), received) == 0) << taken;
      norda_close_rowset(rowset);
      EXPECT_TRUE(norda_connection_is_ready(connection)) << taken;
      // Two different queries follow, so remains of the COPY stream would be noticed in the first
      // or the second of them.
      EXPECT_EQ(fetchInt64("SELECT count(*) FROM t"), (std::vector<int64_t>{count})) << taken;
      EXPECT_EQ(fetchInt64("SELECT max(x) FROM t"), (std::vector<int64_t>{count})) << taken;
   }
}

TEST_F(EndToEndTest, SchemaAndTableNames) {
   createTable("t");
   ASSERT_OK(norda_create_schema(connection, nullptr, "extra", true));
   norda_string_list_t* schemas = nullptr;
   ASSERT_OK(norda_get_schema_names(connection, nullptr, &schemas));
   std::vector<std::string> names;
   // The names are copied into strings because the list that owns them is destroyed before they
   // are checked.
   for (uint64_t i = 0; i < norda_string_list_size(schemas); ++i) names.emplace_back(norda_string_list_at(schemas, static_cast<int32_t>(i)));
   norda_string_list_destroy(schemas);
   EXPECT_NE(std::find(names.begin(), names.end(), "extra"), names.end());
   EXPECT_NE(std::find(names.begin(), names.end(), "public"), names.end());
   // System schemas are left out of the list.
   EXPECT_EQ(std::find(names.begin(), names.end(), "pg_catalog"), names.end());
   norda_string_list_t* tables = nullptr;
   ASSERT_OK(norda_get_table_names(connection, nullptr, "public", &tables));
   // The database is new for this test, so the table created above must be the only one in public.
   ASSERT_EQ(norda_string_list_size(tables), 1u);
   EXPECT_STREQ(norda_string_list_at(tables, 0), "t");
   norda_string_list_destroy(tables);
   // Destroying a null list must do nothing.
   norda_string_list_destroy(nullptr);
}

TEST_F(EndToEndTest, CancelFromAnotherThreadEndsRunningStatement) {
   createTable("t");
   ASSERT_EQ(Record(insertRows("t", 20000, true)), nullptr);
   Record result;
   std::thread running([&] {
      // The triple join has 20000 * 20000 * 20000 = 8 * 10^12 rows, far too many to finish before
      // the first cancel requests. The thread writes result, and the test reads it only after
      // joining the thread, so no lock is needed.
      result.reset(norda_execute_command(connection, "SELECT count(*) FROM t a, t b, t c", nullptr));
   });
   // Cancelling is repeated until the statement has ended: a request before it started does nothing.
   auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
   // Written by the test's thread and read by the canceller, hence atomic.
   std::atomic<bool> done{false};
   std::thread canceller([&] {
      while (!done && std::chrono::steady_clock::now() < deadline) {
         Record ignored(norda_cancel(connection));
         std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      // A cancel that never works must not leave the statement running for ever.
      if (!done) ::kill(instance->process->processId(), SIGKILL);
   });
   // The order matters: the canceller must keep going until the statement has returned, and only
   // then is it told to stop.
   running.join();
   done = true;
   canceller.join();
   ASSERT_NE(result, nullptr);
   // 57014 is PostgreSQL's code for a cancelled query; another code would mean that the statement
   // ended for a different reason.
   EXPECT_EQ(sqlstateOf(result.get()), "57014") << text(result.get());
   // The canceller has been joined by now, so no further request is sent. The last one must not
   // hit this statement either.
   EXPECT_EQ(fetchInt64("SELECT count(*) FROM t"), (std::vector<int64_t>{20000}));
}

TEST_F(EndToEndTest, PingStatusAndCreateModes) {
   norda_parameters_t* parameters = nullptr;
   ASSERT_OK(norda_create_connection_parameters(instance, &parameters));
   int32_t status = -1;
   ASSERT_OK(norda_ping(parameters, &status));
   EXPECT_EQ(status, 0);
   EXPECT_EQ(norda_connection_status(connection), 0);
   EXPECT_EQ(norda_connection_status(nullptr), 1);
   EXPECT_TRUE(norda_connection_is_alive(connection));
   // A database file takes one connection at a time.
   std::string other = database.substr(0, database.size() - 6) + "_other.norda";
   // A file left by an earlier run would make the first connect with NORDA_CREATE_NEW fail.
   std::filesystem::remove(other);
   ASSERT_OK(norda_parameters_set(parameters, "dbname", other.c_str()));
   norda_connection_t* second = nullptr;
   ASSERT_OK(norda_connect(parameters, &second, NORDA_CREATE_NEW));
   norda_disconnect(second);
   second = nullptr;
   // The same call that worked above must now fail, because the database exists.
   // NORDA_CREATE_IF_NOT_EXISTS then opens that existing file.
   Record exists(norda_connect(parameters, &second, NORDA_CREATE_NEW));
   EXPECT_NE(exists, nullptr);
   EXPECT_EQ(second, nullptr);
   ASSERT_OK(norda_connect(parameters, &second, NORDA_CREATE_IF_NOT_EXISTS));
   norda_disconnect(second);
   // 4 is not one of the create modes, and the error is 22023, invalid parameter value.
   Record invalid(norda_connect(parameters, &second, 4));
   ASSERT_NE(invalid, nullptr);
   EXPECT_EQ(sqlstateOf(invalid.get()), "22023");
   norda_parameters_destroy(parameters);
}

TEST_F(EndToEndTest, NoticesReachTheInstalledReceiver) {
   std::vector<std::string> states;
   // The lambda captures nothing, which allows it to be passed as a C function pointer; the vector
   // comes in through the context. The receiver owns the notice and has to destroy it.
   auto receiver = [](void* context, norda_error_t* notice) {
      static_cast<std::vector<std::string>*>(context)->push_back(sqlstateOf(notice));
      norda_error_destroy(notice);
   };
   EXPECT_EQ(norda_set_notice_receiver(connection, receiver, &states), nullptr);
   // Each call returns the receiver installed before it. Passing null only asks for it and leaves
   // it in place, otherwise the statements below would record nothing. The plus sign turns the
   // lambda into the function pointer it is compared with.
   EXPECT_EQ(norda_set_notice_receiver(connection, nullptr, nullptr), +receiver);
   for (const char* statement : {"BEGIN", "BEGIN", "ROLLBACK", "ROLLBACK"})
      ASSERT_OK(norda_execute_command(connection, statement, nullptr));
   // The first BEGIN and the first ROLLBACK raise no notice. The second BEGIN finds a transaction
   // already open (25001) and the second ROLLBACK finds none (25P01). All four statements still
   // succeed.
   EXPECT_EQ(states, (std::vector<std::string>{"25001", "25P01"}));
}

TEST_F(EndToEndTest, BulkInsertProbesForFreeStreamName) {
   createTable("t");
   // Takes the name the inserter would otherwise use for its stream on table t, so it has to find
   // another one.
   ASSERT_OK(norda_execute_command(connection,
      "CREATE BOUNDED EXTERNAL STREAM \"__Insert_Stream__t__\" (\"v\" BIGINT NOT NULL)  (WITH (FORMAT NORDABINARY, SANITIZE))",
      nullptr));
   norda_table_definition_t* target = nullptr;
   ASSERT_OK(norda_get_table_definition(connection, nullptr, nullptr, "t", &target));
   norda_table_definition_t* stream = norda_create_table_definition(nullptr, nullptr, "s", NORDA_PERMANENT, true);
   ASSERT_OK(norda_table_definition_add_column(stream, "v", NORDA_BIGINT, -1, nullptr, false));
   norda_inserter_t* inserter = nullptr;
   ASSERT_OK(norda_create_inserter(connection, target, &inserter));
   ASSERT_OK(norda_init_bulk_insert(inserter, stream, "v"));
   std::vector<uint8_t> chunk(NORDA_COPY_HEADER_SIZE + 8);
   uint64_t used = norda_write_header(chunk.data(), chunk.size());
   used += norda_write_int64_not_null(chunk.data() + used, chunk.size() - used, 42);
   ASSERT_OK(norda_inserter_insert_chunk(inserter, chunk.data(), used));
   ASSERT_OK(norda_close_inserter(inserter, true));
   norda_destroy_table_definition(stream);
   norda_destroy_table_definition(target);
   // The row must arrive through the inserter's own stream, not end up in the one that occupied
   // the name.
   EXPECT_EQ(fetchInt64("SELECT x FROM t"), (std::vector<int64_t>{42}));
   // Only the stream that was there before is left.
   EXPECT_EQ(fetchInt64("SELECT count(*) FROM pg_class WHERE relkind = 'x' AND relname = '__Insert_Stream__t__'"),
      (std::vector<int64_t>{1}));
   // Without the condition on the name, the count is still one: the inserter's stream was dropped
   // when it was closed.
   EXPECT_EQ(fetchInt64("SELECT count(*) FROM pg_class WHERE relkind = 'x'"), (std::vector<int64_t>{1}));
}

}
