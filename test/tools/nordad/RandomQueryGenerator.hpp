// A seeded generator of random queries over a small schema with NULLs, negative numbers, empty and non-ASCII
// strings, dates and numerics. Each query is built from constructs that can be turned off one by one, so a
// test can run only the shapes the engine answers right today and, in another mode, all of them.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace server::test {

enum class Construct : uint8_t {
   // Always there: SELECT of columns and literals from one table.
   Scan,
   Where,
   Arithmetic,
   Division,
   NullTest,
   Between,
   InList,
   Like,
   Case,
   Coalesce,
   Cast,
   StringFunction,
   // Result columns left to the server's naming ("?column?", "sum", ...).
   ImplicitName,
   Aggregate,
   GroupBy,
   Having,
   // count(DISTINCT ...), sum(DISTINCT ...) and the like.
   DistinctAggregate,
   Distinct,
   OrderLimit,
   InnerJoin,
   OuterJoin,
   CrossJoin,
   ScalarSubquery,
   InSubquery,
   Exists,
   Correlated,
   SetOperation,
   Window,
   // A subquery in FROM with its own WHERE, GROUP BY or ORDER BY and LIMIT, alone or joined.
   DerivedTable,
   // A common table expression, read once or joined with itself.
   With,
   // Date and timestamp arithmetic with integers and intervals, differences of dates, extract, date_part and
   // date_trunc, timestamp comparisons.
   DateExpression,
   // round, trunc, abs, mod, ceil, floor, sign and power over integers, numerics and doubles.
   NumericFunction,
   // ORDER BY keys ASC or DESC with NULLS FIRST or LAST.
   NullsOrdering,
   // OFFSET with or without LIMIT.
   OffsetLimit,
   // position, substr, replace, lpad and rpad, the trims with characters, concat, left and right, || of a number.
   TextFunction,
   // ~, ~*, !~ and !~*, regexp_replace with and without flags and back references, elements of regexp_match.
   Regex,
   // ARRAY[...] of values with = ANY and <> ALL, subscripts, array_length of string_to_array, unnest in the
   // select list.
   Array,
   // A VALUES list in FROM, alone or joined.
   ValuesList,
   // HAVING conditions that compare with a subquery, correlated with a group key or not.
   HavingSubquery,
   // A derived table over another one, with a window function or a condition of its own between them.
   NestedDerived,
   // UNION, INTERSECT or EXCEPT inside an IN subquery or a derived table.
   SubquerySetOperation,
   // A LATERAL derived table that reads the columns of the FROM item before it.
   Lateral,
   // SELECT DISTINCT ON, ordered so that the row each key keeps is decided.
   DistinctOn,
   // Window frames of ROWS and RANGE with offsets and exclusions, lag and lead with offsets and defaults,
   // first_value, last_value and nth_value, ntile, percent_rank and cume_dist.
   WindowFrame,
   // Aggregates of numerics mixed with doubles and integers: sum, avg, min and max of their arithmetic.
   MixedAggregate,
   // split_part, repeat, initcap, to_hex and md5.
   TextPart,
   // A subquery ordered ASC or DESC with NULLS FIRST or LAST and cut by LIMIT and OFFSET: a scalar one, one in IN,
   // an OFFSET in a derived table.
   OrderedSubquery,
   // bool_and and bool_or of conditions, aggregates of CASE WHEN condition THEN value END.
   ConditionalAggregate,
   // IS [NOT] DISTINCT FROM, NULLIF, GREATEST and LEAST.
   NullSafeComparison,
   // Window functions over a grouped query's groups: ranks by an aggregate, totals over all groups.
   GroupedWindow,
   // NaN, Infinity and -Infinity among the double literals.
   SpecialDouble,
   // Casts between integers, numerics and doubles, from texts of numbers, and of numbers, dates, timestamps and
   // conditions to text.
   Conversion,
   // A condition as a value of the select list: true, false or NULL.
   ConditionValue,
   // A table of tens of thousands of rows, alone, joined with a small one or with itself one to one, in a derived
   // table, or in a subquery: enough rows that its scans, groupings and joins run in parallel.
   LargeTable,
   // CASE, COALESCE, GREATEST and LEAST whose values mix integers, numerics and doubles; comparisons of an
   // integer, numeric or double with another of them, of a date with a timestamp, of differences of timestamps,
   // justified or not, with intervals and with each other.
   MixedType,
   // IN lists with NULL or column values, BETWEEN with NULL or column bounds, NOT BETWEEN and BETWEEN SYMMETRIC.
   NullList,
   // Subqueries in the select list of a grouped query, correlated with one of its keys.
   GroupedSubquery,
   // Derived tables ordered and cut by LIMIT, joined with a table or with each other.
   LimitedJoin,
   // A subquery in a CASE branch or a later COALESCE argument that yields two rows for the key 3, which only rows
   // that do not reach the branch have: it fails only if it is evaluated where the branch is not taken.
   BranchSubquery,
   // Joins, inner and outer, of two or three tables on conditions that read both sides beyond an equality: a
   // side's own condition, comparisons across the sides, OR.
   JoinCondition,
   // IN, NOT IN, ANY and ALL over subqueries whose rows hold NULLs, EXISTS over conditions NULLs leave unknown,
   // correlated or not, one inside another.
   NullSubquery,
   // Set operations of parenthesised branches cut by their own ORDER BY and LIMIT, nested on either side.
   SetOrder,
   // CASE with NULL results, without ELSE, over an operand compared with NULL, nested in another CASE.
   CaseNull,
   // Window functions partitioned by an expression and ordered by another, whose peers they treat alike, or
   // totally; the window named in a WINDOW clause, used by two functions at times.
   WindowPartition,
   // A common table expression read by a subquery of a condition besides FROM (IN, NOT IN, EXISTS, a scalar
   // aggregate), or one that reads another.
   CteReuse,
   // VALUES lists that read the columns of the rows around them: LATERAL in FROM, after a comma or a join, and
   // in IN and NOT IN with NULL among their rows.
   CorrelatedValues,
   // Conditions that compare a value with an aggregate of a subquery correlated with the row: avg, count, min
   // and sum, NULL where the subquery has no row.
   CorrelatedScalar,
   // Subqueries two levels deep whose inner level reads the outer query's row, alone or beside the middle level's:
   // EXISTS in EXISTS, a scalar aggregate in IN, NOT IN in a count, a scalar aggregate in ANY or ALL.
   DeepCorrelation,
   // Set operations inside EXISTS and IN whose branches read the row tested.
   SetExists,
   // HAVING conditions on aggregates of CASE: sums, counts, extremes and averages of the values a condition keeps.
   CaseHaving,
   // Casts between types in conditions: integers and dates to text, numerics to integers (rounded) and doubles,
   // integers to numerics and doubles, dates to timestamps and back, conditions to integers.
   PredicateCast,
   // Numerics of several scales (1.125, 0.001, numeric(8,3)) in arithmetic and in comparisons with each other.
   ScaleMix,
   // Outer joins of four tables, each condition reading one or more of the tables before it.
   MultiOuterJoin,
   // Text and date expressions (date_trunc, extract, substr, upper, date arithmetic) as grouping keys, and as the
   // first sort key of a query cut by LIMIT and OFFSET, ties broken by the ids.
   KeyExpression,
   // Joins, inner and outer, on USING or NATURAL, of two tables or of one with itself, their merged columns read
   // by their bare names.
   JoinUsing,
   // WITH RECURSIVE: rows that count up from a table's until a bound, or a walk along a column to the ids it names,
   // with UNION or UNION ALL.
   RecursiveWith,
   // LIMIT ALL, LIMIT NULL, OFFSET 0 and OFFSET beyond the last row, FETCH FIRST ROW ONLY, in the query and in a
   // derived table.
   LimitEdge,
   // NULL cast to each type (NULL::integer, NULL::numeric(10,2), NULL::text, ...) where a value of the type is
   // read: in arithmetic and functions, which are NULL without their other operands computed, in comparisons,
   // CASE, COALESCE, grouping and sort keys.
   NullLiteral,
   // Scalar subqueries as grouping keys and as the last sort key: uncorrelated, or correlated with a column of the
   // row grouped or sorted.
   SubqueryKey,
   // ILIKE, LIKE and ILIKE with an escape character of their own or none, SIMILAR TO with and without one, the
   // operators ~~, ~~*, !~~ and !~~*, and patterns made of the row's texts, whose % and _ are wildcards.
   Pattern,
   // reverse, overlay, concat_ws, quote_literal, substring of a SIMILAR pattern, chr, ascii, octet_length and
   // char_length, and strings with backslash escapes (E'...').
   TextForm,
   // Joins, inner and outer, whose keys are computed: integer and numeric arithmetic, dates moved by days or cast
   // to timestamps, CASE and COALESCE of a side's columns, an integer of one side meeting a numeric or a double of
   // the other.
   ComputedJoinKey,
   // Outer joins whose ON condition reads one side only, or no column: true, false, NULL, a condition of the kept
   // side or of the side extended with NULLs.
   OneSidedJoin,
   // A table whose columns are mostly NULL (one has no value at all), read alone, grouped, or joined on them.
   NullHeavy,
   // Window functions over a grouped query's groups in the order of all their keys, which no two groups share:
   // frames of rows about each group, lag, first_value and last_value of aggregates, row numbers.
   GroupedFrame,
   // RANGE frames with offsets over a numeric, a double or a date (an interval), ascending or descending, NULLs
   // first or last, with exclusions: sums, counts and extremes of the rows whose keys lie within the offsets.
   RangeFrame,
   // stddev and variance with their _pop and _samp forms over integers and numerics, bit_and, bit_or and every.
   StatisticAggregate,
   // A derived table that is a set operation of parenthesised branches with their own ORDER BY and LIMIT, nested,
   // ordered and cut as a whole, alone or joined with a table on its column.
   OrderedSetTable,
   // CASE expressions as grouping keys: buckets of a number, labels of an integer's values, a choice between two
   // columns by a condition, NULL for the rows no branch takes.
   CaseKey,
   // Set operations whose branches group: a count, sum or extreme per group of a key, groups cut by HAVING, a
   // plain branch beside them, nested in parentheses.
   GroupedSetOperation,
   // Joins, inner and outer, whose ON condition holds a subquery: EXISTS, IN, NOT IN and scalar aggregates that
   // read one side's columns or both, beside an equality or in its place.
   JoinSubquery,
   // Values of the query as parameters ($1, $2, ...) of a statement prepared with their types and executed twice,
   // with values drawn apart and NULL among them: what the first execution kept must not hold the first values.
   Parameter,
   // Changes of m inside a transaction: some kept, some rolled back to a savepoint, the transaction committed or
   // rolled back as a whole, UPDATE and DELETE with subqueries of m among them.
   Savepoint,
   // A query of m after each change, grouped, windowed, joined or cut by subqueries: it reads the row versions
   // the changes and the transaction around them left.
   ChangedQuery,
   // UPDATE of m FROM r joined on r's unique id, and DELETE of m USING r: m's rows take or lose by r's.
   JoinedChange,
   // array_agg per group, ordered by the aggregated value or DISTINCT, read by subscripts, slices, cardinality,
   // array_length, array_upper, array_to_string and = ANY; a row's arrays joined by ||, array_prepend and
   // array_cat, sliced, compared and quantified over; unnest of a row's array in a LATERAL FROM item.
   ArrayFunction,
   // Intervals scaled by integers and numerics, divided, added, negated, justified, compared, added to dates and
   // timestamps; differences of dates and timestamps, age, extract and date_part of intervals, their extremes.
   IntervalArithmetic,
   // regexp_count, regexp_instr, regexp_like, regexp_substr, strpos of upper- and lower-cased texts, initcap,
   // width_bucket and quote_ident.
   StringBuiltin,
   // Window frames at their edges: both bounds FOLLOWING or PRECEDING (empty where the start passes the end),
   // UNBOUNDED on one side, exclusions of frames of ROWS and of RANGE with value functions and array_agg.
   FrameEdge,
   // GROUPS frames among those of FrameEdge.
   GroupsFrame,
   // GROUPING SETS, ROLLUP and CUBE with empty and repeated sets, GROUPING() of the keys.
   GroupingSet,
   // Aggregates with FILTER (WHERE ...), per group or over the table.
   AggregateFilter,
   // Joins of two or three FROM items whose keys repeat and hold NULLs: r, q and z, grouped derived tables, set
   // operations with and without ALL, a common table expression; inner, left, right and full, on equalities with
   // a side's condition, on comparisons and IS NOT DISTINCT FROM (not full, which PostgreSQL forms only on
   // equalities), on USING; their rows (with a count of a joined subquery that reads them at times), their counts
   // per key, or a set operation of two of them.
   KeyedJoin,
   // Grouped queries whose select list and HAVING compare keys and aggregates with ANY, ALL, SOME, IN and NOT IN
   // of subqueries with NULLs among their rows, or none, correlated with the key or not, set operations and outer
   // joins among them.
   QuantifiedGroup,
};

