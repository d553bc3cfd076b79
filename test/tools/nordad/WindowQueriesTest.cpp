// Window functions on nordad against PostgreSQL 15: the ranking functions over partitions with ties and NULLs,
// lag and lead with offsets and defaults, first, last and nth values over frames (nth positions that vary by row;
// the last value ignoring NULLs against an equivalent; the frame bounds at the ends of 64 bits, inverted, inside
// peer groups, and the RANGE offsets of infinite dates and time stamps; these also as machine code), aggregates over ROWS and RANGE frames with exclusions (those whose
// records cannot be merged among them), moving frames as wide as segment-tree nodes and sliding frames of many sizes
// over a partition of 100000 rows (these also as machine code), named windows, window functions over grouped rows
// and in ORDER BY, empty inputs, an input large enough for a parallel scan below the window, and the errors of
// misplaced and malformed calls; the holistic functions, which rank each frame's rows by an ordering of their own, against
// PostgreSQL's counts and selections over the same frames.
#include "DifferentialServers.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

// id is unique so that orderings ending in it leave no ties; g partitions, a has ties and NULLs, s strings longer
// than their inline form; e is empty.
const std::vector<std::string> schema = {
   "CREATE TABLE w (id integer, g integer, a integer, s text, d double precision)",
   "INSERT INTO w VALUES (1, 1, 10, 'x', 1.5), (2, 1, 20, 'a string beyond the inline form', 2.5), (3, 1, 20, 'y', NULL), "
   "(4, 1, NULL, NULL, 4.0), (5, 2, 5, 'z', 0.5), (6, 2, 5, 'x', 1.0), (7, 2, 7, NULL, NULL), (8, NULL, 1, 'n', 8.0), "
   "(9, NULL, NULL, 'another string beyond the inline form', 9.5), (10, 3, 100, 'only', 10.0)",
   "CREATE TABLE e (id integer, g integer, a integer)",
};

const std::vector<std::string> holisticSettings = {"--allow-experimental", "--experimental-holistic-aggregates=true"};

// 400 keys, then 120000 rows of them with k unique, enough for a parallel scan below the window; and slide, whose
// partition 1 of nearly 100000 rows needs four tree levels, beside partition 0 spread over its keys and partitions 2
// to 6 after it. g has ties of three, x, n, d and s have NULLs; d's quarters sum exactly.
std::vector<std::string> withLargeTable(std::vector<std::string> statements) {
   std::string keys;
   for (int i = 0; i < 400; ++i) keys += (i ? ", (" : "(") + std::to_string(i) + ")";
   statements.insert(statements.end(), {"CREATE TABLE small (k integer)", "INSERT INTO small VALUES " + keys, "CREATE TABLE big (k integer, v integer)",
                                        "INSERT INTO big SELECT s.k * 300 + u.k, (s.k * 300 + u.k) % 7 FROM small s, small u WHERE u.k < 300"});
   statements.push_back("CREATE TABLE slide AS SELECT k, p, g, x, x::numeric / 100 AS n, x::double precision / 4 AS d, "
                        "CASE WHEN k % 17 = 0 THEN NULL ELSE 'v' || ((k * 31) % 997) END AS s FROM (SELECT i AS k, "
                        "CASE WHEN i % 1000 = 7 THEN 0 WHEN i <= 100079 THEN 1 ELSE i % 5 + 2 END AS p, i / 3 AS g, "
                        "CASE WHEN i % 13 = 0 THEN NULL ELSE (i * 7919) % 1000 - 500 END AS x FROM generate_series(1, 103000) i) q");
   return statements;
}

class WindowQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(withLargeTable(schema)); }
   static void TearDownTestSuite() { servers.reset(); }
   static void expectSameAnswers(const std::vector<std::string>& queries) {
      ASSERT_EQ(servers->failure(), "");
      servers->expectSameAnswers(queries);
   }

   static std::unique_ptr<DifferentialServers> servers;
};

std::unique_ptr<DifferentialServers> WindowQueries::servers;

// The value functions as machine code from the first row on.
class MachineCodeWindowQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      servers = std::make_unique<DifferentialServers>(withLargeTable(schema), std::vector<std::string>{"--initial-compilation-mode=o"});
   }
   static void TearDownTestSuite() { servers.reset(); }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }

   static std::unique_ptr<DifferentialServers> servers;
};

std::unique_ptr<DifferentialServers> MachineCodeWindowQueries::servers;

class HolisticWindowQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(withLargeTable(schema), holisticSettings); }
   static void TearDownTestSuite() { servers.reset(); }
   void SetUp() override { ASSERT_EQ(servers->failure(), ""); }

   static std::unique_ptr<DifferentialServers> servers;
};

std::unique_ptr<DifferentialServers> HolisticWindowQueries::servers;

// The holistic functions through psql on a server started otherwise.
template <class Suite>
struct PsqlHolisticWindowQueries : SharedDifferentialServers<Suite> {
   static inline const std::vector<std::string> schema = server::test::schema;
   // Each query of nordad answers as PostgreSQL answers its equivalent.
   void expectAnswersAs(const std::vector<std::pair<std::string, std::string>>& queries) const {
      for (const auto& [query, equivalent] : queries)
         EXPECT_EQ(answerOf(this->nordad->connectionInfo(), {query}), answerOf(this->postgres->connectionInfo(), {equivalent})) << query;
   }
};

// As machine code from the first row on.
struct MachineCodeHolisticWindowQueries : PsqlHolisticWindowQueries<MachineCodeHolisticWindowQueries> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-holistic-aggregates=true",
                                                                   "--initial-compilation-mode=o"};
};

// Under the spooling operators, which take the percentiles over whole partitions whose NULLs sort first.
struct SpoolingHolisticWindowQueries : PsqlHolisticWindowQueries<SpoolingHolisticWindowQueries> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-holistic-aggregates=true",
                                                                   "--default-use-spooling-operators=true"};
};

// A frame as nordad's window and as PostgreSQL's condition on the frame row o and the current row r (rn numbers the
// rows of a partition by id), with the
// window's order of rows (which breaks the ties of the function's own ordering) as a condition (o at or before r)
// and as ORDER BY terms both ways.
struct HolisticFrame {
   const char* window;
   const char* members;
   const char* notAfter;
   const char* position;
   const char* reversedPosition;
};

// The function's own ordering: as written inside the call, as PostgreSQL's conditions that o sorts before r and
// that both are peers, and as ORDER BY terms both ways.
struct OwnOrdering {
   const char* written;
   const char* before;
   const char* peer;
   const char* order;
   const char* reversed;
};

const OwnOrdering byA{"a", "(o.a < r.a OR (o.a IS NOT NULL AND r.a IS NULL))", "o.a IS NOT DISTINCT FROM r.a", "o.a", "o.a DESC"};
const OwnOrdering byD{"d NULLS FIRST", "(o.d < r.d OR (o.d IS NULL AND r.d IS NOT NULL))", "o.d IS NOT DISTINCT FROM r.d", "o.d NULLS FIRST", "o.d DESC NULLS LAST"};

// The rows of each frame counted as the holistic rankings read them (n rows, lt before the current row, le not
// after it, p its row number, self whether it is there), and the value of the row at a rank (from 0) of a frame.
std::pair<std::string, std::string> holisticPair(const HolisticFrame& frame, const OwnOrdering& own, const std::string& function,
                                                 const std::string& equivalent) {
   const std::string members = std::string("FROM r o WHERE ") + frame.members;
   const std::string counts = "(SELECT count(*) AS n, count(*) FILTER (WHERE " + std::string(own.before) + ") AS lt, count(*) FILTER (WHERE " +
                              own.before + " OR " + own.peer + ") AS le, count(*) FILTER (WHERE " + own.before + " OR (" + own.peer + " AND " +
                              frame.notAfter + ")) AS p, count(*) FILTER (WHERE o.id = r.id) AS self " + members + ")";
   std::string pg = equivalent;
   auto substitute = [&](const std::string& name, const std::string& text) {
      for (size_t at = pg.find(name); at != std::string::npos; at = pg.find(name, at + text.size())) pg.replace(at, name.size(), text);
   };
   substitute("{members}", members);
   substitute("{order}", std::string(own.order) + ", " + frame.position);
   substitute("{reversed}", std::string(own.reversed) + ", " + frame.reversedPosition);
   substitute("{own}", own.order);
   std::string call = function;
   for (size_t at = call.find("{written}"); at != std::string::npos; at = call.find("{written}")) call.replace(at, 9, own.written);
   return {"SELECT id, " + call + " OVER (" + frame.window + ") AS v FROM w ORDER BY id",
           "WITH r AS (SELECT *, row_number() OVER (PARTITION BY g ORDER BY id) AS rn FROM w) SELECT r.id, " + pg + " AS v FROM r, LATERAL " + counts + " c ORDER BY r.id"};
}

// Frames of rows before, around and after the current row, with exclusions, an inverted one and a RANGE one.
const HolisticFrame idFrames[] = {
   {"PARTITION BY g ORDER BY id ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING", "o.g IS NOT DISTINCT FROM r.g AND o.rn BETWEEN r.rn - 1 AND r.rn + 1",
    "o.id <= r.id", "o.id", "o.id DESC"},
   {"PARTITION BY g ORDER BY id", "o.g IS NOT DISTINCT FROM r.g AND o.id <= r.id", "o.id <= r.id", "o.id", "o.id DESC"},
   {"ORDER BY id ROWS BETWEEN 2 FOLLOWING AND 4 FOLLOWING", "o.id BETWEEN r.id + 2 AND r.id + 4", "o.id <= r.id", "o.id", "o.id DESC"},
   {"ORDER BY id ROWS BETWEEN 3 PRECEDING AND 1 PRECEDING", "o.id BETWEEN r.id - 3 AND r.id - 1", "o.id <= r.id", "o.id", "o.id DESC"},
   {"ORDER BY id ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING EXCLUDE CURRENT ROW", "o.id <> r.id", "o.id <= r.id", "o.id", "o.id DESC"},
   {"ORDER BY id RANGE BETWEEN 2 PRECEDING AND 1 FOLLOWING", "o.id BETWEEN r.id - 2 AND r.id + 1", "o.id <= r.id", "o.id", "o.id DESC"},
   {"ORDER BY id ROWS BETWEEN 2 FOLLOWING AND 1 FOLLOWING", "false", "o.id <= r.id", "o.id", "o.id DESC"},
   // The whole partition: ranked by the function's ordering, ties in the window's order.
   {"PARTITION BY g ORDER BY id ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING", "o.g IS NOT DISTINCT FROM r.g", "o.id <= r.id", "o.id",
    "o.id DESC"},
};
// Frames of peers of the window's ordering, whose rows of equal keys (of a) differ in d, and frames of RANGE offsets.
const HolisticFrame peerFrames[] = {
   {"ORDER BY a ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING EXCLUDE GROUP", "o.a IS DISTINCT FROM r.a",
    "(o.a < r.a OR (o.a IS NOT NULL AND r.a IS NULL) OR o.id = r.id)", "o.a", "o.a DESC"},
   {"ORDER BY a RANGE BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW EXCLUDE TIES",
    "(o.a <= r.a OR r.a IS NULL) AND (o.id = r.id OR o.a IS DISTINCT FROM r.a)", "(o.a < r.a OR (o.a IS NOT NULL AND r.a IS NULL) OR o.id = r.id)",
    "o.a", "o.a DESC"},
   // RANGE offsets, whose bounds follow the keys, with exclusions; a NULL key's frame is its peers.
   {"ORDER BY a RANGE BETWEEN 5 PRECEDING AND 3 FOLLOWING EXCLUDE GROUP", "o.a BETWEEN r.a - 5 AND r.a + 3 AND o.a <> r.a",
    "(o.a < r.a OR (o.a IS NOT NULL AND r.a IS NULL) OR o.id = r.id)", "o.a", "o.a DESC"},
   {"ORDER BY a RANGE BETWEEN 10 PRECEDING AND CURRENT ROW EXCLUDE TIES", "(o.a BETWEEN r.a - 10 AND r.a AND o.a <> r.a) OR o.id = r.id",
    "(o.a < r.a OR (o.a IS NOT NULL AND r.a IS NULL) OR o.id = r.id)", "o.a", "o.a DESC"},
};

// The holistic functions and PostgreSQL's words for them over the counts c and the frame's rows.
const std::pair<const char*, const char*> holisticFunctions[] = {
   {"holistic_row_number(ORDER BY {written})", "CASE WHEN c.n > 0 THEN c.p END"},
   {"holistic_rank(ORDER BY {written})", "CASE WHEN c.n > 0 THEN c.lt + 1 END"},
   {"holistic_modified_rank(ORDER BY {written})", "CASE WHEN c.n > 0 THEN c.le END"},
   {"holistic_cume_dist(ORDER BY {written})", "CASE WHEN c.n > 0 THEN c.le::float8 / c.n END"},
   // The share of the other rows of the frame that sort before the current row.
   {"holistic_percent_rank(ORDER BY {written})", "CASE WHEN c.n = 0 THEN NULL WHEN c.n - c.self = 0 THEN 0 ELSE c.lt::float8 / (c.n - c.self) END"},
   // The standard's tiles of the frame; a current row sorting before all of the frame has none.
   {"holistic_ntile(3 ORDER BY {written})",
    "(CASE WHEN c.n = 0 THEN NULL WHEN c.p = 0 THEN 0 WHEN c.p - 1 < (c.n % 3) * (c.n / 3 + 1) THEN (c.p - 1) / (c.n / 3 + 1) + 1 "
    "ELSE c.n % 3 + (c.p - 1 - (c.n % 3) * (c.n / 3 + 1)) / (c.n / 3) + 1 END)::int"},
   {"holistic_first_value(s ORDER BY {written})", "(SELECT o.s {members} ORDER BY {order} LIMIT 1)"},
   {"holistic_last_value(id ORDER BY {written})", "(SELECT o.id {members} ORDER BY {reversed} LIMIT 1)"},
   {"holistic_nth_value(s, 2 ORDER BY {written})", "(SELECT o.s {members} ORDER BY {order} OFFSET 1 LIMIT 1)"},
   {"holistic_nth_value_from_last(d, 2 ORDER BY {written})", "(SELECT o.d {members} ORDER BY {reversed} OFFSET 1 LIMIT 1)"},
   // A position that varies by row: below one, and beyond the frame, it reads no row.
   {"holistic_nth_value(id, id % 4 ORDER BY {written})", "CASE WHEN r.id % 4 >= 1 THEN (SELECT o.id {members} ORDER BY {order} OFFSET r.id % 4 - 1 LIMIT 1) END"},
   {"holistic_nth_value(id, 0 ORDER BY {written})", "NULL::int"},
   {"holistic_lag(s ORDER BY {written})", "CASE WHEN c.p >= 2 THEN (SELECT o.s {members} ORDER BY {order} OFFSET c.p - 2 LIMIT 1) END"},
   {"holistic_lead(a, 2, -1 ORDER BY {written})", "CASE WHEN c.p + 1 < c.n THEN (SELECT o.a {members} ORDER BY {order} OFFSET c.p + 1 LIMIT 1) ELSE -1 END"},
   {"holistic_lag(id, -1 ORDER BY {written})", "CASE WHEN c.p < c.n THEN (SELECT o.id {members} ORDER BY {order} OFFSET c.p LIMIT 1) END"},
   {"holistic_lead(d, 0 ORDER BY {written})", "CASE WHEN c.p >= 1 THEN (SELECT o.d {members} ORDER BY {order} OFFSET c.p - 1 LIMIT 1) END"},
   // Percentiles over the frame's rows whose key is not NULL.
   {"holistic_percentile_disc(0.5 ORDER BY {written})", "(SELECT percentile_disc(0.5) WITHIN GROUP (ORDER BY {own}) {members})"},
   {"holistic_percentile_disc(0 ORDER BY {written})", "(SELECT percentile_disc(0) WITHIN GROUP (ORDER BY {own}) {members})"},
   {"holistic_percentile_cont(0.25 ORDER BY {written})", "(SELECT percentile_cont(0.25) WITHIN GROUP (ORDER BY {own}) {members})"},
   {"holistic_percentile_cont(1 ORDER BY {written})", "(SELECT percentile_cont(1) WITHIN GROUP (ORDER BY {own}) {members})"},
};

// The holistic functions over frames of every kind and with orderings of one and two keys, either direction
// and NULLs first or last.
std::vector<std::pair<std::string, std::string>> holisticQueries(bool allCases) {
   const OwnOrdering byADescending{"a DESC", "(o.a > r.a OR (o.a IS NULL AND r.a IS NOT NULL))", "o.a IS NOT DISTINCT FROM r.a", "o.a DESC", "o.a"};
   const OwnOrdering byGAndD{"g, d DESC",
                             "(o.g < r.g OR (o.g IS NOT NULL AND r.g IS NULL) OR (o.g IS NOT DISTINCT FROM r.g AND (o.d > r.d OR (o.d IS NULL AND r.d IS NOT NULL))))",
                             "(o.g IS NOT DISTINCT FROM r.g AND o.d IS NOT DISTINCT FROM r.d)", "o.g, o.d DESC", "o.g DESC, o.d"};
   // As machine code, whose compilation takes longer, each function over three frames only.
   std::vector<std::pair<std::string, std::string>> queries;
   for (const auto& [function, equivalent] : holisticFunctions) {
      const bool percentile = std::string(function).find("percentile") != std::string::npos;
      for (const HolisticFrame& frame : idFrames)
         for (const OwnOrdering* own : {&byA, &byADescending, &byD, &byGAndD}) {
            // percentile_cont reads a number; both read one key.
            if (percentile && own == &byGAndD) continue;
            if (allCases || (own == &byADescending && (&frame == &idFrames[0] || &frame == &idFrames[4])))
               queries.push_back(holisticPair(frame, *own, function, equivalent));
         }
      for (const HolisticFrame& frame : peerFrames)
         if (allCases || &frame == &peerFrames[1] || &frame == &peerFrames[3]) queries.push_back(holisticPair(frame, byD, function, equivalent));
   }
   return queries;
}

TEST_F(HolisticWindowQueries, FunctionsRankTheFramesRowsByTheirOwnOrdering) { servers->expectAnswersAs(holisticQueries(true)); }

TEST_F(MachineCodeHolisticWindowQueries, FunctionsRankTheFramesRowsByTheirOwnOrdering) { expectAnswersAs(holisticQueries(false)); }

// Over whole partitions, empty inputs and a NULL fraction.
const std::vector<std::pair<std::string, std::string>> wholePartitionQueries = {
   // Over whole partitions the functions rank by their own ordering as the plain ones do by the window's.
   {"SELECT id, holistic_rank(ORDER BY a) OVER (PARTITION BY g) AS v, holistic_cume_dist(ORDER BY a DESC) OVER () AS c FROM w ORDER BY id",
    "SELECT id, rank() OVER (PARTITION BY g ORDER BY a) AS v, cume_dist() OVER (ORDER BY a DESC) AS c FROM w ORDER BY id"},
   {"SELECT id, holistic_percentile_disc(0.5 ORDER BY a) OVER (PARTITION BY g) AS v FROM w ORDER BY id",
    "SELECT id, (SELECT percentile_disc(0.5) WITHIN GROUP (ORDER BY x.a) FROM w x WHERE x.g IS NOT DISTINCT FROM w.g) AS v FROM w ORDER BY id"},
   {"SELECT id, holistic_percentile_cont(0.5 ORDER BY d DESC NULLS LAST) OVER () AS v FROM w ORDER BY id",
    "SELECT id, (SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY x.d DESC) FROM w x) AS v FROM w ORDER BY id"},
   // NULLs first, as the ordered-set aggregates sort them, and a window ordering beside the function's.
   {"SELECT id, holistic_percentile_disc(0.5 ORDER BY a NULLS FIRST) OVER (ORDER BY id ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING) "
    "AS v, holistic_percentile_cont(0.3 ORDER BY d DESC NULLS FIRST) OVER (PARTITION BY g) AS c FROM w ORDER BY id",
    "SELECT id, (SELECT percentile_disc(0.5) WITHIN GROUP (ORDER BY x.a) FROM w x) AS v, (SELECT percentile_cont(0.3) WITHIN GROUP (ORDER BY x.d DESC) "
    "FROM w x WHERE x.g IS NOT DISTINCT FROM w.g) AS c FROM w ORDER BY id"},
   {"SELECT id, modified_rank() OVER (PARTITION BY g ORDER BY a) AS v FROM w ORDER BY id",
    "SELECT id, count(*) OVER (PARTITION BY g ORDER BY a) AS v FROM w ORDER BY id"},
   // A NULL fraction gives a NULL of type boolean without a window.
   {"SELECT id, holistic_percentile_cont(NULL ORDER BY a) OVER () AS v FROM w ORDER BY id", "SELECT id, NULL::boolean AS v FROM w ORDER BY id"},
   {"SELECT id, holistic_rank(ORDER BY a) OVER (ORDER BY id ROWS 1 PRECEDING) AS v FROM e", "SELECT id, 1::bigint AS v FROM e"},
};

TEST_F(SpoolingHolisticWindowQueries, WholePartitionsAnswerAsInMemory) { expectAnswersAs(wholePartitionQueries); }

TEST_F(HolisticWindowQueries, WholePartitionsEmptyInputsAndErrors) {
   const std::vector<std::pair<std::string, std::string>> refusals = {
      {"SELECT holistic_percentile_cont(1.5 ORDER BY a) OVER () FROM w", "22003"},
      {"SELECT holistic_percentile_cont(0.5 ORDER BY s) OVER () FROM w", "42883"},
      {"SELECT holistic_percentile_disc(0.5 ORDER BY a, id) OVER () FROM w", "42883"},
      {"SELECT holistic_percentile_disc(id ORDER BY a) OVER () FROM w", "42883"},
      {"SELECT holistic_ntile(0 ORDER BY a) OVER () FROM w", "22014"},
      {"SELECT holistic_lag(a, 1.5 ORDER BY a) OVER () FROM w", "42804"},
      {"SELECT holistic_nth_value(a, 'x' ORDER BY a) OVER () FROM w", "42804"},
      {"SELECT rank(ORDER BY a) OVER () FROM w", "42601"},
   };
   servers->expectAnswersAs(wholePartitionQueries);
   servers->expectRefusals(refusals);
   // Over a parallel scan below the window.
   servers->expectAnswersAs(
      {{"SELECT k, holistic_rank(ORDER BY v DESC, k) OVER (ORDER BY k ROWS BETWEEN 2 PRECEDING AND 2 FOLLOWING) AS r FROM big ORDER BY k LIMIT 50",
        "SELECT k, 1 + (SELECT count(*) FROM big o WHERE o.k BETWEEN b.k - 2 AND b.k + 2 AND (o.v > b.v OR (o.v = b.v AND o.k < b.k))) AS r FROM big b "
        "ORDER BY k LIMIT 50"}});
}

// Frames of tens of rows that slide with the current row, so that the selector carries its rows and its partial
// order from row to row; x has NULLs, which the percentiles leave out, and ties.
TEST_F(HolisticWindowQueries, SlidingFramesSelectAsPostgres) {
   const std::string numbered = "WITH r AS (SELECT *, row_number() OVER (PARTITION BY p ORDER BY k) AS rn, row_number() OVER (ORDER BY k) AS pos "
                                "FROM slide WHERE k <= 3000) SELECT r.k, ";
   servers->expectAnswersAs({
      {"SELECT k, holistic_percentile_disc(0.5 ORDER BY x) OVER (PARTITION BY p ORDER BY k ROWS BETWEEN 60 PRECEDING AND 60 FOLLOWING) AS v "
       "FROM slide WHERE k <= 3000 ORDER BY k",
       numbered + "(SELECT percentile_disc(0.5) WITHIN GROUP (ORDER BY o.x) FROM r o WHERE o.p = r.p AND o.rn BETWEEN r.rn - 60 AND r.rn + 60) AS v "
                  "FROM r ORDER BY r.k"},
      {"SELECT k, holistic_percentile_cont(0.25 ORDER BY x DESC) OVER (ORDER BY k ROWS BETWEEN 100 PRECEDING AND CURRENT ROW) AS v "
       "FROM slide WHERE k <= 3000 ORDER BY k",
       numbered + "(SELECT percentile_cont(0.25) WITHIN GROUP (ORDER BY o.x DESC) FROM r o WHERE o.pos BETWEEN r.pos - 100 AND r.pos) AS v FROM r ORDER BY r.k"},
      {"SELECT k, holistic_nth_value(k, 30 ORDER BY x) OVER (PARTITION BY p ORDER BY k ROWS BETWEEN 40 PRECEDING AND 40 FOLLOWING) AS v "
       "FROM slide WHERE k <= 3000 ORDER BY k",
       numbered + "(SELECT o.k FROM r o WHERE o.p = r.p AND o.rn BETWEEN r.rn - 40 AND r.rn + 40 ORDER BY o.x, o.k OFFSET 29 LIMIT 1) AS v "
                  "FROM r ORDER BY r.k"},
      {"SELECT k, holistic_nth_value_from_last(k, 5 ORDER BY x) OVER (ORDER BY k ROWS BETWEEN 50 PRECEDING AND 10 PRECEDING) AS v "
       "FROM slide WHERE k <= 3000 ORDER BY k",
       numbered + "(SELECT o.k FROM r o WHERE o.pos BETWEEN r.pos - 50 AND r.pos - 10 ORDER BY o.x DESC NULLS FIRST, o.k DESC OFFSET 4 LIMIT 1) AS v "
                  "FROM r ORDER BY r.k"},
   });
}