const std::vector<Construct>& allConstructs();
const char* constructName(Construct construct);

// The statements that make and fill the schema the queries read; the large table g has largeRows rows (the
// queries read ids of it up to 29000, so it has at least as many).
std::vector<std::string> randomQuerySchema(uint64_t largeRows = 30000);

struct GeneratedQuery {
   std::string text;
   std::set<Construct> constructs;
   // Ordered by every result column: the rows are compared in order.
   bool ordered = false;
   size_t columns = 0;
   // The positions of the columns that sum or average doubles, and the query with each of them taken of the
   // absolute values, unordered and uncut: the magnitudes whose rounding, added in another order, a sum near
   // zero keeps. Empty when there is none.
   std::vector<size_t> summedDoubles;
   std::string magnitudes;
   // The types (as PREPARE names them) of the parameters the text reads, and their values in text, none for
   // NULL, one list per execution of the statement prepared; empty when the text reads none.
   std::vector<std::string> parameterTypes;
   std::vector<std::vector<std::optional<std::string>>> executions;
};

// The statements that make and fill m, the table the random changes write: r's columns and rows, with two
// secondary indexes.
std::vector<std::string> randomChangeSchema();

class RandomQueryGenerator {
   public:
   RandomQueryGenerator(uint64_t seed, std::set<Construct> enabled);

   GeneratedQuery next();
   // An INSERT, UPDATE or DELETE of m whose values and conditions are built from the enabled constructs, with
   // no division and no cast that may fail: which rows' values are computed before a failure is the engine's
   // choice, and a failing statement changes nothing. With Savepoint, also the statements that begin, end and
   // roll back transactions and their savepoints around them.
   GeneratedQuery nextChange();
   // With ChangedQuery, after some changes, a query of m whose rows are compared unordered; else one without text.
   GeneratedQuery nextChangedQuery();

   private:
   struct Impl;
   uint64_t state;
   std::set<Construct> enabled;
   // The savepoints of the transaction the changes are in, -1 outside one.
   int savepoints = -1;
};

}