// The ordered-set functions over whole partitions, computed once per partition: against the same aggregates over
// PostgreSQL's groups joined back to the rows, with NULL keys (a one-row partition whose key is NULL too), ties,
// several percentiles sharing an ordering beside one of another, descending orderings, a running sum beside them and
// an empty input; over many partitions of a table scanned in parallel and one partition of 100000 rows, which the
// walk takes in several ranges; and mode and the percentiles of grouped rows, which PostgreSQL answers itself.
std::vector<std::pair<std::string, std::string>> wholePartitionOrderedSetQueries() {
   const std::string key = "CASE WHEN g = 3 THEN NULL ELSE a END";
   // The rows of the table joined with the aggregates of their partitions, as PostgreSQL says it.
   auto joined = [](const std::string& table, const std::string& partition, const std::string& columns, const std::string& aggregates,
                    const std::string& order) {
      return "SELECT t.*, " + columns + " FROM (SELECT " + order + " AS o, " + partition + " AS p FROM " + table + ") t LEFT JOIN (SELECT " + partition +
             " AS p, " + aggregates + " FROM " + table + " GROUP BY 1) x ON coalesce(x.p, -1) = coalesce(t.p, -1) ORDER BY t.o";
   };
   auto same = [](const std::string& query) { return std::pair(query, query); };
   const std::string bigKey = "nullif((k / 997) % 11, 4)";
   return {
      {"SELECT id AS o, g AS p, holistic_percentile_disc(0 ORDER BY " + key + ") OVER (PARTITION BY g) AS p0, holistic_percentile_disc(0.5 ORDER BY " +
          key + ") OVER (PARTITION BY g) AS p5, holistic_percentile_disc(1 ORDER BY " + key + ") OVER (PARTITION BY g) AS p10 FROM w ORDER BY id",
       joined("w", "g", "x.p0, x.p5, x.p10",
              "percentile_disc(0) WITHIN GROUP (ORDER BY " + key + ") AS p0, percentile_disc(0.5) WITHIN GROUP (ORDER BY " + key +
                 ") AS p5, percentile_disc(1) WITHIN GROUP (ORDER BY " + key + ") AS p10",
              "id")},
      {"SELECT id AS o, g AS p, holistic_percentile_cont(0.25 ORDER BY d DESC) OVER (PARTITION BY g) AS c1, holistic_percentile_cont(0.75 ORDER BY d "
       "DESC) OVER (PARTITION BY g) AS c3, holistic_percentile_disc(0.5 ORDER BY a DESC) OVER (PARTITION BY g) AS d5, holistic_percentile_cont(0.5 "
       "ORDER BY " + key + ") OVER (PARTITION BY g) AS m FROM w ORDER BY id",
       joined("w", "g", "x.c1, x.c3, x.d5, x.m",
              "percentile_cont(0.25) WITHIN GROUP (ORDER BY d DESC) AS c1, percentile_cont(0.75) WITHIN GROUP (ORDER BY d DESC) AS c3, "
              "percentile_disc(0.5) WITHIN GROUP (ORDER BY a DESC) AS d5, percentile_cont(0.5) WITHIN GROUP (ORDER BY " + key + ") AS m",
              "id")},
      {"SELECT id, sum(a) OVER (PARTITION BY g ORDER BY id) AS s, holistic_percentile_cont(0.5 ORDER BY a) OVER (PARTITION BY g ORDER BY id ROWS "
       "BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING) AS m FROM w ORDER BY id",
       "SELECT w.id, sum(w.a) OVER (PARTITION BY w.g ORDER BY w.id) AS s, x.m FROM w LEFT JOIN (SELECT g, percentile_cont(0.5) WITHIN GROUP "
       "(ORDER BY a) AS m FROM w GROUP BY g) x ON x.g IS NOT DISTINCT FROM w.g ORDER BY w.id"},
      {"SELECT id, holistic_percentile_disc(0.5 ORDER BY a) OVER (PARTITION BY g) AS v, holistic_percentile_cont(0.5 ORDER BY a) OVER () AS c FROM e",
       "SELECT id, NULL::integer AS v, NULL::float8 AS c FROM e"},
      {"SELECT k AS o, k % 997 AS p, holistic_percentile_disc(0.3 ORDER BY " + bigKey + ") OVER (PARTITION BY k % 997) AS d, holistic_percentile_cont(0.9 "
       "ORDER BY " + bigKey + " DESC) OVER (PARTITION BY k % 997) AS c FROM big ORDER BY k",
       joined("big", "k % 997", "x.d, x.c",
              "percentile_disc(0.3) WITHIN GROUP (ORDER BY " + bigKey + ") AS d, percentile_cont(0.9) WITHIN GROUP (ORDER BY " + bigKey + " DESC) AS c", "k")},
      {"SELECT k AS o, p, holistic_percentile_disc(0.5 ORDER BY x) OVER (PARTITION BY p) AS d, holistic_percentile_cont(0.1 ORDER BY x) OVER "
       "(PARTITION BY p) AS c FROM slide ORDER BY k",
       joined("slide", "p", "x.d, x.c", "percentile_disc(0.5) WITHIN GROUP (ORDER BY x) AS d, percentile_cont(0.1) WITHIN GROUP (ORDER BY x) AS c", "k")},
      // The first of the most frequent keys in the ordering, among ties of 100 rows and more too.
      same("SELECT p, percentile_disc(0.5) WITHIN GROUP (ORDER BY x), percentile_cont(0.5) WITHIN GROUP (ORDER BY x DESC), mode() WITHIN GROUP "
           "(ORDER BY x), mode() WITHIN GROUP (ORDER BY x DESC), count(*) FROM slide GROUP BY p ORDER BY p"),
      same("SELECT k % 997 AS p, mode() WITHIN GROUP (ORDER BY (k / 997) % 11), mode() WITHIN GROUP (ORDER BY " + bigKey +
           " DESC), percentile_disc(0.25) WITHIN GROUP (ORDER BY v DESC) FROM big GROUP BY 1 ORDER BY 1"),
      same("SELECT g, mode() WITHIN GROUP (ORDER BY " + key + "), mode() WITHIN GROUP (ORDER BY s DESC), percentile_disc(0.5) WITHIN GROUP (ORDER BY " +
           key + ") FROM w GROUP BY g ORDER BY g"),
      // Ties of two runs (the smaller key wins), a longer run after a shorter one, NULL keys before a value, only
      // NULL keys, four keys (percentile_disc(0.5) the second, percentile_cont(0.5) between the middle two), one key.
      same("SELECT g, mode() WITHIN GROUP (ORDER BY x), percentile_disc(0.5) WITHIN GROUP (ORDER BY x), percentile_cont(0.5) WITHIN GROUP (ORDER BY x), "
           "percentile_disc(0) WITHIN GROUP (ORDER BY x), percentile_disc(1) WITHIN GROUP (ORDER BY x) FROM (VALUES (1, 3), (1, 1), (1, 3), (1, 1), "
           "(2, 1), (2, 2), (2, 2), (2, 3), (2, 3), (2, 3), (3, NULL), (3, NULL), (3, 5), (4, NULL), (5, 4), (5, 2), (5, 1), (5, 3), (6, 8)) t(g, x) "
           "GROUP BY g ORDER BY g"),
   };
}

TEST_F(HolisticWindowQueries, OrderedSetFunctionsOverWholePartitionsAnswerAsGroupedAggregates) {
   servers->expectAnswersAs(wholePartitionOrderedSetQueries());
}

TEST_F(MachineCodeHolisticWindowQueries, OrderedSetFunctionsOverWholePartitionsAnswerAsGroupedAggregates) {
   expectAnswersAs(wholePartitionOrderedSetQueries());
}

TEST_F(WindowQueries, RankingFunctionsCountWithinPartitionsAndPeers) {
   std::vector<std::string> queries;
   for (const char* function : {"row_number()", "rank()", "dense_rank()", "percent_rank()", "cume_dist()", "ntile(3)", "ntile(1)", "ntile(20)"})
      for (const char* window : {"PARTITION BY g ORDER BY a, id", "ORDER BY a", "PARTITION BY g ORDER BY a DESC", "ORDER BY a NULLS FIRST",
                                 "PARTITION BY g ORDER BY id"}) {
         // Ranks of peers agree; row numbers and tiles only over orderings without ties.
         bool ties = std::string(window).find("id") == std::string::npos;
         std::string f = function;
         if (ties && (f == "row_number()" || f.rfind("ntile", 0) == 0)) continue;
         queries.push_back("SELECT id, " + f + " OVER (" + window + ") FROM w");
      }
   queries.push_back("SELECT id, rank() OVER (), dense_rank() OVER (), percent_rank() OVER (), cume_dist() OVER () FROM w");
   queries.push_back("SELECT id, row_number() OVER (ORDER BY id) FROM w ORDER BY id DESC");
   // ntile as the standard spreads 10 rows over 4 buckets: 3, 3, 2, 2.
   queries.push_back("SELECT id, ntile(4) OVER (ORDER BY id) FROM w");
   queries.push_back("SELECT id, rank() OVER (PARTITION BY s ORDER BY id) FROM w");
   expectSameAnswers(queries);
}

TEST_F(WindowQueries, LagAndLeadReachWithinThePartition) {
   expectSameAnswers({
      "SELECT id, lag(a) OVER (ORDER BY id), lead(a) OVER (ORDER BY id) FROM w",
      "SELECT id, lag(s, 2) OVER (PARTITION BY g ORDER BY id), lead(s, 2) OVER (PARTITION BY g ORDER BY id) FROM w",
      "SELECT id, lag(a, 1, -1) OVER (PARTITION BY g ORDER BY id), lead(a, 3, 0) OVER (PARTITION BY g ORDER BY id) FROM w",
      "SELECT id, lag(a, 0) OVER (ORDER BY id), lead(a, -1) OVER (ORDER BY id), lag(a, -2) OVER (ORDER BY id) FROM w",
      "SELECT id, lag(d, 1, 0.25) OVER (ORDER BY id), lead(a, 1, 2.5) OVER (ORDER BY id) FROM w",
      "SELECT id, lag(a, id % 3) OVER (ORDER BY id), lead(id, a) OVER (ORDER BY id) FROM w",
      // Quoted counts as written read as the integers they spell, beside a frame's quoted row counts.
      "SELECT id, lag(a, '2') OVER (ORDER BY id), lead(a, ' 1 ', -1) OVER (ORDER BY id), ntile('3') OVER (ORDER BY id), "
      "nth_value(s, '2') OVER (ORDER BY id), sum(a) OVER (ORDER BY id ROWS BETWEEN '1' PRECEDING AND '2' FOLLOWING) FROM w",
      "SELECT id, lag(a, NULL) OVER (ORDER BY id), lead(a, 2147483647) OVER (ORDER BY id) FROM w",
      "SELECT id, lag(s, 1, 'none') OVER (PARTITION BY g ORDER BY id) FROM w",
      // Offsets at the ends of 32 bits reach past every partition, either way; a NULL offset gives NULL beside a default.
      "SELECT id, lag(a, -2147483647 - 1) OVER (ORDER BY id), lead(a, -2147483647 - 1, 7) OVER (ORDER BY id), "
      "lag(a, 2147483647, 7) OVER (PARTITION BY g ORDER BY id), lead(a, NULL::integer, 5) OVER (ORDER BY id) FROM w",
   });
   // Offsets of the other integer types, which PostgreSQL does not take (42883), reach as far as their values say,
   // also at the ends of 64 bits.
   servers->expectAnswersAs({
      {"SELECT id, lag(a, 2::bigint) OVER (ORDER BY id), lead(s, 1::smallint) OVER (ORDER BY id), lag(a, 1::numeric(3,0), 0) OVER (ORDER BY id) FROM w",
       "SELECT id, lag(a, 2) OVER (ORDER BY id), lead(s, 1) OVER (ORDER BY id), lag(a, 1, 0) OVER (ORDER BY id) FROM w"},
      {"SELECT id, lag(a, 9223372036854775807) OVER (ORDER BY id), lead(a, -9223372036854775807 - 1, 7) OVER (ORDER BY id), "
       "lead(a, 9223372036854775807, 5) OVER (ORDER BY id) FROM w",
       "SELECT id, NULL::integer AS lag, 7 AS lead, 5 AS lead FROM w"},
   });
}

void expectValueFunctionsReadTheFrame(const DifferentialServers& servers) {
   ASSERT_EQ(servers.failure(), "");
   std::vector<std::string> queries;
   for (const char* function : {"first_value(a)", "last_value(s)", "nth_value(a, 2)", "nth_value(s, 3)", "nth_value(d, 1)"})
      for (const char* window :
           {"ORDER BY id", "PARTITION BY g ORDER BY id", "PARTITION BY g ORDER BY id ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING",
            "ORDER BY id ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING", "ORDER BY id ROWS BETWEEN 2 FOLLOWING AND 4 FOLLOWING",
            "ORDER BY id ROWS BETWEEN CURRENT ROW AND UNBOUNDED FOLLOWING EXCLUDE CURRENT ROW",
            "ORDER BY g, id ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING EXCLUDE GROUP",
            "ORDER BY a ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING EXCLUDE TIES"}) {
         std::string w = window;
         if (w.find("EXCLUDE TIES") != std::string::npos || w.find("EXCLUDE GROUP") != std::string::npos) {
            if (std::string(function).find("first") == std::string::npos && std::string(function).find("last") == std::string::npos) continue;
         }
         queries.push_back(std::string("SELECT id, ") + function + " OVER (" + window + ") FROM w");
      }
   queries.push_back("SELECT id, nth_value(a, NULL) OVER (ORDER BY id) FROM w");
   queries.push_back("SELECT id, first_value(a) OVER (ORDER BY a ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING EXCLUDE TIES), "
                     "last_value(a) OVER (ORDER BY a ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING EXCLUDE TIES) FROM w");
   servers.expectSameAnswers(queries);
}

TEST_F(WindowQueries, ValueFunctionsReadTheFrame) { expectValueFunctionsReadTheFrame(*servers); }

TEST_F(MachineCodeWindowQueries, ValueFunctionsReadTheFrame) { expectValueFunctionsReadTheFrame(*servers); }

// The frame of each row from its bounds: ROWS frames that start inside the current row's peer group beside group
// and tie exclusions, inverted and empty frames, offsets at the end of 64 bits, RANGE offsets over ascending and
// descending keys with NULLs first or last. Only the key is shown, so that the order of peers leaves the answers fixed.
void expectFrameBoundsSelectTheRowsOfPostgres(const DifferentialServers& servers) {
   ASSERT_EQ(servers.failure(), "");
   const std::string source = " FROM (VALUES (1), (1), (1), (2), (3), (3), (NULL), (NULL), (5), (8), (9), (9)) t(k)";
   const char* frames[] = {
      "ORDER BY k ROWS BETWEEN CURRENT ROW AND 2 FOLLOWING EXCLUDE GROUP",
      "ORDER BY k ROWS BETWEEN 1 PRECEDING AND 2 FOLLOWING EXCLUDE TIES",
      "ORDER BY k DESC ROWS BETWEEN 2 PRECEDING AND CURRENT ROW EXCLUDE GROUP",
      "ORDER BY k ROWS BETWEEN 3 PRECEDING AND 1 PRECEDING EXCLUDE TIES",
      "PARTITION BY k % 2 ORDER BY k ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING EXCLUDE CURRENT ROW",
      "ORDER BY k ROWS BETWEEN 1 PRECEDING AND 2 PRECEDING",
      "ORDER BY k ROWS BETWEEN 9223372036854775807 PRECEDING AND 9223372036854775807 FOLLOWING EXCLUDE CURRENT ROW",
      "ORDER BY k ROWS BETWEEN 9223372036854775807 FOLLOWING AND UNBOUNDED FOLLOWING",
      "ORDER BY k ROWS BETWEEN UNBOUNDED PRECEDING AND 9223372036854775807 PRECEDING",
      "ORDER BY k RANGE BETWEEN 1 PRECEDING AND 1 FOLLOWING EXCLUDE GROUP",
      "ORDER BY k DESC RANGE BETWEEN 1 PRECEDING AND CURRENT ROW EXCLUDE TIES",
      "ORDER BY k NULLS FIRST RANGE BETWEEN 2 PRECEDING AND 1 PRECEDING",
      "ORDER BY k DESC NULLS LAST RANGE BETWEEN CURRENT ROW AND 2 FOLLOWING",
      "PARTITION BY k % 2 ORDER BY k RANGE BETWEEN 4 PRECEDING AND 2 FOLLOWING EXCLUDE CURRENT ROW",
      "ORDER BY k RANGE BETWEEN 9223372036854775807 PRECEDING AND 9223372036854775807 FOLLOWING",
      "ORDER BY k RANGE BETWEEN 2 FOLLOWING AND 1 FOLLOWING",
      "ORDER BY k RANGE BETWEEN CURRENT ROW AND CURRENT ROW EXCLUDE TIES",
   };
   std::vector<std::string> queries;
   for (const char* frame : frames) {
      const std::string over = std::string(" OVER (") + frame + ")";
      queries.push_back("SELECT k, first_value(k)" + over + ", nth_value(k, 2)" + over + ", nth_value(k, 4)" + over + ", nth_value(k, (k % 3)::int + 1)" +
                        over + source);
   }
   // Over a double precision key; the last value against the last of the frame's values, as PostgreSQL's last_value
   // ends NULL where the frame's last row is an excluded tie (of the current row outside a ROWS frame); the last value
   // ignoring NULLs against PostgreSQL's equivalent, which frame exclusions would refuse.
   queries.push_back("SELECT d, first_value(d) OVER w, last_value(d) OVER w, nth_value(d, 3) OVER w FROM (SELECT k / 2.0::float8 AS d" + source +
                     ") q WINDOW w AS (ORDER BY d RANGE BETWEEN 1.5 PRECEDING AND 0.5 FOLLOWING)");
   // RANGE offsets of numeric keys (of two scales), dates and time stamps by intervals; and the offsets that no key
   // takes: negative, NaN, of another type.
   struct Keyed {
      const char* source;
      const char* window;
   };
   const Keyed keyed[] = {
      {"(VALUES (1.5), (2.25), (2.25), (NULL), (4), (-3.125), (10)) t(x)", "ORDER BY x RANGE BETWEEN 1.5 PRECEDING AND 0.75 FOLLOWING"},
      {"(VALUES (1.5), (2.25), (2.25), (NULL), (4), (-3.125), (10)) t(x)", "ORDER BY x DESC NULLS LAST RANGE BETWEEN 1 PRECEDING AND CURRENT ROW"},
      {"(VALUES (1.5), (2.25), (2.25), (NULL), (4), (-3.125), (10)) t(x)", "ORDER BY x::numeric(10, 1) RANGE BETWEEN 2 PRECEDING AND 2.125 FOLLOWING"},
      {"(VALUES (date '2024-01-31'), ('2024-02-29'), ('2024-03-01'), (NULL), ('2023-12-31'), ('2024-02-29')) t(x)",
       "ORDER BY x RANGE BETWEEN '1 month' PRECEDING AND '1 day' FOLLOWING"},
      {"(VALUES (date '2024-01-31'), ('2024-02-29'), ('2024-03-01'), (NULL), ('2023-12-31'), ('2024-02-29')) t(x)",
       "ORDER BY x DESC RANGE BETWEEN interval '30 days' PRECEDING AND CURRENT ROW"},
      {"(VALUES (timestamp '2024-01-31 10:00'), ('2024-02-01 09:00'), ('2024-02-02 23:00'), (NULL), ('2024-03-02 10:00')) t(x)",
       "ORDER BY x RANGE BETWEEN '36 hours' PRECEDING AND '1 mon 1 day' FOLLOWING"},
      {"(VALUES (1.5::float8), (2.25)) t(x)", "ORDER BY x RANGE BETWEEN 'NaN' PRECEDING AND CURRENT ROW"},
      {"(VALUES (1.5), (2.25)) t(x)", "ORDER BY x RANGE BETWEEN -0.5 PRECEDING AND CURRENT ROW"},
      {"(VALUES (date '2024-01-31')) t(x)", "ORDER BY x RANGE BETWEEN interval '1 month -40 days' PRECEDING AND CURRENT ROW"},
      {"(VALUES (1), (2)) t(x)", "ORDER BY x RANGE BETWEEN 1.5 PRECEDING AND CURRENT ROW"},
      {"(VALUES (date '2024-01-31')) t(x)", "ORDER BY x RANGE BETWEEN 1 PRECEDING AND CURRENT ROW"},
   };
   for (const Keyed& k : keyed)
      queries.push_back(std::string("SELECT x, count(*) OVER w, first_value(x) OVER w, last_value(x) OVER w, nth_value(x, 2) OVER w FROM ") + k.source +
                        " WINDOW w AS (" + k.window + ")");
   std::vector<std::pair<std::string, std::string>> equivalents;
   const std::string value = "CASE WHEN k % 3 = 0 THEN NULL ELSE k END";
   for (const char* frame : frames) {
      const std::string over = std::string(" OVER (") + frame + ")";
      const std::string values = "array_agg(k)" + over;
      equivalents.emplace_back("SELECT k, last_value(k)" + over + " AS v" + source, "SELECT k, (" + values + ")[cardinality(" + values + ")] AS v" + source);
      if (std::string(frame).find("EXCLUDE") != std::string::npos) continue;
      const std::string kept = "array_remove(array_agg(" + value + ")" + over + ", NULL)";
      equivalents.emplace_back("SELECT k, last_value(" + value + ") IGNORE NULLS" + over + " AS v" + source,
                               "SELECT k, (" + kept + ")[cardinality(" + kept + ")] AS v" + source);
   }
   servers.expectSameAnswers(queries);
   servers.expectAnswersAs(equivalents);
}

TEST_F(WindowQueries, FrameBoundsSelectTheRowsOfPostgres) { expectFrameBoundsSelectTheRowsOfPostgres(*servers); }

TEST_F(MachineCodeWindowQueries, FrameBoundsSelectTheRowsOfPostgres) { expectFrameBoundsSelectTheRowsOfPostgres(*servers); }

// 'infinity' and '-infinity' keys of dates and time stamps stay where they are when a RANGE offset moves them, so
// that their frames hold their peers alone; a finite key moved beyond the range's end is refused as PostgreSQL
// refuses it. The infinities are shown by name, as the engine writes them as the range's ends.
void expectRangeOffsetsLeaveInfiniteKeysWhereTheyAre(const DifferentialServers& servers) {
   ASSERT_EQ(servers.failure(), "");
   const std::string stamps = "(VALUES (timestamp '2021-01-01'), ('2021-01-02'), ('2021-01-04'), ('infinity'), ('-infinity'), ('infinity'), (NULL)) t(x)";
   struct Keyed {
      std::string source;
      const char* window;
   };
   const Keyed keyed[] = {
      {stamps, "ORDER BY x RANGE BETWEEN interval '1 day' PRECEDING AND interval '1 day' FOLLOWING"},
      {stamps, "ORDER BY x DESC RANGE BETWEEN interval '1000 years' PRECEDING AND CURRENT ROW"},
      {stamps, "ORDER BY x NULLS FIRST RANGE BETWEEN CURRENT ROW AND interval '1 mon 2 days' FOLLOWING"},
      {"(VALUES (timestamptz '2021-01-01 00:00+00'), ('infinity'), ('2021-01-20 00:00+00'), ('-infinity')) t(x)",
       "ORDER BY x RANGE BETWEEN interval '1 mon' PRECEDING AND interval '1 hour' FOLLOWING"},
      {"(VALUES (date '2021-01-01'), ('infinity'), ('2021-01-03'), ('-infinity'), ('-infinity')) t(x)",
       "ORDER BY x RANGE BETWEEN interval '2 days' PRECEDING AND interval '1 day' FOLLOWING"},
   };
   const std::string shown = "CASE WHEN x = '-infinity' THEN '-infinity' WHEN x = 'infinity' THEN 'infinity' ELSE x::text END";
   std::vector<std::string> queries;
   for (const Keyed& k : keyed)
      queries.push_back("SELECT " + shown + " AS x, count(*) OVER w AS c, count(x) OVER w AS n FROM " + k.source + " WINDOW w AS (" + k.window +
                        ") ORDER BY 1, 2");
   queries.push_back("SELECT count(*) OVER (ORDER BY x RANGE BETWEEN CURRENT ROW AND interval '1000 years' FOLLOWING) "
                     "FROM (VALUES (timestamp '294270-01-01'), ('2021-01-02')) t(x)");
   servers.expectSameAnswers(queries);
}

TEST_F(WindowQueries, RangeOffsetsLeaveInfiniteKeysWhereTheyAre) { expectRangeOffsetsLeaveInfiniteKeysWhereTheyAre(*servers); }

TEST_F(MachineCodeWindowQueries, RangeOffsetsLeaveInfiniteKeysWhereTheyAre) { expectRangeOffsetsLeaveInfiniteKeysWhereTheyAre(*servers); }

// RANGE offsets over every key type that has them, against PostgreSQL's frames: integers of each width with
// offsets of each width, whose bounds beyond the type's ends hold every row on that side or none; numeric keys; double
// precision keys with infinities and NaNs, whose infinite offsets reach the infinities and whose NaNs are peers of
// each other only, and bounds that overflow to an infinity; dates, time stamps, times of day and
// intervals by intervals; each ascending and descending with NULLs first and last. Then the
// offsets no key takes: of another type, negative, NaN, and keys without offsets.
void expectRangeOffsetsOfEveryKeyTypeFrameAsPostgres(const DifferentialServers& servers) {
   ASSERT_EQ(servers.failure(), "");
   struct Keyed {
      const char* source;
      std::vector<const char*> windows;
   };
   const Keyed keyed[] = {
      {"(VALUES (1), (2), (2), (NULL), (5), (-3), (10), (2147483647), (-2147483648)) t(x)",
       {"ORDER BY x RANGE BETWEEN 2 PRECEDING AND 1 FOLLOWING", "ORDER BY x DESC NULLS LAST RANGE BETWEEN 2147483647 PRECEDING AND 1 PRECEDING",
        "ORDER BY x NULLS FIRST RANGE BETWEEN 3::bigint PRECEDING AND 9223372036854775807 FOLLOWING",
        "ORDER BY x RANGE BETWEEN 1::smallint FOLLOWING AND 2147483647 FOLLOWING",
        "ORDER BY x RANGE BETWEEN 9223372036854775807 FOLLOWING AND UNBOUNDED FOLLOWING"}},
      {"(VALUES (1::smallint), (2), (NULL), (32767), (-32768), (-3)) t(x)",
       {"ORDER BY x RANGE BETWEEN 1 PRECEDING AND 40000 FOLLOWING", "ORDER BY x DESC RANGE BETWEEN 32767::smallint PRECEDING AND 2::smallint FOLLOWING",
        "ORDER BY x NULLS FIRST RANGE BETWEEN 9223372036854775807 PRECEDING AND CURRENT ROW"}},
      {"(VALUES (1::bigint), (9223372036854775807), (-9223372036854775808), (NULL), (9223372036854775806), (-5), (-9223372036854775807)) t(x)",
       {"ORDER BY x RANGE BETWEEN 1 PRECEDING AND 1 FOLLOWING", "ORDER BY x DESC RANGE BETWEEN 9223372036854775807 PRECEDING AND 2 FOLLOWING",
        "ORDER BY x NULLS FIRST RANGE BETWEEN 3 FOLLOWING AND 9223372036854775807 FOLLOWING",
        "ORDER BY x RANGE BETWEEN UNBOUNDED PRECEDING AND 2 PRECEDING", "ORDER BY x NULLS FIRST RANGE BETWEEN UNBOUNDED PRECEDING AND 2 PRECEDING",
        "ORDER BY x DESC RANGE BETWEEN 5 FOLLOWING AND UNBOUNDED FOLLOWING", "ORDER BY x DESC NULLS LAST RANGE BETWEEN 1 FOLLOWING AND 3 FOLLOWING"}},
      {"(VALUES (1.5), (2.25), (2.25), (NULL), (-3), (99999999.99)) t(x)",
       {"ORDER BY x RANGE BETWEEN 1 PRECEDING AND 0.75 FOLLOWING", "ORDER BY x DESC NULLS LAST RANGE BETWEEN 2 PRECEDING AND 1.25 FOLLOWING",
        "ORDER BY x NULLS FIRST RANGE BETWEEN CURRENT ROW AND 100000000 FOLLOWING"}},
      // Numeric keys at the ends of their precision, with offsets finer than their scale or wider than any two keys
      // lie apart.
      {"(VALUES (999999999999999999::numeric(18,0)), (999999999999999998::numeric(18,0)), (-999999999999999999::numeric(18,0)), (NULL), (0)) t(x)",
       {"ORDER BY x RANGE BETWEEN 0.5 PRECEDING AND 1.5 FOLLOWING", "ORDER BY x DESC RANGE BETWEEN 999999999999999999 PRECEDING AND 0.999 PRECEDING",
        "ORDER BY x NULLS FIRST RANGE BETWEEN 999999999999999999 FOLLOWING AND 999999999999999999 FOLLOWING",
        "ORDER BY x RANGE BETWEEN 0.5 FOLLOWING AND 1.5 FOLLOWING"}},
      {"(VALUES (9.99999999999999999::numeric(18,17)), (-9.99999999999999998::numeric(18,17)), (0.00000000000000001::numeric(18,17)), (NULL)) t(x)",
       {"ORDER BY x RANGE BETWEEN 99 PRECEDING AND 10 FOLLOWING", "ORDER BY x DESC NULLS LAST RANGE BETWEEN 1000 FOLLOWING AND UNBOUNDED FOLLOWING",
        "ORDER BY x RANGE BETWEEN 9.99999999999999998 PRECEDING AND 99999999 PRECEDING"}},
      {"(VALUES (123456789012.5::numeric(18,6)), (123456789012.500001::numeric(18,6)), (-123456789012.5::numeric(18,6))) t(x)",
       {"ORDER BY x RANGE BETWEEN 0.0000001 PRECEDING AND 0.0000019 FOLLOWING", "ORDER BY x DESC RANGE BETWEEN 0.0000011 PRECEDING AND CURRENT ROW"}},
      {"(VALUES (1.5::float8), (2.25), ('Infinity'), ('-Infinity'), ('NaN'), ('NaN'), (NULL), (1e308), (-1e308), (-3)) t(x)",
       {"ORDER BY x RANGE BETWEEN 1 PRECEDING AND 0.75 FOLLOWING", "ORDER BY x RANGE BETWEEN 1e308 PRECEDING AND 1e308 FOLLOWING",
        "ORDER BY x RANGE BETWEEN 'Infinity' PRECEDING AND 'Infinity' FOLLOWING",
        "ORDER BY x DESC NULLS LAST RANGE BETWEEN 'Infinity' PRECEDING AND 'Infinity' PRECEDING",
        "ORDER BY x NULLS FIRST RANGE BETWEEN 'Infinity' FOLLOWING AND 'Infinity' FOLLOWING", "ORDER BY x DESC RANGE BETWEEN 1.5::real PRECEDING AND 2 FOLLOWING",
        "ORDER BY x DESC RANGE BETWEEN 1e308 FOLLOWING AND 1.7e308 FOLLOWING"}},
      {"(VALUES (1.5::float8), (2.25), ('Infinity'), ('NaN'), (NULL), (-3)) t(x)",
       {"ORDER BY x::real RANGE BETWEEN 1 PRECEDING AND 0.75 FOLLOWING", "ORDER BY x::real DESC RANGE BETWEEN 'Infinity' PRECEDING AND 1.5::float8 FOLLOWING"}},
      {"(VALUES (date '2024-01-31'), ('2024-02-29'), ('2024-03-01'), (NULL), ('2023-01-31')) t(x)",
       {"ORDER BY x RANGE BETWEEN '1 month' PRECEDING AND CURRENT ROW", "ORDER BY x DESC NULLS LAST RANGE BETWEEN '1 year' PRECEDING AND '1 day' FOLLOWING"}},
      {"(VALUES (timestamp '2024-01-31 10:00'), ('2024-02-01 09:00'), ('2024-02-01 10:00'), (NULL), ('2024-02-29 10:00')) t(x)",
       {"ORDER BY x RANGE BETWEEN '1 day' PRECEDING AND '1 mon' FOLLOWING", "ORDER BY x DESC RANGE BETWEEN '23 hours' PRECEDING AND '1 mon' FOLLOWING"}},
      {"(VALUES (timestamptz '2024-01-31 10:00+00'), ('2024-02-01 09:00+00'), ('2024-03-31 01:30+00'), (NULL), ('2024-02-29 10:00+00')) t(x)",
       {"ORDER BY x RANGE BETWEEN '1 day' PRECEDING AND '1 mon' FOLLOWING", "ORDER BY x DESC NULLS LAST RANGE BETWEEN '2 mons' PRECEDING AND CURRENT ROW"}},
      {"(VALUES (time '00:00'), ('12:00'), ('23:59:59'), ('11:30'), (NULL), ('12:00')) t(x)",
       {"ORDER BY x RANGE BETWEEN '1 hour' PRECEDING AND '30 minutes' FOLLOWING", "ORDER BY x DESC RANGE BETWEEN '25 hours' PRECEDING AND CURRENT ROW",
        "ORDER BY x RANGE BETWEEN '1 day' PRECEDING AND '1 mon 1 day' FOLLOWING", "ORDER BY x NULLS FIRST RANGE BETWEEN '-1 day 1 hour' PRECEDING AND CURRENT ROW"}},
      {"(VALUES (interval '1 day'), ('2 days'), ('10 days'), ('-1 day'), ('30 days'), (NULL), ('1 day')) t(x)",
       {"ORDER BY x RANGE BETWEEN '1 day' PRECEDING AND '2 days' FOLLOWING", "ORDER BY x DESC NULLS LAST RANGE BETWEEN '20 days' PRECEDING AND CURRENT ROW"}},
      {"(VALUES (interval '1 hour'), ('90 minutes'), ('-2 hours'), (NULL), ('1 hour')) t(x)",
       {"ORDER BY x NULLS FIRST RANGE BETWEEN '30 minutes' PRECEDING AND '30 minutes' FOLLOWING"}},
   };
   std::vector<std::string> queries;
   for (const Keyed& k : keyed)
      for (const char* window : k.windows)
         queries.push_back(std::string("SELECT x, count(*) OVER w, first_value(x) OVER w, last_value(x) OVER w FROM ") + k.source + " WINDOW w AS (" +
                           window + ")");
   // Beside functions of the key's own ordering, and ordered by it after the window.
   queries.push_back("SELECT x, count(*) OVER (ORDER BY x RANGE BETWEEN '1 hour' PRECEDING AND '1 hour' FOLLOWING), rank() OVER (ORDER BY x), "
                     "min(x) OVER (ORDER BY x DESC RANGE BETWEEN CURRENT ROW AND '12 hours' FOLLOWING) FROM (VALUES (time '00:30'), ('23:30'), ('01:00'), "
                     "(NULL), ('12:00')) t(x) ORDER BY x");
   queries.push_back("SELECT x, max(x) OVER (ORDER BY x RANGE BETWEEN 2 FOLLOWING AND 9223372036854775807 FOLLOWING), dense_rank() OVER (ORDER BY x DESC) "
                     "FROM (VALUES (9223372036854775807), (9223372036854775805), (9223372036854775804), (NULL)) t(x) ORDER BY x");
   const Keyed refused[] = {
      {"(VALUES (1), (2)) t(x)", {"1.5::float8 PRECEDING", "'1 day' PRECEDING", "interval '1 day' FOLLOWING", "-1 PRECEDING"}},
      {"(VALUES (1.5), (2.5)) t(x)", {"1.5::float8 PRECEDING", "-1 FOLLOWING", "interval '1 day' FOLLOWING"}},
      {"(VALUES (1.5::float8), (2.5)) t(x)", {"'-Infinity' FOLLOWING", "'NaN' PRECEDING", "interval '1 day' PRECEDING", "-0.5 FOLLOWING"}},
      {"(VALUES (date '2024-01-31')) t(x)", {"1 PRECEDING", "'-1 day' PRECEDING", "time '01:00' PRECEDING"}},
      {"(VALUES (timestamp '294276-12-31 00:00'), ('2024-01-31')) t(x)", {"BETWEEN CURRENT ROW AND '1 day' FOLLOWING"}},
      {"(VALUES (time '10:00')) t(x)", {"1 PRECEDING", "'1 day -1 hour' PRECEDING", "'-1 hour' FOLLOWING"}},
      {"(VALUES (interval '1 day')) t(x)", {"1 PRECEDING", "'-1 day' FOLLOWING"}},
      {"(VALUES ('a'), ('b')) t(x)", {"1 PRECEDING", "'a' FOLLOWING"}},
      {"(VALUES (true), (false)) t(x)", {"1 PRECEDING"}},
   };
   for (const Keyed& k : refused)
      for (const char* bound : k.windows)
         queries.push_back(std::string("SELECT x, count(*) OVER (ORDER BY x RANGE ") + bound + ") FROM " + k.source);
   // Intervals answer in PostgreSQL's words.
   servers.runOnBoth("SET IntervalStyle TO postgres");
   servers.expectSameAnswers(queries);
   servers.runOnBoth("RESET IntervalStyle");
}

TEST_F(WindowQueries, RangeOffsetsOfEveryKeyTypeFrameAsPostgres) { expectRangeOffsetsOfEveryKeyTypeFrameAsPostgres(*servers); }

TEST_F(MachineCodeWindowQueries, RangeOffsetsOfEveryKeyTypeFrameAsPostgres) { expectRangeOffsetsOfEveryKeyTypeFrameAsPostgres(*servers); }

// Frames that would end before they start are refused as PostgreSQL refuses them, in its words: a start bound
// written alone ends the frame at the current row, one written with an end has the current row or a preceding row
// after it.
void expectMisorderedFramesAreRefusedInPostgresWords(const DifferentialServers& servers) {
   ASSERT_EQ(servers.failure(), "");
   const std::pair<const char*, const char*> frames[] = {
      {"ROWS 1 FOLLOWING", "frame starting from following row cannot end with current row"},
      {"RANGE 1 FOLLOWING", "frame starting from following row cannot end with current row"},
      {"RANGE BETWEEN 1 FOLLOWING AND CURRENT ROW", "frame starting from following row cannot have preceding rows"},
      {"ROWS BETWEEN 2 FOLLOWING AND CURRENT ROW", "frame starting from following row cannot have preceding rows"},
      {"ROWS BETWEEN 1 FOLLOWING AND 1 PRECEDING", "frame starting from following row cannot have preceding rows"},
      {"RANGE BETWEEN 1 FOLLOWING AND UNBOUNDED PRECEDING", "frame end cannot be UNBOUNDED PRECEDING"},
      {"ROWS BETWEEN CURRENT ROW AND 1 PRECEDING", "frame starting from current row cannot have preceding rows"},
      {"ROWS UNBOUNDED FOLLOWING", "frame start cannot be UNBOUNDED FOLLOWING"},
   };
   std::vector<std::string> queries;
   for (const auto& [frame, message] : frames) queries.push_back(std::string("SELECT id, count(*) OVER (ORDER BY id ") + frame + ") FROM w");
   servers.expectSameAnswers(queries);
   for (size_t i = 0; i < queries.size(); ++i) {
      norda::tpch::Outcome outcome = servers.runOnNordad(queries[i]);
      ASSERT_TRUE(outcome.error) << queries[i];
      EXPECT_EQ(outcome.error->message, frames[i].second) << queries[i];
   }
}

TEST_F(WindowQueries, MisorderedFramesAreRefusedInPostgresWords) { expectMisorderedFramesAreRefusedInPostgresWords(*servers); }

TEST_F(MachineCodeWindowQueries, MisorderedFramesAreRefusedInPostgresWords) { expectMisorderedFramesAreRefusedInPostgresWords(*servers); }

void expectNthValuePositionsMayVaryByRow(const DifferentialServers& servers) {
   ASSERT_EQ(servers.failure(), "");
   std::vector<std::string> queries;
   for (const char* function : {"nth_value(a, id % 3 + 1)", "nth_value(s, g)", "nth_value(d, a % 4 + 1)", "nth_value(id, 2147483647 - id)",
                                "nth_value(a, CASE WHEN id > 100 THEN 1 END)", "nth_value(s, (id % 2 + 1)::smallint)"})
      for (const char* window :
           {"ORDER BY id", "PARTITION BY g ORDER BY id ROWS BETWEEN 1 PRECEDING AND 2 FOLLOWING", "ORDER BY id ROWS BETWEEN 2 FOLLOWING AND 4 FOLLOWING",
            "ORDER BY id ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING EXCLUDE CURRENT ROW",
            "ORDER BY a, id RANGE BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING EXCLUDE GROUP", "ORDER BY id RANGE BETWEEN 3 PRECEDING AND 1 FOLLOWING",
            "PARTITION BY g ORDER BY id RANGE BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING"})
         queries.push_back(std::string("SELECT id, ") + function + " OVER (" + window + ") FROM w");
   queries.insert(queries.end(), {
      "SELECT k, nth_value(v, k % 5 + 1) OVER (PARTITION BY v ORDER BY k ROWS BETWEEN 3 PRECEDING AND 3 FOLLOWING) FROM big",
      // A position below one fails when a row reads it, as a constant one fails at once.
      "SELECT id, nth_value(a, id - 5) OVER (ORDER BY id) FROM w",
      "SELECT id, nth_value(a, a) OVER (ORDER BY id) FROM w WHERE a IS NULL OR a > 0",
      "SELECT id, nth_value(a, id - 1) OVER (ORDER BY id) FROM w",
      "SELECT id, nth_value(a, s) OVER (ORDER BY id) FROM w",
   });
   servers.expectSameAnswers(queries);
}

TEST_F(WindowQueries, NthValuePositionsMayVaryByRow) { expectNthValuePositionsMayVaryByRow(*servers); }

TEST_F(MachineCodeWindowQueries, NthValuePositionsMayVaryByRow) { expectNthValuePositionsMayVaryByRow(*servers); }

// PostgreSQL has no IGNORE NULLS: its equivalent keeps the frame's non-NULL values in order and takes the last.
void expectLastValueIgnoringNullsTakesTheFramesLastValue(const DifferentialServers& servers) {
   ASSERT_EQ(servers.failure(), "");
   std::vector<std::pair<std::string, std::string>> queries;
   const std::string sources[] = {"w", "(VALUES (1, 1, 1), (2, 1, NULL), (3, 1, NULL), (4, 1, 4), (5, 2, NULL), (6, 2, 6), (7, 3, NULL)) t(id, g, a)"};
   for (const std::string& source : sources)
      for (const char* value : {"a", "id * 0 + a", "CASE WHEN id % 3 = 0 THEN NULL ELSE id END"})
         for (const char* window :
              {"ORDER BY id", "PARTITION BY g ORDER BY id", "ORDER BY id ROWS BETWEEN 1 PRECEDING AND CURRENT ROW",
               "PARTITION BY g ORDER BY id ROWS BETWEEN 2 PRECEDING AND 1 PRECEDING", "ORDER BY id ROWS BETWEEN 1 FOLLOWING AND 3 FOLLOWING",
               "ORDER BY id ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING", "ORDER BY a, id ROWS BETWEEN CURRENT ROW AND UNBOUNDED FOLLOWING",
               "ORDER BY id RANGE BETWEEN 2 PRECEDING AND 1 FOLLOWING", "ORDER BY id DESC RANGE BETWEEN 1 PRECEDING AND 2 FOLLOWING",
               "PARTITION BY g ORDER BY id RANGE BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING", "ORDER BY id DESC"}) {
            const std::string v = value, over = std::string(" OVER (") + window + ")";
            const std::string kept = "array_remove(array_agg(" + v + ")" + over + ", NULL)";
            queries.emplace_back("SELECT id, last_value(" + v + ") IGNORE NULLS" + over + " AS v FROM " + source,
                                 "SELECT id, (" + kept + ")[cardinality(" + kept + ")] AS v FROM " + source);
         }
   queries.emplace_back("SELECT id, last_value(s) IGNORE NULLS OVER (PARTITION BY g ORDER BY id ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING) AS v FROM w",
                        "SELECT id, (array_remove(array_agg(s) OVER (PARTITION BY g ORDER BY id ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING), NULL))"
                        "[cardinality(array_remove(array_agg(s) OVER (PARTITION BY g ORDER BY id ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING), NULL))] AS v FROM w");
   queries.emplace_back("SELECT id, last_value(a) RESPECT NULLS OVER (ORDER BY id) AS v FROM w", "SELECT id, last_value(a) OVER (ORDER BY id) AS v FROM w");
   const std::string bigOver = " OVER (PARTITION BY v ORDER BY k ROWS BETWEEN 2 PRECEDING AND CURRENT ROW)";
   const std::string bigKept = "array_remove(array_agg(CASE WHEN k % 4 = 0 THEN k END)" + bigOver + ", NULL)";
   queries.emplace_back("SELECT k, last_value(CASE WHEN k % 4 = 0 THEN k END) IGNORE NULLS" + bigOver + " AS l FROM big",
                        "SELECT k, (" + bigKept + ")[cardinality(" + bigKept + ")] AS l FROM big");
   servers.expectAnswersAs(queries);
   // Frame exclusions and the other functions keep refusing IGNORE NULLS.
   servers.expectRefusals({
      {"SELECT id, last_value(a) IGNORE NULLS OVER (ORDER BY id ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW EXCLUDE CURRENT ROW) FROM w", "0A000"},
      {"SELECT id, last_value(a) IGNORE NULLS OVER (ORDER BY a RANGE BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW EXCLUDE TIES) FROM w", "0A000"},
      {"SELECT id, first_value(a) IGNORE NULLS OVER (ORDER BY id) FROM w", "0A000"},
      {"SELECT id, lag(a) IGNORE NULLS OVER (ORDER BY id) FROM w", "0A000"},
      {"SELECT id, nth_value(a, 2) IGNORE NULLS OVER (ORDER BY id) FROM w", "0A000"},
      {"SELECT id, sum(a) IGNORE NULLS OVER (ORDER BY id) FROM w", "0A000"},
   });
}

TEST_F(WindowQueries, LastValueIgnoringNullsTakesTheFramesLastValue) { expectLastValueIgnoringNullsTakesTheFramesLastValue(*servers); }

TEST_F(MachineCodeWindowQueries, LastValueIgnoringNullsTakesTheFramesLastValue) { expectLastValueIgnoringNullsTakesTheFramesLastValue(*servers); }

// Every aggregate over running, sliding, inverted and whole frames, with exclusions and RANGE offsets; frames that
// keep their start continue the previous row's record.
void expectAggregatesFoldTheirFrames(const DifferentialServers& servers) {
   ASSERT_EQ(servers.failure(), "");
   std::vector<std::string> queries;
   for (const char* aggregate : {"sum(a)", "count(*)", "count(a)", "avg(a)", "min(s)", "max(a)", "sum(d)", "avg(d)", "bool_and(a > 5)",
                                 "var_pop(d)"})
      for (const char* window : {"", "PARTITION BY g", "ORDER BY a", "PARTITION BY g ORDER BY a", "PARTITION BY g ORDER BY id",
                                 "ORDER BY id ROWS BETWEEN 1 PRECEDING AND CURRENT ROW", "ORDER BY id ROWS 2 PRECEDING",
                                 "ORDER BY id ROWS BETWEEN CURRENT ROW AND 2 FOLLOWING", "ORDER BY id ROWS BETWEEN 3 PRECEDING AND 1 PRECEDING",
                                 "ORDER BY id ROWS BETWEEN 1 FOLLOWING AND 3 FOLLOWING", "ORDER BY id ROWS BETWEEN 3 FOLLOWING AND 1 FOLLOWING",
                                 "ORDER BY a RANGE BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW", "ORDER BY a RANGE BETWEEN CURRENT ROW AND UNBOUNDED FOLLOWING",
                                 "PARTITION BY g ORDER BY a ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING EXCLUDE CURRENT ROW",
                                 "ORDER BY a ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING EXCLUDE GROUP",
                                 "ORDER BY a RANGE BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW EXCLUDE TIES",
                                 "ORDER BY id ROWS BETWEEN 9223372036854775807 PRECEDING AND 9223372036854775807 FOLLOWING",
                                 // RANGE offsets lie at key values; NULL keys are peers only of each other.
                                 "ORDER BY a RANGE BETWEEN 5 PRECEDING AND 5 FOLLOWING", "ORDER BY a DESC RANGE BETWEEN 10 PRECEDING AND CURRENT ROW",
                                 "ORDER BY d RANGE BETWEEN 1.5 PRECEDING AND 0.5 FOLLOWING", "ORDER BY a NULLS FIRST RANGE BETWEEN 3 FOLLOWING AND 30 FOLLOWING",
                                 "PARTITION BY g ORDER BY a RANGE BETWEEN CURRENT ROW AND 15 FOLLOWING EXCLUDE TIES",
                                 "ORDER BY a::bigint RANGE BETWEEN UNBOUNDED PRECEDING AND 9223372036854775806 PRECEDING",
                                 "ORDER BY d DESC RANGE 2 PRECEDING"}) {
         queries.push_back(std::string("SELECT id, ") + aggregate + " OVER (" + window + ") FROM w");
      }
   queries.push_back("SELECT g, x, sum(x) OVER (PARTITION BY g ORDER BY x ROWS BETWEEN 1 PRECEDING AND CURRENT ROW) "
                     "FROM (VALUES (1,1),(1,2),(1,3),(2,10),(2,20)) t(g,x) ORDER BY g, x");
   queries.push_back("SELECT k, sum(v) OVER (ORDER BY k ROWS BETWEEN 2 PRECEDING AND 2 FOLLOWING), count(*) OVER (PARTITION BY v) FROM big "
                     "ORDER BY k LIMIT 20");
   queries.push_back("SELECT v, sum(k) OVER (PARTITION BY v ORDER BY k), max(k) OVER (PARTITION BY v) FROM big ORDER BY 2 DESC LIMIT 10");
   servers.expectSameAnswers(queries);
}

TEST_F(WindowQueries, AggregatesFoldTheirFrames) { expectAggregatesFoldTheirFrames(*servers); }

TEST_F(MachineCodeWindowQueries, AggregatesFoldTheirFrames) { expectAggregatesFoldTheirFrames(*servers); }

// Aggregates whose records cannot be merged (the arrays they collect) fold every range of the frame in row order into
// one record: after the first range the current row (ties excluded) and the rest; without an exclusion a running
// frame continues the previous row's record. Beside them aggregates whose records merge over the same frames, each
// function before the last storing its results with the rows.
void expectUnmergedAggregatesKeepTheRowsOrder(const DifferentialServers& servers) {
   ASSERT_EQ(servers.failure(), "");
   struct Frame {
      const char* window;
      // Whether the ordering leaves no ties, so that the collected arrays are compared as they come; peers by a are
      // collected in an order the window leaves open, so otherwise they are compared sorted.
      bool total;
   };
   const Frame frames[] = {
      {"ORDER BY a, id ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW", true},
      {"ORDER BY a, id ROWS BETWEEN 2 PRECEDING AND 1 FOLLOWING EXCLUDE CURRENT ROW", true},
      {"PARTITION BY g ORDER BY id ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING EXCLUDE CURRENT ROW", true},
      {"ORDER BY a RANGE BETWEEN 10 PRECEDING AND 10 FOLLOWING EXCLUDE GROUP", false},
      {"ORDER BY a RANGE BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW EXCLUDE TIES", false},
      {"PARTITION BY g ORDER BY a RANGE BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING EXCLUDE TIES", false},
      {"ORDER BY a RANGE BETWEEN 5 FOLLOWING AND 1 FOLLOWING EXCLUDE TIES", false},
   };
   std::vector<std::string> queries;
   for (const Frame& frame : frames) {
      const std::string over = std::string(" OVER (") + frame.window + ")";
      auto shown = [&](const std::string& array) { return frame.total ? array : "(SELECT array_agg(e ORDER BY e) FROM unnest(" + array + ") e)"; };
      queries.push_back("SELECT id, " + shown("l") + ", " + shown("t") + ", c, n, r FROM (SELECT id, array_agg(id)" + over + " AS l, array_agg(s)" + over +
                        " AS t, count(s)" + over + " AS c, sum(d)" + over + " AS n, row_number() OVER (ORDER BY id) AS r FROM w) q ORDER BY id");
   }
   servers.expectSameAnswers(queries);
}

TEST_F(WindowQueries, UnmergedAggregatesKeepTheRowsOrder) { expectUnmergedAggregatesKeepTheRowsOrder(*servers); }

TEST_F(MachineCodeWindowQueries, UnmergedAggregatesKeepTheRowsOrder) { expectUnmergedAggregatesKeepTheRowsOrder(*servers); }

// Sliding frames of many sizes over slide, through every tree level: each aggregate's result on a sample of rows
// and, where the results sum exactly, digested over all rows. PostgreSQL refolds the frames of min, max and double
// sums for every row, so those (large false) take the frames of a few hundred rows over a third of slide (still
// three tree levels in partition 1 and its end beside partition 2), the others (large true) larger frames too.
std::vector<std::string> slidingQueries(bool large) {
   const std::string source = large ? "slide" : "(SELECT * FROM slide WHERE k <= 30000 OR k > 100000) s";
   const std::vector<const char*> everyFrame = {
      "ORDER BY k ROWS BETWEEN 31 PRECEDING AND CURRENT ROW",
      "ORDER BY k ROWS BETWEEN 400 PRECEDING AND 1 PRECEDING",
      "ORDER BY k ROWS BETWEEN 60 PRECEDING AND 40 FOLLOWING EXCLUDE CURRENT ROW",
      "ORDER BY g RANGE BETWEEN 50 PRECEDING AND 20 FOLLOWING EXCLUDE TIES",
      "ORDER BY g DESC RANGE BETWEEN 40 PRECEDING AND 1 PRECEDING EXCLUDE GROUP",
   };
   // Only for the aggregates that PostgreSQL slides without refolding.
   const std::vector<const char*> largeFrames = {
      "ORDER BY k ROWS BETWEEN 32 PRECEDING AND CURRENT ROW",
      "ORDER BY k ROWS BETWEEN 1024 PRECEDING AND 1 PRECEDING",
      "ORDER BY k ROWS BETWEEN 1023 PRECEDING AND 1 FOLLOWING",
      "ORDER BY k ROWS BETWEEN 33000 PRECEDING AND 999 FOLLOWING",
      "ORDER BY k ROWS BETWEEN 300 FOLLOWING AND 2000 FOLLOWING",
      "ORDER BY k DESC ROWS BETWEEN 4000 PRECEDING AND 2000 FOLLOWING",
      // NULL keys are the peers of each other only.
      "ORDER BY x RANGE BETWEEN 5 PRECEDING AND 5 FOLLOWING",
      "ORDER BY x NULLS FIRST RANGE BETWEEN 2 FOLLOWING AND 300 FOLLOWING",
   };
   struct Case {
      const char* aggregate;
      bool large;
      // What digests the results of all rows; empty where the results do not sum exactly (averages are rounded).
      const char* digest;
   };
   // PostgreSQL sums bigints as numerics.
   const char* integral = "count(w), sum(w::numeric), min(w), max(w)";
   const char* summable = "count(w), sum(w), min(w), max(w)";
   const std::vector<Case> cases = {
      {"sum(x)", true, integral},   {"count(*)", true, integral},  {"avg(n)", true, ""},
      {"count(x)", false, integral}, {"avg(x)", false, ""},   {"sum(n)", false, summable},
      {"min(x)", false, integral},  {"max(n)", false, ""},         {"sum(d)", false, summable},
      {"max(d)", false, ""},        {"avg(d)", false, ""},         {"min(s)", false, "count(w), min(w), max(w)"},
      {"max(s)", false, ""},        {"bool_and(x > -450)", false, "count(w), bool_and(w), bool_or(w)"},
      {"bool_or(x > 450)", false, ""},
   };
   std::vector<std::string> queries;
   for (const Case& c : cases)
      for (const auto* frames : {&everyFrame, &largeFrames}) {
         if (c.large != large || (frames == &largeFrames && !large)) continue;
         for (const char* frame : *frames) {
            const std::string window = std::string("SELECT k, ") + c.aggregate + " OVER (PARTITION BY p " + frame + ") AS w FROM " + source;
            queries.push_back("SELECT k, w FROM (" + window + ") q WHERE k % 97 = 0 OR k BETWEEN 100070 AND 100090 ORDER BY k");
            if (*c.digest) queries.push_back(std::string("SELECT ") + c.digest + " FROM (" + window + ") q");
         }
      }
   return queries;
}

TEST_F(WindowQueries, SlidingFramesOfEverySizeFoldAsPostgres) {
   std::vector<std::string> queries = slidingQueries(true);
   // Tree nodes of 32 rows and more overflow a bigint sum that no frame of two rows does (PostgreSQL sums to a
   // numeric, nordad to a bigint: as text they agree).
   queries.push_back("SELECT k, (sum(v) OVER (ORDER BY k ROWS BETWEEN 1 PRECEDING AND CURRENT ROW))::text FROM "
                     "(SELECT k, k::bigint * 40000000000000000 AS v FROM slide WHERE k <= 100) q ORDER BY k");
   // The same where the tree's leaves are folded on several workers.
   queries.push_back("SELECT k, (sum(v) OVER (ORDER BY k ROWS BETWEEN 1 PRECEDING AND CURRENT ROW))::text FROM "
                     "(SELECT k, k::bigint * 150000000000000 AS v FROM slide WHERE k <= 30000) q ORDER BY k");
   expectSameAnswers(queries);
   // PostgreSQL refolds every frame with an exclusion, so large ones are checked against the frame without it less
   // what it excludes.
   const std::string sample = " FROM slide) q WHERE k % 97 = 0 OR k BETWEEN 100070 AND 100090 ORDER BY k";
   servers->expectAnswersAs({
      {"SELECT k, w FROM (SELECT k, sum(x) OVER (PARTITION BY p ORDER BY k ROWS BETWEEN 4000 PRECEDING AND 2000 FOLLOWING EXCLUDE CURRENT ROW) AS w" +
          sample,
       "SELECT k, w FROM (SELECT k, sum(x) OVER (PARTITION BY p ORDER BY k ROWS BETWEEN 4000 PRECEDING AND 2000 FOLLOWING) - coalesce(x, 0) AS w" +
          sample},
      {"SELECT k, w FROM (SELECT k, count(*) OVER (PARTITION BY p ORDER BY g RANGE BETWEEN 400 PRECEDING AND 400 FOLLOWING EXCLUDE GROUP) AS w" + sample,
       "SELECT k, w FROM (SELECT k, count(*) OVER (PARTITION BY p ORDER BY g RANGE BETWEEN 400 PRECEDING AND 400 FOLLOWING) - "
       "count(*) OVER (PARTITION BY p, g) AS w" +
          sample},
      {"SELECT k, w FROM (SELECT k, sum(x) OVER (PARTITION BY p ORDER BY g DESC RANGE BETWEEN 1000 PRECEDING AND 1000 FOLLOWING EXCLUDE TIES) AS w" +
          sample,
       "SELECT k, w FROM (SELECT k, sum(x) OVER (PARTITION BY p ORDER BY g DESC RANGE BETWEEN 1000 PRECEDING AND 1000 FOLLOWING) - "
       "coalesce(sum(x) OVER (PARTITION BY p, g), 0) + coalesce(x, 0) AS w" +
          sample},
   });
}

// Moving frames over the one hash group of an unpartitioned window, whose trees count from the table's first row:
// frames as wide as one node of a level and one row more or less, so that some rows fold exactly one aligned node
// and others the partial blocks on both sides of every level they reach; inside one leaf; clamped at both
// ends of the partition. (PostgreSQL takes too long over wider frames that move at both ends.) Each answer weighs every row's result by its key, so that a wrong row shows.
void expectTreeAlignedFramesFoldAsPostgres(const DifferentialServers& servers) {
   ASSERT_EQ(servers.failure(), "");
   const char* frames[] = {
      "ROWS BETWEEN 31 PRECEDING AND CURRENT ROW",      "ROWS BETWEEN 32 PRECEDING AND CURRENT ROW",
      "ROWS BETWEEN 5 PRECEDING AND 3 PRECEDING",       "ROWS BETWEEN 1023 PRECEDING AND CURRENT ROW",
      "ROWS BETWEEN 1024 PRECEDING AND 1 PRECEDING",    "ROWS BETWEEN CURRENT ROW AND 1024 FOLLOWING",
      "ROWS BETWEEN 32767 PRECEDING AND CURRENT ROW",   "ROWS BETWEEN 32768 PRECEDING AND 33 PRECEDING",
      "ROWS BETWEEN 1 FOLLOWING AND 33000 FOLLOWING",
   };
   std::vector<std::string> queries;
   for (const char* frame : frames)
      for (const char* aggregate : {"sum(x)", "count(x)"})
         queries.push_back(std::string("SELECT count(w), sum(w::numeric), min(w), max(w), sum(w::numeric * (k % 1000)) FROM (SELECT k, ") + aggregate +
                           " OVER (ORDER BY k " + frame + ") AS w FROM slide) q");
   servers.expectSameAnswers(queries);
}

TEST_F(WindowQueries, TreeAlignedFramesFoldAsPostgres) { expectTreeAlignedFramesFoldAsPostgres(*servers); }

TEST_F(MachineCodeWindowQueries, TreeAlignedFramesFoldAsPostgres) { expectTreeAlignedFramesFoldAsPostgres(*servers); }

// A bigint sum is a bigint here, a numeric in PostgreSQL: a frame whose sum leaves 64 bits fails as an overflow,
// never with a wrapped value, whether its record runs on from row to row, is folded from the rows or from the tree's
// nodes, or takes the ranges an exclusion leaves.
void expectFrameSumsBeyondBigintOverflow(const DifferentialServers& servers) {
   ASSERT_EQ(servers.failure(), "");
   const char* frames[] = {
      "ROWS UNBOUNDED PRECEDING",
      "ROWS BETWEEN 40 PRECEDING AND CURRENT ROW",
      "ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING EXCLUDE CURRENT ROW",
      "RANGE BETWEEN 50 PRECEDING AND 50 FOLLOWING EXCLUDE TIES",
      "ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING",
   };
   for (const char* frame : frames) {
      const std::string query = std::string("SELECT k, sum(v) OVER (ORDER BY k ") + frame +
                                ") FROM (SELECT k, k::bigint * 100000000000000000 AS v FROM slide WHERE k <= 100) q";
      const norda::tpch::Outcome outcome = servers.runOnNordad(query);
      ASSERT_TRUE(outcome.error) << query;
      EXPECT_EQ(outcome.error->state, "22003") << query;
   }
}

TEST_F(WindowQueries, FrameSumsBeyondBigintOverflow) { expectFrameSumsBeyondBigintOverflow(*servers); }

TEST_F(MachineCodeWindowQueries, FrameSumsBeyondBigintOverflow) { expectFrameSumsBeyondBigintOverflow(*servers); }

TEST_F(WindowQueries, SlidingFramesOfRefoldedAggregatesFoldAsPostgres) { expectSameAnswers(slidingQueries(false)); }

TEST_F(MachineCodeWindowQueries, SlidingFramesOfEverySizeFoldAsPostgres) { servers->expectSameAnswers(slidingQueries(true)); }

TEST_F(WindowQueries, WindowsComposeWithTheQueryBlock) {
   expectSameAnswers({
      "SELECT id, sum(a) OVER w, rank() OVER w FROM w WINDOW w AS (PARTITION BY g ORDER BY a)",
      "SELECT id, count(*) OVER (w ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING) FROM w WINDOW w AS (ORDER BY id)",
      "SELECT id, sum(a) OVER (v ORDER BY id) FROM w WINDOW v AS (PARTITION BY g)",
      "SELECT id, row_number() OVER w2 FROM w WINDOW w1 AS (PARTITION BY g), w2 AS (w1 ORDER BY id)",
      // Over grouped rows, around the block's aggregates, and in ORDER BY.
      "SELECT g, sum(a), max(sum(a)) OVER (ORDER BY g), rank() OVER (ORDER BY count(*) DESC, g) FROM w GROUP BY g",
      "SELECT count(*), min(count(*)) OVER () FROM w",
      "SELECT g, row_number() OVER (ORDER BY g) FROM w GROUP BY g HAVING count(*) > 1",
      "SELECT id, a, row_number() OVER (ORDER BY a DESC, id) AS r FROM w ORDER BY r LIMIT 5",
      "SELECT id, a - lag(a) OVER (ORDER BY id) AS delta FROM w ORDER BY delta NULLS FIRST, id",
      "SELECT DISTINCT g, count(*) OVER (PARTITION BY g) FROM w",
      "SELECT * FROM (SELECT id, rank() OVER (PARTITION BY g ORDER BY a DESC) AS r FROM w) q WHERE r = 1",
      "SELECT id, (SELECT max(x.a) FROM w x WHERE x.g = w.g) AS m, sum(a) OVER (PARTITION BY g) FROM w",
      "SELECT id, row_number() OVER (ORDER BY id), sum(id) OVER (PARTITION BY 1, 'a') FROM w",
      "SELECT id, sum(a) OVER (PARTITION BY g ORDER BY id) + count(*) OVER () AS c FROM w WHERE a IS NOT NULL",
      // Empty inputs give no rows, and the aggregate of a block without rows still its one row.
      "SELECT id, row_number() OVER (), sum(a) OVER (ORDER BY id) FROM e",
      "SELECT count(*), rank() OVER () FROM e",
      "SELECT id, lag(a) OVER (ORDER BY id) FROM w WHERE false",
   });
}

// mode, percentile_cont and percentile_disc over the groups: NULL keys skipped, interpolation between neighbours, an
// all-NULL group and the empty input, several of them beside plain aggregates, in HAVING, over a parallel scan and
// with a NULL fraction.
TEST_F(WindowQueries, OrderedSetAggregatesReadTheirGroupsInOrder) {
   std::vector<std::string> queries;
   for (const char* fraction : {"0", "0.25", "0.5", "0.7", "1"})
      for (const char* key : {"a", "d", "a DESC", "id::numeric(10,2) / 3"}) {
         std::string f = fraction, k = key;
         queries.push_back("SELECT g, percentile_cont(" + f + ") WITHIN GROUP (ORDER BY " + k + "), percentile_disc(" + f +
                           ") WITHIN GROUP (ORDER BY " + k + ") FROM w GROUP BY g");
      }
   queries.insert(queries.end(), {
      "SELECT mode() WITHIN GROUP (ORDER BY a), mode() WITHIN GROUP (ORDER BY s), mode() WITHIN GROUP (ORDER BY a DESC) FROM w",
      "SELECT g, mode() WITHIN GROUP (ORDER BY a), count(*), sum(a) FROM w GROUP BY g",
      "SELECT percentile_disc(0.5) WITHIN GROUP (ORDER BY s) FROM w",
      "SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY a), percentile_disc(0.5) WITHIN GROUP (ORDER BY a), mode() WITHIN GROUP (ORDER BY a) FROM e",
      "SELECT g, percentile_cont(0.5) WITHIN GROUP (ORDER BY a) FROM e GROUP BY g",
      "SELECT g FROM w GROUP BY g HAVING percentile_disc(0.5) WITHIN GROUP (ORDER BY id) > 3",
      "SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY a) + 1 FROM w WHERE g = 1",
      "SELECT v, percentile_cont(0.5) WITHIN GROUP (ORDER BY k), percentile_disc(0.9) WITHIN GROUP (ORDER BY k), mode() WITHIN GROUP (ORDER BY k % 5) "
      "FROM big GROUP BY v",
      "SELECT percentile_cont(1.5) WITHIN GROUP (ORDER BY a) FROM w",
      "SELECT percentile_disc(-0.1) WITHIN GROUP (ORDER BY a) FROM w",
      "SELECT percentile_cont(0.5) WITHIN GROUP (ORDER BY s) FROM w",
      "SELECT mode(1) WITHIN GROUP (ORDER BY a) FROM w",
      // A NULL fraction gives one NULL per group, of the function's result type.
      "SELECT g, percentile_cont(NULL) WITHIN GROUP (ORDER BY a) + 1.5, upper(percentile_disc(NULL::float8) WITHIN GROUP (ORDER BY s)), "
      "percentile_disc(NULL::float8) WITHIN GROUP (ORDER BY a) + 1 FROM w GROUP BY g",
      "SELECT pg_typeof(percentile_cont(NULL) WITHIN GROUP (ORDER BY a)), pg_typeof(percentile_disc(NULL::float8) WITHIN GROUP (ORDER BY d)), "
      "pg_typeof(percentile_disc(NULL::float8) WITHIN GROUP (ORDER BY s)) FROM w",
   });
   expectSameAnswers(queries);
   // median is percentile_cont(0.5), which PostgreSQL names only so.
   servers->expectAnswersAs({{"SELECT g, median(a), median(d) FROM w GROUP BY g",
                              "SELECT g, percentile_cont(0.5) WITHIN GROUP (ORDER BY a) AS median, percentile_cont(0.5) WITHIN GROUP (ORDER BY d) AS median FROM w "
                              "GROUP BY g"}});
   // As every aggregate here: 42601 where PostgreSQL says 42803.
   servers->expectRefusals({{"SELECT id FROM w WHERE percentile_cont(0.5) WITHIN GROUP (ORDER BY a) > 1", "42601"},
                            {"SELECT mode() WITHIN GROUP (ORDER BY a, id) FROM w", "42883"},
                            {"SELECT percentile_cont(a) WITHIN GROUP (ORDER BY a) FROM w GROUP BY a", "42883"},
                            {"SELECT percentile_cont(NULL) WITHIN GROUP (ORDER BY s) FROM w", "42883"}});
}

// Over many partitions of a table scanned in parallel, walked by several workers, partitions each: running and
// refolded frame records, exclusions, RANGE offsets, ranks and values read from other rows.
TEST_F(WindowQueries, ManyPartitionsWalkedBySeveralWorkersAnswerAsPostgres) {
   std::vector<std::string> queries;
   for (const char* call : {"sum(v)", "count(*)", "min(k)", "avg(v)", "array_agg(v)"})
      for (const char* frame : {"ROWS BETWEEN 3 PRECEDING AND 1 FOLLOWING", "ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW",
                                "ROWS BETWEEN 2 PRECEDING AND 2 FOLLOWING EXCLUDE CURRENT ROW", "RANGE BETWEEN 1500 PRECEDING AND 1000 FOLLOWING",
                                "ROWS BETWEEN CURRENT ROW AND UNBOUNDED FOLLOWING EXCLUDE TIES"})
         queries.push_back(std::string("SELECT k, ") + call + " OVER (PARTITION BY k % 997 ORDER BY k " + frame + ") FROM big ORDER BY k");
   queries.push_back("SELECT k, row_number() OVER w, rank() OVER (PARTITION BY k % 997 ORDER BY v), lag(k, 2) OVER w, first_value(v) OVER w, "
                     "sum(v) OVER (PARTITION BY k % 997) FROM big WINDOW w AS (PARTITION BY k % 997 ORDER BY k) ORDER BY k");
   // Partitions of one and of two rows, whose bounds the walk finds at every row.
   queries.push_back("SELECT k, row_number() OVER (PARTITION BY k ORDER BY v), sum(v) OVER (PARTITION BY k) FROM big ORDER BY k");
   queries.push_back("SELECT k, count(*) OVER (PARTITION BY k / 2), lag(k, 1, -1) OVER (PARTITION BY k / 2 ORDER BY k), "
                     "sum(v) OVER (PARTITION BY k / 2 ORDER BY k ROWS BETWEEN 1 PRECEDING AND CURRENT ROW) FROM big ORDER BY k");
   expectSameAnswers(queries);
}

TEST_F(WindowQueries, MisplacedAndMalformedCallsFailAsInPostgres) {
   expectSameAnswers({
      "SELECT id FROM w WHERE row_number() OVER () > 1",
      "SELECT g FROM w GROUP BY g HAVING rank() OVER () > 1",
      "SELECT sum(row_number() OVER ()) FROM w",
      "SELECT row_number() OVER (PARTITION BY rank() OVER ()) FROM w",
      "SELECT rank() FROM w",
      "SELECT id, sum(a) OVER missing FROM w",
      "SELECT id, count(DISTINCT a) OVER () FROM w",
      "SELECT id, sum(a) OVER (ORDER BY id ROWS BETWEEN -1 PRECEDING AND CURRENT ROW) FROM w",
      "SELECT id, sum(a) OVER (ORDER BY id ROWS BETWEEN CURRENT ROW AND -2 FOLLOWING) FROM w",
      "SELECT id, sum(a) OVER (ORDER BY id ROWS BETWEEN UNBOUNDED FOLLOWING AND CURRENT ROW) FROM w",
      "SELECT id, sum(a) OVER (ORDER BY id ROWS BETWEEN CURRENT ROW AND UNBOUNDED PRECEDING) FROM w",
      "SELECT id, sum(a) OVER (ORDER BY id ROWS BETWEEN 1 FOLLOWING AND CURRENT ROW) FROM w",
      "SELECT id, ntile(0) OVER (ORDER BY id) FROM w",
      "SELECT id, nth_value(a, 0) OVER (ORDER BY id) FROM w",
      "SELECT id, sum(a) OVER (v PARTITION BY id) FROM w WINDOW v AS (PARTITION BY g)",
      "SELECT id, sum(a) OVER (v ORDER BY id) FROM w WINDOW v AS (ORDER BY g)",
      "SELECT id, sum(a) OVER v FROM w WINDOW v AS (ORDER BY g), v AS (ORDER BY id)",
      // A definition of the WINDOW clause copies only the windows before it, and is checked whether or not a call
      // uses it.
      "SELECT id, sum(a) OVER v FROM w WINDOW v AS (u), u AS (ORDER BY id)",
      "SELECT id, sum(a) OVER v FROM w WINDOW v AS (v ORDER BY id)",
      "SELECT id, sum(a) OVER v FROM w WINDOW v AS (ORDER BY id ROWS 1 PRECEDING), u AS (v)",
      "SELECT id FROM w WINDOW v AS (PARTITION BY g), u AS (v PARTITION BY a)",
      "SELECT id FROM w WINDOW v AS (ORDER BY g), u AS (v ORDER BY a)",
      "SELECT id FROM w WINDOW v AS (ORDER BY g), u AS (v), t AS (v), u AS (t)",
      // Quoted counts that are no integers fail as their conversions do.
      "SELECT id, sum(a) OVER (ORDER BY id ROWS '1.5' PRECEDING) FROM w",
      "SELECT id, sum(a) OVER (ORDER BY id ROWS BETWEEN CURRENT ROW AND '' FOLLOWING) FROM w",
      "SELECT id, sum(a) OVER (ORDER BY id ROWS '-1' PRECEDING) FROM w",
      "SELECT id, ntile('x') OVER (ORDER BY id) FROM w",
      "SELECT id, ntile('0') OVER (ORDER BY id) FROM w",
      "SELECT id, lag(a, 'x') OVER (ORDER BY id) FROM w",
      "SELECT id, nth_value(a, '0') OVER (ORDER BY id) FROM w",
      "SELECT row_number(1) OVER () FROM w",
      "SELECT id, sum(a) OVER (ORDER BY a, id RANGE 1 PRECEDING) FROM w",
      "SELECT id, sum(a) OVER (ORDER BY a RANGE -1 PRECEDING) FROM w",
      "SELECT id, sum(a) OVER (ORDER BY a RANGE BETWEEN CURRENT ROW AND NULL FOLLOWING) FROM w",
      "SELECT id, sum(a) OVER (ORDER BY a RANGE BETWEEN CURRENT ROW AND id FOLLOWING) FROM w",
      "SELECT id, sum(a) OVER (ORDER BY a ROWS BETWEEN a PRECEDING AND CURRENT ROW) FROM w",
      "SELECT id, sum(a) OVER (ORDER BY id ROWS BETWEEN 1.5 PRECEDING AND CURRENT ROW) FROM w",
      "SELECT id, sum(a) OVER (ORDER BY id ROWS BETWEEN 'x'::text PRECEDING AND CURRENT ROW) FROM w",
   });
   // The holistic functions are experimental; a frame offset is a constant or a parameter, also where PostgreSQL
   // evaluates a subquery once.
   servers->expectRefusals({{"SELECT id, holistic_rank(ORDER BY a) OVER () FROM w", "0A000"}});
   for (const char* query : {"SELECT id, sum(a) OVER (ORDER BY id ROWS BETWEEN (SELECT 1) PRECEDING AND CURRENT ROW) FROM w",
                             "SELECT id, sum(a) OVER (ORDER BY a RANGE BETWEEN CURRENT ROW AND (SELECT 1) FOLLOWING) FROM w"}) {
      norda::tpch::Outcome outcome = servers->runOnNordad(query);
      ASSERT_TRUE(outcome.error) << query;
      EXPECT_EQ(outcome.error->state, "42P10") << query;
   }
}

}
}
