// The random queries: typed expressions of bounded depth over the columns in scope, predicates, and query
// shapes (plain, grouped, joined, set operations, windows) chosen among the enabled constructs.
#include "RandomQueryGenerator.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

namespace server::test {

namespace {

// No table has a timestamp column: timestamps come from date expressions and the derived tables that name them.
enum class ValueType { Integer, Numeric, Double, Text, Date, Timestamp };

struct ColumnInfo {
   const char* name;
   ValueType type;
};

struct TableInfo {
   const char* name;
   std::vector<ColumnInfo> columns;
};

const TableInfo tableR{"r", {{"id", ValueType::Integer}, {"a", ValueType::Integer}, {"b", ValueType::Integer}, {"n", ValueType::Numeric},
                              {"f", ValueType::Double}, {"s", ValueType::Text}, {"d", ValueType::Date}}};
const TableInfo tableQ{"q", {{"id", ValueType::Integer}, {"a", ValueType::Integer}, {"s", ValueType::Text}, {"n", ValueType::Numeric}}};
// r's columns over 30000 rows: more than one morsel of a scan, so that its work is shared among workers.
const TableInfo tableG{"g", tableR.columns};
const TableInfo tableM{"m", tableR.columns};
// Mostly NULL: a in a third of the rows, n in two of twelve, s and d in one, b in none.
const TableInfo tableZ{"z", {{"id", ValueType::Integer}, {"a", ValueType::Integer}, {"b", ValueType::Integer}, {"n", ValueType::Numeric},
                              {"s", ValueType::Text}, {"d", ValueType::Date}}};

// A column reachable in the query: its qualified text and type.
struct ScopeColumn {
   std::string text;
   ValueType type;
   // A derived table's column whose expression writes NaN or an infinity.
   bool special = false;
   // A count or sum over the large table's rows, or its id: its values reach hundreds of millions, or a product of
   // three of them does, so a product of it overflows an integer on some rows, and which of them raises first
   // depends on the order of evaluation (a condition PostgreSQL moves below a join is tested on every row).
   bool wide = false;
   // A derived table's numeric column computed by an expression, whose values may have the scales of different
   // operands (COALESCE(n, b) is 4 for b = 4 to PostgreSQL, 4.00 to nordad): not turned into text.
   bool mixedScale = false;
   // A derived table's column of an expression that reads no column.
   bool constant = false;
};

// Whether a numeric item of a derived table has one scale: a column, or a cast to a numeric type of its own.
bool ofOneScale(const std::string& item) { return item == "i.n" || item.starts_with("CAST(") || item.starts_with("sum(CAST("); }

// Whether a derived table's item writes NaN or an infinity.
bool writesNonFiniteDouble(const std::string& item) { return item.find("'NaN'") != std::string::npos || item.find("Infinity'") != std::string::npos; }

}

const std::vector<Construct>& allConstructs() {
   static const std::vector<Construct> constructs = {Construct::Scan, Construct::Where, Construct::Arithmetic, Construct::Division,
      Construct::NullTest, Construct::Between, Construct::InList, Construct::Like, Construct::Case, Construct::Coalesce,
      Construct::Cast, Construct::StringFunction, Construct::ImplicitName, Construct::Aggregate, Construct::GroupBy,
      Construct::Having, Construct::DistinctAggregate, Construct::Distinct, Construct::OrderLimit, Construct::InnerJoin, Construct::OuterJoin,
      Construct::CrossJoin, Construct::ScalarSubquery, Construct::InSubquery, Construct::Exists, Construct::Correlated,
      Construct::SetOperation, Construct::Window, Construct::DerivedTable, Construct::With, Construct::DateExpression,
      Construct::NumericFunction, Construct::NullsOrdering, Construct::OffsetLimit, Construct::TextFunction, Construct::Regex,
      Construct::Array, Construct::ValuesList, Construct::HavingSubquery, Construct::NestedDerived, Construct::SubquerySetOperation,
      Construct::Lateral, Construct::DistinctOn, Construct::WindowFrame, Construct::MixedAggregate, Construct::TextPart, Construct::OrderedSubquery,
      Construct::ConditionalAggregate, Construct::NullSafeComparison, Construct::GroupedWindow, Construct::SpecialDouble, Construct::Conversion,
      Construct::ConditionValue, Construct::LargeTable, Construct::MixedType, Construct::NullList, Construct::GroupedSubquery,
      Construct::LimitedJoin, Construct::BranchSubquery, Construct::JoinCondition, Construct::NullSubquery, Construct::SetOrder,
      Construct::CaseNull, Construct::WindowPartition, Construct::CteReuse, Construct::CorrelatedValues, Construct::CorrelatedScalar,
      Construct::DeepCorrelation, Construct::SetExists, Construct::CaseHaving, Construct::PredicateCast, Construct::ScaleMix,
      Construct::MultiOuterJoin, Construct::KeyExpression, Construct::JoinUsing, Construct::RecursiveWith, Construct::LimitEdge,
      Construct::NullLiteral, Construct::SubqueryKey, Construct::Pattern, Construct::TextForm, Construct::ComputedJoinKey,
      Construct::OneSidedJoin, Construct::NullHeavy, Construct::GroupedFrame, Construct::RangeFrame,
      Construct::StatisticAggregate, Construct::OrderedSetTable, Construct::CaseKey,
      Construct::GroupedSetOperation, Construct::JoinSubquery, Construct::Parameter, Construct::Savepoint,
      Construct::ChangedQuery, Construct::JoinedChange, Construct::ArrayFunction, Construct::IntervalArithmetic, Construct::StringBuiltin,
      Construct::FrameEdge, Construct::GroupsFrame, Construct::GroupingSet, Construct::AggregateFilter,
      Construct::KeyedJoin, Construct::QuantifiedGroup};
   return constructs;
}

const char* constructName(Construct construct) {
   switch (construct) {
      case Construct::Scan: return "scan";
      case Construct::Where: return "where";
      case Construct::Arithmetic: return "arithmetic";
      case Construct::Division: return "division";
      case Construct::NullTest: return "null-test";
      case Construct::Between: return "between";
      case Construct::InList: return "in-list";
      case Construct::Like: return "like";
      case Construct::Case: return "case";
      case Construct::Coalesce: return "coalesce";
      case Construct::Cast: return "cast";
      case Construct::StringFunction: return "string-function";
      case Construct::ImplicitName: return "implicit-name";
      case Construct::Aggregate: return "aggregate";
      case Construct::GroupBy: return "group-by";
      case Construct::Having: return "having";
      case Construct::DistinctAggregate: return "distinct-aggregate";
      case Construct::Distinct: return "distinct";
      case Construct::OrderLimit: return "order-limit";
      case Construct::InnerJoin: return "inner-join";
      case Construct::OuterJoin: return "outer-join";
      case Construct::CrossJoin: return "cross-join";
      case Construct::ScalarSubquery: return "scalar-subquery";
      case Construct::InSubquery: return "in-subquery";
      case Construct::Exists: return "exists";
      case Construct::Correlated: return "correlated";
      case Construct::SetOperation: return "set-operation";
      case Construct::Window: return "window";
      case Construct::DerivedTable: return "derived-table";
      case Construct::With: return "with";
      case Construct::DateExpression: return "date-expression";
      case Construct::NumericFunction: return "numeric-function";
      case Construct::NullsOrdering: return "nulls-ordering";
      case Construct::OffsetLimit: return "offset-limit";
      case Construct::TextFunction: return "text-function";
      case Construct::Regex: return "regex";
      case Construct::Array: return "array";
      case Construct::ValuesList: return "values-list";
      case Construct::HavingSubquery: return "having-subquery";
      case Construct::NestedDerived: return "nested-derived";
      case Construct::SubquerySetOperation: return "subquery-set-operation";
      case Construct::Lateral: return "lateral";
      case Construct::DistinctOn: return "distinct-on";
      case Construct::WindowFrame: return "window-frame";
      case Construct::MixedAggregate: return "mixed-aggregate";
      case Construct::TextPart: return "text-part";
      case Construct::OrderedSubquery: return "ordered-subquery";
      case Construct::ConditionalAggregate: return "conditional-aggregate";
      case Construct::NullSafeComparison: return "null-safe-comparison";
      case Construct::GroupedWindow: return "grouped-window";
      case Construct::SpecialDouble: return "special-double";
      case Construct::Conversion: return "conversion";
      case Construct::ConditionValue: return "condition-value";
      case Construct::LargeTable: return "large-table";
      case Construct::MixedType: return "mixed-type";
      case Construct::NullList: return "null-list";
      case Construct::GroupedSubquery: return "grouped-subquery";
      case Construct::LimitedJoin: return "limited-join";
      case Construct::BranchSubquery: return "branch-subquery";
      case Construct::JoinCondition: return "join-condition";
      case Construct::NullSubquery: return "null-subquery";
      case Construct::SetOrder: return "set-order";
      case Construct::CaseNull: return "case-null";
      case Construct::WindowPartition: return "window-partition";
      case Construct::CteReuse: return "cte-reuse";
      case Construct::CorrelatedValues: return "correlated-values";
      case Construct::CorrelatedScalar: return "correlated-scalar";
      case Construct::DeepCorrelation: return "deep-correlation";
      case Construct::SetExists: return "set-exists";
      case Construct::CaseHaving: return "case-having";
      case Construct::PredicateCast: return "predicate-cast";
      case Construct::ScaleMix: return "scale-mix";
      case Construct::MultiOuterJoin: return "multi-outer-join";
      case Construct::KeyExpression: return "key-expression";
      case Construct::JoinUsing: return "join-using";
      case Construct::RecursiveWith: return "recursive-with";
      case Construct::LimitEdge: return "limit-edge";
      case Construct::NullLiteral: return "null-literal";
      case Construct::SubqueryKey: return "subquery-key";
      case Construct::Pattern: return "pattern";
      case Construct::TextForm: return "text-form";
      case Construct::ComputedJoinKey: return "computed-join-key";
      case Construct::OneSidedJoin: return "one-sided-join";
      case Construct::NullHeavy: return "null-heavy";
      case Construct::GroupedFrame: return "grouped-frame";
      case Construct::RangeFrame: return "range-frame";
      case Construct::StatisticAggregate: return "statistic-aggregate";
      case Construct::OrderedSetTable: return "ordered-set-table";
      case Construct::CaseKey: return "case-key";
      case Construct::GroupedSetOperation: return "grouped-set-operation";
      case Construct::JoinSubquery: return "join-subquery";
      case Construct::Parameter: return "parameter";
      case Construct::Savepoint: return "savepoint";
      case Construct::ChangedQuery: return "changed-query";
      case Construct::JoinedChange: return "joined-change";
      case Construct::ArrayFunction: return "array-function";
      case Construct::IntervalArithmetic: return "interval-arithmetic";
      case Construct::StringBuiltin: return "string-builtin";
      case Construct::FrameEdge: return "frame-edge";
      case Construct::GroupsFrame: return "groups-frame";
      case Construct::GroupingSet: return "grouping-set";
      case Construct::AggregateFilter: return "aggregate-filter";
      case Construct::KeyedJoin: return "keyed-join";
      case Construct::QuantifiedGroup: return "quantified-group";
   }
   return "";
}

std::vector<std::string> randomQuerySchema(uint64_t largeRows) {
   return {
      "CREATE TABLE r (id integer NOT NULL, a integer, b integer, n numeric(10,2), f double precision, s text, d date)",
      "INSERT INTO r VALUES (1, 3, -2, 1.50, 0.25, 'apple', '2020-01-01'), (2, NULL, 7, -3.25, -1.5, '', '1999-12-31'),"
      " (3, -5, 0, 0.00, NULL, 'Äpfel', '2020-02-29'), (4, 3, NULL, 10.10, 2.5, NULL, NULL),"
      " (5, 0, 4, NULL, 1e10, 'banana', '2001-09-09'), (6, 12, -7, 99.99, -0.125, '日本語', '1970-01-01'),"
      " (7, -1, 3, -0.01, 3.75, 'apple', '2020-01-01'), (8, 3, 2, 5.55, 0, 'straße', '2024-06-30'),"
      " (9, NULL, NULL, 2.00, 100.5, 'b%_c', '1900-03-01'), (10, 8, -1, -12.34, -8.0, 'Zebra', '2038-01-19')",
      "CREATE TABLE q (id integer NOT NULL, a integer, s text, n numeric(10,2))",
      "INSERT INTO q VALUES (1, 3, 'apple', 2.50), (2, -5, NULL, -1.00), (3, NULL, 'kiwi', 0.00), (4, 8, '', 7.77),"
      " (5, 3, 'Äpfel', NULL), (6, 20, 'zz', -0.50), (7, 0, 'banana', 3.00)",
      // a repeats every 200 ids (and meets q's and r's), b every 13; the doubles are halves, whose sums are exact
      // in any order.
      "CREATE TABLE g (id integer NOT NULL, a integer, b integer, n numeric(10,2), f double precision, s text, d date)",
      "INSERT INTO g SELECT i, CASE WHEN i % 17 = 0 THEN NULL ELSE (i * 7919) % 200 - 50 END, CASE WHEN i % 31 = 0 THEN NULL ELSE i % 13 - 6 END,"
      " ((i * 37) % 20001 - 10000) / 100.0, CASE WHEN i % 23 = 0 THEN NULL ELSE (i % 97) * 0.5 - 20 END,"
      " CASE i % 7 WHEN 0 THEN NULL WHEN 1 THEN 'apple' WHEN 2 THEN 'Äpfel' || (i % 50) WHEN 3 THEN '' ELSE 'b' || (i % 300) END,"
      " CASE WHEN i % 29 = 0 THEN NULL ELSE date '2000-01-01' + i % 3000 END FROM generate_series(1, " + std::to_string(largeRows) + ") i",
      "CREATE TABLE z (id integer NOT NULL, a integer, b integer, n numeric(10,2), s text, d date)",
      "INSERT INTO z VALUES (1, 3, NULL, NULL, NULL, NULL), (2, NULL, NULL, NULL, NULL, NULL), (3, NULL, NULL, 0.00, NULL, NULL),"
      " (4, -5, NULL, NULL, NULL, NULL), (5, NULL, NULL, NULL, 'apple', NULL), (6, NULL, NULL, NULL, NULL, NULL),"
      " (7, 3, NULL, NULL, NULL, '2020-01-01'), (8, NULL, NULL, NULL, NULL, NULL), (9, NULL, NULL, -3.25, NULL, NULL),"
      " (10, 0, NULL, NULL, NULL, NULL), (11, NULL, NULL, NULL, NULL, NULL), (12, NULL, NULL, NULL, NULL, NULL)",
   };
}

std::vector<std::string> randomChangeSchema() {
   // The indexes make the changes maintain index entries through savepoints and rollbacks, and the queries after
   // them read those entries back: m.a is the key of the joined changes and of the changed query's join.
   return {"CREATE TABLE m (id integer NOT NULL, a integer, b integer, n numeric(10,2), f double precision, s text, d date)",
      "CREATE INDEX m_a ON m (a)", "CREATE INDEX m_s_d ON m (s, d)", "INSERT INTO m SELECT * FROM r"};
}

struct RandomQueryGenerator::Impl {
   RandomQueryGenerator& generator;
   GeneratedQuery query;
   int aliasCount = 0;
   // The select list's expressions without their names, where a grouped query's ORDER BY may repeat them.
   std::vector<std::string> expressions;
   // The common table expression the query's FROM reads, written before its SELECT.
   std::string withClause;
   // Within a derived table, and in the WHERE of a join, no division is written: whether one by zero there fails
   // depends on which conditions (of the outer query, or of the join) are evaluated first, pushed down or not.
   // Nor in the subqueries of a set operation, which may be evaluated in either order.
   bool noDivision = false;
   // The select list is led by DISTINCT ON, and the query ends in the ORDER BY that decides its rows.
   bool ownOrder = false;
   // Whether a BETWEEN of an empty range, a min or max of a constant, and a division or a cast that may fail,
   // were written.
   bool emptyRange = false;
   bool constantExtreme = false;
   // Whether a HAVING condition tests the keys alone.
   bool keyHaving = false;
   bool divided = false;
   // A comparison of constants with a division: see compared.
   bool constantSide = false;
   // No NaN or infinity is written.
   bool finiteOnly = false;
   // The conditions being written, around the expression being written.
   int conditions = 0;
   // The NOTs around the condition being written.
   int negations = 0;
   // No NULL cast to a type is written: in a choice between values of two types, all of which may be NULL
   // constants, nordad types the NULL result by the first or the last of them, PostgreSQL by both.
   bool noTypedNull = false;
   // The FROM clause reads the large table: the query is ordered and cut by a LIMIT unless it aggregates, no
   // subquery reads the large table once per row, and nothing may fail (no division, no failing cast): of its
   // many rows, which one fails first, and with which error, depends on the order the workers take them in.
   bool large = false;
   bool aggregated = false;
   // No aggregate of doubles but min and max is written, and no avg: nordad's average of integers and numerics has
   // four decimals, where PostgreSQL's has at least sixteen digits, so groups whose averages differ beyond the
   // fourth decimal tie in nordad's ranks.
   bool exactOnly = false;
   // A number being turned into text: nordad writes a numeric of a choice with an integer at the choice's scale
   // (7 as 7.00), where PostgreSQL keeps each value's own, and the text shows it.
   bool textOfNumber = false;
   // The sum or average of doubles plainAggregate wrote last, of the absolute values; empty after any other call.
   std::string magnitudeCall = {};
   // The query's SELECT with those sums of absolute values in place of the sums, without the ORDER BY after it.
   std::string magnitudeText = {};
   // The select list reads no column, and the query is grouped by GROUP BY: under a LIMIT, PostgreSQL sorts by
   // no constant key, and may group rows sorted by the keys, and in either case reads only the rows the LIMIT needs.
   bool constantItems = false;
   bool grouped = false;
   // DISTINCT ON is cut by a LIMIT: PostgreSQL computes a select list's costly values (a subquery's) only for the
   // rows the LIMIT keeps, as they are no sort keys.
   bool distinctLimited = false;
   // Table aliases of the subqueries of null-subquery and the branches of set-order.
   int subqueryAliases = 0;
   // The common table expression's columns as w1 names them, which a condition's subquery may read again under
   // another alias.
   std::vector<ScopeColumn> commonColumns = {};
   // The WINDOW clause of the select list's named window.
   std::string windowClause = {};
   // Whether a cast that may fail and a division were written: which of their errors comes first is the engine's
   // choice (nordad may compute a cast for every row before a division it computes after a join).
   bool failingCast = false;
   bool division = false;
   // A parameter is NULL in some execution: PostgreSQL folds that constant into the conditions that read it, and a
   // WHERE or HAVING it makes false reads no row, so computes no division of a group key or of a condition beside it.
   bool nullParameter = false;
   // The FROM clause is a join on USING or NATURAL whose merged columns are in scope by their bare names, which
   // the helpers that look for a column's text in an expression cannot tell from a word of a literal: no division
   // is written.
   bool merged = false;
   // That join is FULL: its merged columns are the first of the two sides' that is not NULL, which PostgreSQL does
   // not take for a grouping key in a subquery that reads it ("subquery uses ungrouped column"), so no subquery
   // beside the groups is written.
   bool mergedFull = false;
   // The select list holds a window function: its rows come sorted by the window's keys, and PostgreSQL sorts them
   // for an ORDER BY led by those keys one group of peers at a time, computing the other keys only for the groups
   // a LIMIT reaches.
   bool windowed = false;
   // A scalar subquery the query's ORDER BY ends with, after every column: it orders only rows that are alike.
   std::string orderSubquery = {};
   // The query's literals may be written as parameters: see parameter.
   bool parameterized = false;

   uint64_t next() {
      uint64_t z = (generator.state += 0x9e3779b97f4a7c15ULL);
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
      return z ^ (z >> 31);
   }
   int uniform(int low, int high) { return low + static_cast<int>(next() % static_cast<uint64_t>(high - low + 1)); }
   bool chance(int percent) { return uniform(1, 100) <= percent; }
   // Whether to use the construct now: enabled, and chosen with the probability.
   bool use(Construct construct, int percent) {
      if (!generator.enabled.contains(construct) || !chance(percent)) return false;
      query.constructs.insert(construct);
      return true;
   }
   template <class T>
   const T& pick(const std::vector<T>& items) {
      return items[static_cast<size_t>(uniform(0, static_cast<int>(items.size()) - 1))];
   }

   std::vector<ScopeColumn> columnsOf(const TableInfo& table, const std::string& alias) {
      std::vector<ScopeColumn> columns;
      for (const ColumnInfo& column : table.columns)
         columns.push_back({alias + "." + column.name, column.type, false, &table == &tableG && std::string_view(column.name) == "id"});
      return columns;
   }
   std::vector<const ScopeColumn*> ofType(const std::vector<ScopeColumn>& scope, ValueType type) {
      std::vector<const ScopeColumn*> found;
      for (const ScopeColumn& column : scope)
         if (column.type == type) found.push_back(&column);
      return found;
   }

   std::string literal(ValueType type) {
      // A numeric declared without precision and scale takes them from its context in nordad, which the
      // value's own may exceed: not drawn until that is sound.
      if (parameterized && type != ValueType::Timestamp && type != ValueType::Numeric && chance(35)) return parameter(type);
      switch (type) {
         case ValueType::Integer: return std::to_string(uniform(-6, 12));
         case ValueType::Numeric: {
            // An integer literal is a numeric of scale 0 to PostgreSQL and 2.5 one of scale 1, which a choice among
            // numerics keeps (7 and not 7.00, 2.5 and not 2.50), and the text of a number shows it: see textOfNumber.
            static const std::vector<std::string> values = {"1.50", "-3.25", "0.00", "2.5", "99.99", "-0.01", "7"},
                                                  fractions = {"1.50", "-3.25", "0.00", "2.50", "99.99", "-0.01", "7.00"};
            return pick(textOfNumber ? fractions : values);
         }
         case ValueType::Double: {
            static const std::vector<std::string> values = {"0.25::float8", "-1.5::float8", "1e10::float8", "2.5::float8"},
                                                  specials = {"'NaN'::float8", "'Infinity'::float8", "'-Infinity'::float8"};
            if (!finiteOnly && use(Construct::SpecialDouble, 20)) return pick(specials);
            return pick(values);
         }
         case ValueType::Text: {
            static const std::vector<std::string> values = {"'apple'", "''", "'Äpfel'", "'banana'", "'日本語'", "'zz'", "'b%_c'"};
            return pick(values);
         }
         case ValueType::Date: {
            static const std::vector<std::string> values = {"date '2020-01-01'", "date '1999-12-31'", "date '2024-06-30'"};
            return pick(values);
         }
         case ValueType::Timestamp: {
            static const std::vector<std::string> values = {"timestamp '2020-01-01 12:30:00'", "timestamp '1999-12-31 23:59:59.5'",
               "timestamp '2024-06-30 00:00:00'", "timestamp '1970-01-01 00:00:01'"};
            return pick(values);
         }
      }
      return "NULL";
   }

   // The next parameter of the type, with a value of the literals' (none for NULL) for each execution.
   std::string parameter(ValueType type) {
      static const std::vector<std::string> integers = {"-6", "-1", "0", "3", "7", "12"}, doubles = {"0.25", "-1.5", "1e10", "2.5"},
                                            texts = {"apple", "", "Äpfel", "banana", "日本語", "zz", "b%_c"},
                                            dates = {"2020-01-01", "1999-12-31", "2024-06-30"};
      static const std::vector<std::pair<ValueType, std::pair<const char*, const std::vector<std::string>*>>> kinds = {
         {ValueType::Integer, {"integer", &integers}}, {ValueType::Double, {"double precision", &doubles}},
         {ValueType::Text, {"text", &texts}}, {ValueType::Date, {"date", &dates}}};
      const auto& [name, values] = std::find_if(kinds.begin(), kinds.end(), [&](const auto& kind) { return kind.first == type; })->second;
      query.constructs.insert(Construct::Parameter);
      query.parameterTypes.push_back(name);
      query.executions.resize(2);
      for (auto& execution : query.executions) {
         execution.push_back(chance(12) ? std::nullopt : std::optional(pick(*values)));
         nullParameter = nullParameter || !execution.back();
      }
      return "$" + std::to_string(query.parameterTypes.size());
   }

   // NULL of the type, cast as a user writes it: a constant PostgreSQL folds into the operators that read it.
   std::string typedNull(ValueType type) {
      switch (type) {
         case ValueType::Integer: return chance(50) ? "NULL::integer" : "CAST(NULL AS int)";
         case ValueType::Numeric: return chance(50) ? "NULL::numeric" : "NULL::numeric(10,2)";
         case ValueType::Double: return "NULL::float8";
         case ValueType::Text: return chance(50) ? "NULL::text" : "CAST(NULL AS text)";
         case ValueType::Date: return "NULL::date";
         case ValueType::Timestamp: return "NULL::timestamp";
      }
      return "NULL";
   }

   // A scalar subquery of q as a key: its largest a, or the count of its rows below an integer of the row (not of
   // the large table's rows, for each of which PostgreSQL computes it afresh).
   std::string subqueryKey(const std::vector<ScopeColumn>& scope, bool correlated) {
      const std::string alias = "k" + std::to_string(++subqueryAliases);
      auto integers = ofType(scope, ValueType::Integer);
      if (!correlated || large || integers.empty() || chance(30)) return "(SELECT max(" + alias + ".a) FROM q " + alias + ")";
      return "CAST((SELECT count(*) FROM q " + alias + " WHERE " + alias + ".a < " + pick(integers)->text + ") AS integer)";
   }

   std::string expression(ValueType type, const std::vector<ScopeColumn>& scope, int depth) {
      auto columns = ofType(scope, type);
      if (textOfNumber) std::erase_if(columns, [](const ScopeColumn* column) { return column->mixedScale; });
      if (depth <= 0 || chance(45)) {
         if (!columns.empty() && chance(75)) return pick(columns)->text;
         if (!noTypedNull && use(Construct::NullLiteral, 6)) return typedNull(type);
         return literal(type);
      }
      switch (type) {
         case ValueType::Integer:
            if (use(Construct::Arithmetic, 40)) {
               static const std::vector<std::string> operators = {" + ", " - ", " * "};
               std::string left = expression(type, scope, depth - 1);
               std::string operation = pick(operators);
               std::string right = expression(type, scope, depth - 1);
               if (operation == " * " && (readsWideColumn(left, scope) || readsWideColumn(right, scope))) operation = " + ";
               return "(" + compared(left, operation, right) + ")";
            }
            if (!noDivision && !large && !merged && use(Construct::Division, 15)) {
               divided = true;
               division = true;
               // Drawn divisor first, as the seeds' queries always were.
               std::string divisorText = expression(type, scope, depth - 1);
               const char* operation = chance(50) ? " / " : " % ";
               std::string dividend = expression(type, scope, depth - 1);
               // PostgreSQL folds a division of constants while it plans (mod(1, -1) / strpos('zz', 'p') among
               // them, and a derived table's constant column divided so), and fails on a zero divisor even when no
               // row computes it; nordad fails only when one does.
               if (!readsVaryingColumn(divisorText, scope) && !nonZeroInteger(divisorText)) divisorText = "7";
               return "(" + dividend + operation + divisorText + ")";
            }
            if (use(Construct::StringFunction, 20)) return "length(" + expression(ValueType::Text, scope, depth - 1) + ")";
            if (use(Construct::TextForm, 6)) {
               static const std::vector<std::string> functions = {"ascii(", "octet_length(", "char_length("};
               return pick(functions) + expression(ValueType::Text, scope, depth - 1) + ")";
            }
            if (use(Construct::NumericFunction, 15))
               return chance(50) ? "abs(" + expression(type, scope, depth - 1) + ")" : "mod(" + expression(type, scope, depth - 1) + ", " + divisor(type) + ")";
            if (use(Construct::TextFunction, 15))
               return chance(50) ? "position(" + expression(ValueType::Text, scope, depth - 1) + " IN " + expression(ValueType::Text, scope, depth - 1) + ")"
                                 : "strpos(" + expression(ValueType::Text, scope, depth - 1) + ", " + textPiece() + ")";
            if (use(Construct::DateExpression, 15))
               return "(" + expression(ValueType::Date, scope, depth - 1) + " - " + expression(ValueType::Date, scope, depth - 1) + ")";
            if (use(Construct::Array, 15)) return arrayInteger(scope, depth);
            if (use(Construct::Conversion, 12)) return conversion(type, scope, depth);
            break;
         case ValueType::Numeric:
            if (use(Construct::Arithmetic, 40)) {
               std::string left = expression(type, scope, depth - 1);
               const char* operation = chance(50) ? " + " : " - ";
               return "(" + compared(left, operation, expression(chance(50) ? type : ValueType::Integer, scope, depth - 1)) + ")";
            }
            if (use(Construct::Cast, 20)) return "CAST(" + expression(ValueType::Integer, scope, depth - 1) + " AS numeric(10,2))";
            // Not turned into text (see textOfNumber), nor computed for each of the large table's rows, which takes
            // PostgreSQL's numerics long.
            if (!textOfNumber && !large && use(Construct::ScaleMix, 3)) return scaledNumber(scope);
            if (use(Construct::Conversion, 12)) return conversion(type, scope, depth);
            if (use(Construct::NumericFunction, 25)) return numericFunction(type, scope, depth);
            if (use(Construct::DateExpression, 10)) return extract(scope, depth);
            break;
         case ValueType::Double:
            if (use(Construct::Arithmetic, 40)) return "(" + expression(type, scope, depth - 1) + " * " + literal(ValueType::Double) + ")";
            if (use(Construct::NumericFunction, 25)) return numericFunction(chance(70) ? type : ValueType::Integer, scope, depth);
            if (use(Construct::DateExpression, 15)) return datePart(scope, depth);
            if (use(Construct::Conversion, 15)) return conversion(type, scope, depth);
            break;
         case ValueType::Text:
            if (use(Construct::StringFunction, 30)) {
               switch (uniform(0, 3)) {
                  case 0: return "upper(" + expression(type, scope, depth - 1) + ")";
                  case 1: return "lower(" + expression(type, scope, depth - 1) + ")";
                  case 2: return "(" + expression(type, scope, depth - 1) + " || " + expression(type, scope, depth - 1) + ")";
                  default: return "substring(" + expression(type, scope, depth - 1) + " from 2 for 3)";
               }
            }
            if (use(Construct::Cast, 20)) return "CAST(" + expression(ValueType::Integer, scope, depth - 1) + " AS text)";
            if (use(Construct::Conversion, 12)) return conversion(type, scope, depth);
            if (use(Construct::TextFunction, 30)) return textFunction(scope, depth);
            if (use(Construct::Regex, 20)) return regexText(scope, depth);
            if (use(Construct::TextPart, 20)) return textPart(scope, depth);
            if (use(Construct::TextForm, 15)) return textForm(scope, depth);
            break;
         case ValueType::Date:
            if (use(Construct::Arithmetic, 30)) return "(" + expression(type, scope, depth - 1) + " + " + std::to_string(uniform(-3, 40)) + ")";
            if (use(Construct::DateExpression, 30)) {
               switch (uniform(0, 2)) {
                  case 0: return "(" + expression(type, scope, depth - 1) + " - " + std::to_string(uniform(-3, 400)) + ")";
                  case 1: return "CAST(" + expression(ValueType::Timestamp, scope, depth - 1) + " AS date)";
                  default: return "CAST(date_trunc(" + pick(truncationFields()) + ", " + expression(ValueType::Timestamp, scope, depth - 1) + ") AS date)";
               }
            }
            break;
         case ValueType::Timestamp:
            if (use(Construct::DateExpression, 60)) {
               switch (uniform(0, 4)) {
                  case 0: return "(" + expression(ValueType::Date, scope, depth - 1) + " + " + interval() + ")";
                  case 1: return "(" + expression(type, scope, depth - 1) + " - " + interval() + ")";
                  case 2: return "date_trunc(" + pick(truncationFields()) + ", " + expression(type, scope, depth - 1) + ")";
                  case 3: return "CAST(" + expression(ValueType::Date, scope, depth - 1) + " AS timestamp)";
                  default: return "(" + expression(ValueType::Date, scope, depth - 1) + " + time '10:30:15')";
               }
            }
            break;
      }
      if ((type == ValueType::Numeric || type == ValueType::Double) && !textOfNumber && use(Construct::MixedType, 12))
         return mixedNumber(type, scope, depth);
      if (type != ValueType::Double && use(Construct::NullSafeComparison, 10)) {
         switch (uniform(0, 2)) {
            // A numeric operand may be an integer one ("7"): the result has the first operand's type, which
            // PostgreSQL widens to the second's, so the first is made a numeric.
            case 0:
               return "NULLIF(" + (type == ValueType::Numeric ? "(" + expression(type, scope, depth - 1) + " + 0.00)" : expression(type, scope, depth - 1)) +
                  ", " + expression(type, scope, depth - 1) + ")";
            case 1: return std::string(chance(50) ? "GREATEST(" : "LEAST(") + expression(type, scope, depth - 1) + ", " + expression(type, scope, depth - 1) + ")";
            default:
               return std::string(chance(50) ? "GREATEST(" : "LEAST(") + expression(type, scope, depth - 1) + ", " + expression(type, scope, depth - 1) + ", " +
                  literal(type) + ")";
         }
      }
      if (use(Construct::Case, 25))
         return "CASE WHEN " + predicate(scope, depth - 1) + " THEN " + expression(type, scope, depth - 1) + " ELSE " +
            expression(type, scope, depth - 1) + " END";
      if (use(Construct::CaseNull, 5)) return caseWithNulls(type, scope, depth);
      if (use(Construct::Coalesce, 25)) return "COALESCE(" + expression(type, scope, depth - 1) + ", " + literal(type) + ")";
      if (type == ValueType::Integer && !large && !columns.empty() && use(Construct::LargeTable, 6)) return largeScalar(columns);
      if (type == ValueType::Integer && !columns.empty() && use(Construct::BranchSubquery, 6)) return branchSubquery(columns, scope, depth);
      if (type == ValueType::Integer && !large && !columns.empty() && use(Construct::DeepCorrelation, 1)) {
         std::string middle = "d" + std::to_string(++subqueryAliases), inner = "d" + std::to_string(++subqueryAliases);
         return "CAST((SELECT count(*) FROM q " + middle + " WHERE " + middle + ".a >= " + pick(columns)->text + " AND EXISTS (SELECT 1 FROM r " + inner +
            " WHERE " + inner + ".a = " + middle + ".a AND " + inner + ".id > " + pick(columns)->text + ")) AS integer)";
      }
      if (use(Construct::ScalarSubquery, 15) && type == ValueType::Integer)
         return "(SELECT max(q2.a) FROM q q2" + (!columns.empty() && use(Construct::Correlated, 50) ? " WHERE q2.id <= " + pick(columns)->text : std::string()) + ")";
      if ((type == ValueType::Integer || type == ValueType::Text) && use(Construct::OrderedSubquery, 10)) return orderedSubquery(type, scope);
      if (!columns.empty()) return pick(columns)->text;
      return literal(type);
   }

   // A CASE whose branches yield NULL, that has no ELSE, whose operand meets NULL, or that holds another.
   std::string caseWithNulls(ValueType type, const std::vector<ScopeColumn>& scope, int depth) {
      switch (uniform(0, 3)) {
         case 0:
            return chance(50) ? "CASE WHEN " + predicate(scope, depth - 1) + " THEN NULL ELSE " + expression(type, scope, depth - 1) + " END"
                              : "CASE WHEN " + predicate(scope, depth - 1) + " THEN " + expression(type, scope, depth - 1) + " ELSE NULL END";
         case 1:
            return "CASE WHEN " + predicate(scope, depth - 1) + " THEN " + expression(type, scope, depth - 1) + " WHEN " + predicate(scope, depth - 1) +
               " THEN " + expression(type, scope, depth - 1) + " END";
         case 2: {
            // The operand is read from a column or computed (a bare NULL operand has no type to compare by).
            ValueType compared = chance(60) ? ValueType::Integer : ValueType::Text;
            auto columns = ofType(scope, compared);
            std::string operand = !columns.empty() && chance(70) ? pick(columns)->text : "COALESCE(" + expression(compared, scope, 0) + ", " + literal(compared) + ")";
            std::string text = "CASE " + operand;
            for (int i = uniform(1, 3); i > 0; --i) text += " WHEN " + (chance(30) ? std::string("NULL") : expression(compared, scope, 0)) + " THEN " + expression(type, scope, depth - 1);
            return text + (chance(50) ? " ELSE " + expression(type, scope, depth - 1) : std::string()) + " END";
         }
         default: {
            std::string tested = expression(anyType(), scope, depth - 1);
            return "CASE WHEN " + tested + " IS NULL THEN " + expression(type, scope, depth - 1) + " ELSE CASE WHEN " + predicate(scope, depth - 1) +
               " THEN " + expression(type, scope, depth - 1) + " END END";
         }
      }
   }

   // q's ids of the rows whose a is the key: two for the key 3, which takes no branch that reads them.
   std::string branchSubquery(const std::vector<const ScopeColumn*>& integers, const std::vector<ScopeColumn>& scope, int depth) {
      std::string key = pick(integers)->text, subquery = "(SELECT q2.id FROM q q2 WHERE q2.a = " + key + ")";
      bool divisionBefore = noDivision;
      // A division by zero beside the subquery would make which error comes first the engine's choice.
      noDivision = true;
      std::string text;
      switch (uniform(0, 2)) {
         case 0:
            text = "CASE WHEN " + key + " <> 3" + (chance(50) ? " AND " + predicate(scope, depth - 1) : std::string()) + " THEN " + subquery + " ELSE " +
               expression(ValueType::Integer, scope, depth - 1) + " END";
            break;
         case 1:
            text = "CASE WHEN " + key + " = 3 THEN " + expression(ValueType::Integer, scope, depth - 1) + " WHEN " + predicate(scope, depth - 1) + " THEN " +
               literal(ValueType::Integer) + " ELSE " + subquery + " END";
            break;
         default: text = "COALESCE(CASE WHEN " + key + " = 3 THEN " + std::to_string(uniform(-9, 9)) + " END, " + subquery + ")"; break;
      }
      noDivision = divisionBefore;
      return text;
   }

   // A choice between values of a narrower and a wider number type: the wider one is the result's type.
   std::string mixedNumber(ValueType type, const std::vector<ScopeColumn>& scope, int depth) {
      ValueType narrow = type == ValueType::Double && chance(50) ? ValueType::Numeric : ValueType::Integer;
      const bool typedNullBefore = noTypedNull;
      noTypedNull = true;
      std::string wide = expression(type, scope, depth - 1), other = expression(narrow, scope, depth - 1);
      noTypedNull = typedNullBefore;
      if (chance(50)) std::swap(wide, other);
      switch (uniform(0, 3)) {
         case 0: return "CASE WHEN " + predicate(scope, depth - 1) + " THEN " + wide + " ELSE " + other + " END";
         // No ELSE: NULL where the condition is not true.
         case 1: return "CASE WHEN " + predicate(scope, depth - 1) + " THEN " + wide + (chance(50) ? " WHEN " + predicate(scope, 0) + " THEN " + other : "") + " END";
         case 2: return "COALESCE(" + wide + ", " + other + (chance(50) ? ", " + literal(chance(50) ? type : narrow) : "") + ")";
         default: return std::string(chance(50) ? "GREATEST(" : "LEAST(") + wide + ", " + other + (chance(40) ? ", " + literal(narrow) : "") + ")";
      }
   }

   // IN lists and BETWEEN bounds that hold NULL or the scope's values: a comparison with NULL is unknown, so NOT IN
   // with a NULL keeps no row, and a BETWEEN with a NULL bound only the rows the other bound rules out, negated.
   // A number's list may mix integers, numerics and doubles, which are compared as the widest of them.
   std::string nullList(const std::vector<ScopeColumn>& scope, int depth) {
      ValueType type = pick(std::vector<ValueType>{ValueType::Integer, ValueType::Numeric, ValueType::Text, ValueType::Date});
      const bool mixed = (type == ValueType::Integer || type == ValueType::Numeric) && use(Construct::MixedType, 25);
      auto element = [&] {
         ValueType own = mixed ? pick(std::vector<ValueType>{ValueType::Integer, ValueType::Numeric, ValueType::Double}) : type;
         return chance(30) ? std::string("NULL") : chance(50) ? expression(own, scope, 0) : literal(own);
      };
      std::string tested = expression(type, scope, depth);
      if (chance(50)) {
         // NOT IN is a conjunction of comparisons, which PostgreSQL splits into conditions and orders by cost: an
         // element that may fail is written only under IN, whose comparisons stay in the order written.
         const bool negated = chance(40);
         const bool failing = !negated && negations == 0 && chance(20);
         auto listed = [&] { return failing && chance(50) ? expression(mixed ? ValueType::Integer : type, scope, 1) : element(); };
         std::string list = listed();
         for (int i = uniform(1, 3); i > 0; --i) list += ", " + listed();
         return tested + (negated ? " NOT IN (" : " IN (") + list + ")";
      }
      // A NULL bound, or bounds of the scope's values: no constant empty range to fold.
      emptyRange = true;
      static const std::vector<std::string> forms = {" BETWEEN ", " NOT BETWEEN ", " BETWEEN SYMMETRIC ", " NOT BETWEEN SYMMETRIC "};
      return tested + pick(forms) + element() + " AND " + element();
   }

   // A subquery of the large table for each row of a small one: the count or the largest value among the rows
   // of a key, cast as counts elsewhere are.
   std::string largeScalar(const std::vector<const ScopeColumn*>& integers) {
      std::string key = pick(integers)->text;
      switch (uniform(0, 2)) {
         case 0: return "CAST((SELECT count(*) FROM g g2 WHERE g2.b = " + key + ") AS integer)";
         case 1: return "(SELECT max(g2.a) FROM g g2 WHERE g2.b = " + key + " AND g2.id > " + std::to_string(uniform(0, 29000)) + ")";
         default: return "(SELECT min(g2.id) FROM g g2 WHERE g2.a = " + key + ")";
      }
   }

   std::string largeCondition(const std::vector<const ScopeColumn*>& integers) {
      std::string key = pick(integers)->text, bound = std::to_string(uniform(-50, 149));
      switch (uniform(0, 3)) {
         case 0: return key + (chance(30) ? " NOT IN " : " IN ") + "(SELECT g3.b FROM g g3 WHERE g3.a > " + bound + ")";
         case 1: return key + " NOT IN (SELECT g3.a FROM g g3 WHERE g3.a IS NOT NULL AND g3.b = " + std::to_string(uniform(-6, 6)) + ")";
         case 2: return std::string(chance(30) ? "NOT " : "") + "EXISTS (SELECT 1 FROM g g3 WHERE g3.a = " + key + " AND g3.b > " + std::to_string(uniform(-6, 6)) + ")";
         default: return "(SELECT count(*) FROM g g3 WHERE g3.b = " + key + ")" + (chance(50) ? " > " : " < ") + std::to_string(uniform(2200, 2400));
      }
   }

   // The large table alone, joined with a small one on a key (either side first), or with itself one to one.
   std::string largeFrom(std::vector<ScopeColumn>& scope) {
      large = true;
      static const std::vector<std::string> kinds = {" JOIN ", " LEFT JOIN ", " RIGHT JOIN ", " FULL JOIN "};
      switch (uniform(0, 4)) {
         case 0:
         case 1: scope = columnsOf(tableG, "t"); return "g t";
         case 2: {
            bool withQ = chance(50);
            scope = columnsOf(tableG, "x");
            auto right = columnsOf(withQ ? tableQ : tableR, "y");
            scope.insert(scope.end(), right.begin(), right.end());
            std::string condition = withQ ? (chance(70) ? "x.a = y.a" : "x.s = y.s") : (chance(50) ? "x.b = y.a" : "x.a = y.b");
            return std::string("g x") + pick(kinds) + (withQ ? "q y" : "r y") + " ON " + condition + (chance(30) ? " AND x.id > 15000" : "");
         }
         case 3: {
            scope = columnsOf(tableR, "x");
            auto right = columnsOf(tableG, "y");
            scope.insert(scope.end(), right.begin(), right.end());
            return "r x" + pick(kinds) + "g y ON " + (chance(50) ? "y.b = x.a" : "y.a = x.b AND y.d > x.d");
         }
         default: {
            scope = columnsOf(tableG, "x");
            auto right = columnsOf(tableG, "y");
            scope.insert(scope.end(), right.begin(), right.end());
            std::string condition = chance(60) ? "y.id = x.id + " + std::to_string(uniform(-2, 200)) : "y.id = x.a";
            return std::string("g x") + (chance(50) ? " JOIN " : " LEFT JOIN ") + "g y ON " + condition;
         }
      }
   }

   // A derived table of one table's rows in a total order, cut by LIMIT (and OFFSET): its id and two columns.
   std::string limitedTable(const TableInfo& table, const std::string& alias, std::vector<ScopeColumn>& scope) {
      std::vector<ScopeColumn> inner = columnsOf(table, "i");
      bool divisionBefore = noDivision;
      noDivision = true;
      scope.clear();
      std::string items = "i.id AS id";
      scope.push_back({alias + ".id", ValueType::Integer});
      for (int i = 1; i <= 2; ++i) {
         ValueType type = i == 1 ? ValueType::Integer : anyType();
         std::string item = expression(type, inner, 1);
         items += ", " + item + " AS v" + std::to_string(i);
         scope.push_back({alias + ".v" + std::to_string(i), type, writesNonFiniteDouble(item), false, type == ValueType::Numeric && !ofOneScale(item), !readsColumn(item)});
      }
      std::string where = chance(50) ? " WHERE " + predicate(inner, 1) : "";
      noDivision = divisionBefore;
      int rows = uniform(1, &table == &tableG ? 40 : 6);
      return "(SELECT " + items + " FROM " + table.name + " i" + where + " ORDER BY " + pick(inner).text + subqueryOrdering() + ", i.id" +
         (chance(50) ? " DESC" : "") + " LIMIT " + std::to_string(rows) + (chance(30) ? " OFFSET " + std::to_string(uniform(1, 3)) : "") + ") " + alias;
   }

   // A LIMIT's rows joined with a table, or two LIMITs' rows joined with each other; the large table's top rows
   // among them.
   std::string limitedJoin(std::vector<ScopeColumn>& scope) {
      bool fromLarge = generator.enabled.contains(Construct::LargeTable) && chance(40);
      // Set before the derived table's conditions are written: none reads the large table once per row.
      large = large || fromLarge;
      std::vector<ScopeColumn> left, right;
      std::string first = limitedTable(fromLarge ? tableG : chance(50) ? tableR : tableQ, "l1", left);
      static const std::vector<std::string> kinds = {" JOIN ", " LEFT JOIN ", " RIGHT JOIN ", " FULL JOIN "};
      std::string text;
      if (chance(50)) {
         right = columnsOf(tableQ, "y");
         text = first + pick(kinds) + "q y ON l1.v1 = y.a";
      } else {
         std::string second = limitedTable(chance(50) ? tableR : tableQ, "l2", right), kind = pick(kinds);
         // PostgreSQL joins FULL only on equalities.
         text = first + kind + second + " ON l1.v1 " + (kind == " FULL JOIN " || chance(70) ? "= " : "< ") + "l2.v1";
      }
      if (fromLarge) query.constructs.insert(Construct::LargeTable);
      scope = left;
      scope.insert(scope.end(), right.begin(), right.end());
      return text;
   }

   // A direction and a place of NULLs for a key of an ordered subquery.
   std::string subqueryOrdering() {
      static const std::vector<std::string> directions = {" ASC", " DESC", ""}, nulls = {" NULLS FIRST", " NULLS LAST", ""};
      return pick(directions) + pick(nulls);
   }

   std::string subqueryOrder() {
      static const std::vector<std::string> keys = {"o.a", "o.s", "o.n"};
      return " ORDER BY " + pick(keys) + subqueryOrdering() + ", o.id";
   }

   // q's value at an offset of an order with NULLs first or last, ties broken by the id; perhaps only among the
   // rows up to an integer of the scope.
   std::string orderedSubquery(ValueType type, const std::vector<ScopeColumn>& scope) {
      auto integers = ofType(scope, ValueType::Integer);
      std::string where = !integers.empty() && use(Construct::Correlated, 40) ? " WHERE o.id <= " + pick(integers)->text : "";
      return std::string("(SELECT ") + (type == ValueType::Integer ? "o.a" : "o.s") + " FROM q o" + where + subqueryOrder() + " LIMIT 1 OFFSET " +
         std::to_string(uniform(0, 3)) + ")";
   }

   ValueType anyType() {
      static const std::vector<ValueType> types = {ValueType::Integer, ValueType::Integer, ValueType::Numeric, ValueType::Double,
         ValueType::Text, ValueType::Date};
      ValueType type = pick(types);
      if (type == ValueType::Date && use(Construct::DateExpression, 40)) return ValueType::Timestamp;
      return type;
   }

   std::string textPiece() {
      static const std::vector<std::string> pieces = {"'a'", "'p'", "''", "'ä'", "'an'", "'%'", "'本'"};
      return pick(pieces);
   }

   std::string textFunction(const std::vector<ScopeColumn>& scope, int depth) {
      std::string text = expression(ValueType::Text, scope, depth - 1);
      switch (uniform(0, 9)) {
         case 0: return "substr(" + text + ", " + std::to_string(uniform(-2, 6)) + ")";
         case 1: return "substr(" + text + ", " + std::to_string(uniform(-2, 6)) + ", " + std::to_string(uniform(0, 4)) + ")";
         case 2: return "replace(" + text + ", " + textPiece() + ", " + textPiece() + ")";
         case 3: return std::string(chance(50) ? "lpad(" : "rpad(") + text + ", " + std::to_string(uniform(-1, 8)) + (chance(50) ? ", 'xé')" : ")");
         case 4: {
            static const std::vector<std::string> trims = {"btrim(", "ltrim(", "rtrim("};
            static const std::vector<std::string> characters = {"'ae'", "'ap'", "'e'", "'Ä'", "'語日'", "''"};
            return pick(trims) + text + (chance(80) ? ", " + pick(characters) : std::string()) + ")";
         }
         case 5: {
            static const std::vector<std::string> sides = {"BOTH", "LEADING", "TRAILING"};
            return "trim(" + pick(sides) + " " + textPiece() + " FROM " + text + ")";
         }
         case 6: return "concat(" + text + ", " + expression(ValueType::Integer, scope, depth - 1) + ", " + expression(ValueType::Text, scope, depth - 1) + ")";
         // Not of a numeric: nordad gives every numeric expression one scale (7 in a CASE with a numeric(10,2) is
         // 7.00), where PostgreSQL keeps each value's own, and the text shows it.
         case 7: return "(" + text + " || " + expression(ValueType::Integer, scope, depth - 1) + ")";
         case 8: return std::string(chance(50) ? "left(" : "right(") + text + ", " + std::to_string(uniform(-3, 5)) + ")";
         default: return "reverse(" + text + ")";
      }
   }

   // A cast between numbers of different kinds (rounding, and out of range for some values), from a text of a
   // number, or to text. A cast that may fail counts as a division: where it fails depends on what is computed,
   // and PostgreSQL fails on one of constants while it plans. No NaN or infinity is cast to a numeric, which
   // has neither in nordad ("numeric overflow").
   std::string conversion(ValueType type, const std::vector<ScopeColumn>& scope, int depth) {
      auto failing = [&](ValueType from, const std::string& to) {
         std::string operand;
         // Not in a condition either: nordad may test a condition's simple parts first.
         if (!noDivision && !large && conditions == 0) {
            bool finiteBefore = finiteOnly;
            finiteOnly = finiteOnly || to != "integer";
            std::vector<ScopeColumn> finite;
            std::copy_if(scope.begin(), scope.end(), std::back_inserter(finite), [&](const ScopeColumn& column) { return !finiteOnly || !column.special; });
            operand = expression(from, finite, depth - 1);
            finiteOnly = finiteBefore;
         }
         // Nor one of constants, which PostgreSQL computes while it plans, a derived table's among them, nor a CASE or
         // COALESCE, which it folds to a constant branch or argument where the ones before are decided by constants.
         if (!readsVaryingColumn(operand, scope) || operand.find("CASE") != std::string::npos || operand.find("COALESCE(") != std::string::npos) return "CAST(" + expression(ValueType::Integer, scope, depth - 1) + " AS " + to + ")";
         divided = true;
         failingCast = true;
         return "CAST(" + operand + " AS " + to + ")";
      };
      switch (type) {
         case ValueType::Integer: {
            static const std::vector<std::string> texts = {"' -3 '", "'+7'", "'007'", "'12'"};
            switch (uniform(0, 2)) {
               case 0: return "CAST(" + expression(ValueType::Numeric, scope, depth - 1) + " AS integer)";
               case 1: return failing(ValueType::Double, "integer");
               default: return "CAST(" + pick(texts) + " AS integer)";
            }
         }
         case ValueType::Numeric: {
            // No more fraction digits than the scale: nordad reads such a text as out of range where PostgreSQL
            // rounds it.
            static const std::vector<std::string> texts = {"'1.25'", "' -2.5 '", "'1e2'", "'+0.05'", "'-0.12'"};
            switch (uniform(0, 2)) {
               case 0: return failing(ValueType::Double, "numeric(14,2)");
               case 1: return failing(ValueType::Numeric, "numeric(8,1)");
               default: return "CAST(" + pick(texts) + " AS numeric(10,2))";
            }
         }
         case ValueType::Double: {
            static const std::vector<std::string> texts = {"'1.5e3'", "' -0.5 '", "'1e-3'", "'0.1'"};
            switch (uniform(0, 2)) {
               case 0: return "CAST(" + expression(ValueType::Numeric, scope, depth - 1) + " AS float8)";
               case 1: return "CAST(" + expression(ValueType::Integer, scope, depth - 1) + " AS float8)";
               default: return "CAST(" + pick(texts) + " AS float8)";
            }
         }
         default: {
            static const std::vector<ValueType> sources = {ValueType::Double, ValueType::Numeric, ValueType::Date, ValueType::Timestamp};
            if (chance(20)) return "CAST((" + predicate(scope, depth - 1) + ") AS text)";
            bool textBefore = textOfNumber;
            textOfNumber = true;
            std::string number = expression(pick(sources), scope, depth - 1);
            textOfNumber = textBefore;
            return "CAST(" + number + " AS text)";
         }
      }
   }

   std::string textPart(const std::vector<ScopeColumn>& scope, int depth) {
      std::string text = expression(ValueType::Text, scope, depth - 1);
      switch (uniform(0, 4)) {
         case 0: {
            // Fields from 1: nordad refuses a field below 1 ("field position must be greater than zero") where
            // PostgreSQL counts negative ones from the end.
            static const std::vector<std::string> delimiters = {"'a'", "'p'", "'pp'", "''", "'本'", "'%'"}, fields = {"1", "2", "3"};
            return "split_part(" + text + ", " + pick(delimiters) + ", " + pick(fields) + ")";
         }
         case 1: return "repeat(" + text + ", " + std::to_string(uniform(-1, 3)) + ")";
         case 2: return "initcap(" + text + ")";
         case 3: return "to_hex(" + expression(ValueType::Integer, scope, depth - 1) + ")";
         default: return "md5(" + text + ")";
      }
   }

   std::string textForm(const std::vector<ScopeColumn>& scope, int depth) {
      std::string text = expression(ValueType::Text, scope, depth - 1);
      switch (uniform(0, 6)) {
         case 0: return "reverse(" + text + ")";
         case 1: {
            std::string placed = chance(50) ? literal(ValueType::Text) : expression(ValueType::Text, scope, depth - 1);
            return "overlay(" + text + " placing " + placed + " from " + std::to_string(uniform(1, 5)) +
               (chance(60) ? " for " + std::to_string(uniform(0, 3)) : std::string()) + ")";
         }
         case 2: {
            static const std::vector<std::string> separators = {"'-'", "''", "E'\\t'", "NULL", "', '"};
            return "concat_ws(" + pick(separators) + ", " + text + ", " + expression(ValueType::Integer, scope, depth - 1) + ", " +
               expression(chance(50) ? ValueType::Text : ValueType::Date, scope, depth - 1) + ")";
         }
         case 3: return "quote_literal(" + text + ")";
         case 4: {
            // The part between the escaped double quotes, NULL where the text does not match.
            static const std::vector<std::string> patterns = {"'%#\"p_#\"%'", "'#\"b%#\"c'", "'%#\"[a-e]+#\"%'", "'#\"%#\"'", "'_#\"%#\"_'"};
            return "substring(" + text + " similar " + pick(patterns) + " escape '#')";
         }
         case 5: {
            // Code points from 32 on: chr(0) is refused.
            return "chr(abs(" + expression(ValueType::Integer, scope, depth - 1) + ") % 300 + 32)";
         }
         default: {
            static const std::vector<std::string> escaped = {"E'it\\'s'", "E'a\\tb'", "E'\\x41\\u00e4'", "E'back\\\\slash'", "E'%\\\\_'"};
            return "(" + text + " || " + pick(escaped) + ")";
         }
      }
   }

   // Over an integer the one-argument functions but abs answer a double, as PostgreSQL resolves them.
   std::string numericFunction(ValueType type, const std::vector<ScopeColumn>& scope, int depth) {
      std::string value = expression(type, scope, depth - 1);
      // A numeric expression may be an integer one ("7"), whose sign or rounding PostgreSQL answers as a double,
      // which no form with digits or mod takes: adding 0.00 keeps it numeric.
      if (type == ValueType::Numeric) value = "(" + value + " + 0.00)";
      // Adding a zero turns the negative zero that rounding a small negative double gives into a zero: the two
      // are one value to DISTINCT, GROUP BY and set operations, which may keep either text form.
      std::string zero = type == ValueType::Double ? " + 0::float8" : "";
      switch (uniform(0, 6)) {
         case 0: return "(round(" + value + ")" + zero + ")";
         case 1: return "(trunc(" + value + ")" + zero + ")";
         case 2: {
            // With digits only over a numeric: PostgreSQL has no round(double precision, integer).
            if (type != ValueType::Numeric) return "abs(" + value + ")";
            return std::string(chance(50) ? "round(" : "trunc(") + value + ", " + std::to_string(uniform(-1, 3)) + ")";
         }
         case 3: return "(" + std::string(chance(50) ? "ceil(" : "floor(") + value + ")" + zero + ")";
         case 4: return "sign(" + value + ")";
         case 5: {
            if (type == ValueType::Numeric) return "mod(" + value + ", " + divisor(type) + ")";
            // No exponent that fails on some bases (0 to a negative power, a negative one to a fraction): where
            // such an error is raised depends on the order conditions are evaluated in.
            static const std::vector<std::string> exponents = {"2", "0", "3"};
            return "power(" + value + ", " + pick(exponents) + ")";
         }
         default: return "abs(" + value + ")";
      }
   }

   // Whether the expression names one of the scope's wide columns.
   static bool readsWideColumn(std::string_view text, const std::vector<ScopeColumn>& scope) {
      return readsColumnOf(text, scope, [](const ScopeColumn& column) { return column.wide; });
   }
   // Whether the expression names one of the scope's columns whose values vary: not a derived table's constant,
   // which PostgreSQL puts in the column's place while it plans.
   static bool readsVaryingColumn(std::string_view text, const std::vector<ScopeColumn>& scope) {
      return readsColumnOf(text, scope, [](const ScopeColumn& column) { return !column.constant; });
   }
   static bool readsColumnOf(std::string_view text, const std::vector<ScopeColumn>& scope, bool (*chosen)(const ScopeColumn&)) {
      for (const ScopeColumn& column : scope) {
         if (!chosen(column)) continue;
         for (size_t at = text.find(column.text); at != std::string_view::npos; at = text.find(column.text, at + 1)) {
            size_t end = at + column.text.size();
            if (end == text.size() || !std::isalnum(static_cast<unsigned char>(text[end]))) return true;
         }
      }
      return false;
   }
   // Whether the expression names a column (alias.name) outside its text literals.
   static bool readsColumn(std::string_view text) {
      bool quoted = false;
      for (size_t i = 1; i + 1 < text.size(); ++i) {
         if (text[i] == '\'') quoted = !quoted;
         else if (!quoted && text[i] == '.' && std::isalpha(static_cast<unsigned char>(text[i + 1])) && std::isalnum(static_cast<unsigned char>(text[i - 1])))
            return true;
      }
      return false;
   }

   static bool nonZeroInteger(std::string_view text) {
      if (text.starts_with('-')) text.remove_prefix(1);
      return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos && text.find_first_not_of('0') != std::string_view::npos;
   }

   // A sort key's direction and place of NULLs, when chosen.
   std::string ordering() {
      if (!use(Construct::NullsOrdering, 40)) return "";
      static const std::vector<std::string> directions = {" ASC", " DESC", ""}, nulls = {" NULLS FIRST", " NULLS LAST", ""};
      return pick(directions) + pick(nulls);
   }

   // Never zero: which of a query's divisions by zero fails first, or whether one in an untaken branch or a
   // filtered row fails at all, depends on the order of evaluation, and the Division construct covers it.
   std::string divisor(ValueType type) {
      static const std::vector<std::string> integers = {"-3", "-1", "2", "5", "7"}, numerics = {"1.50", "-3.25", "0.01", "7", "-2.5"};
      return pick(type == ValueType::Numeric ? numerics : integers);
   }

   static const std::vector<std::string>& truncationFields() {
      static const std::vector<std::string> fields = {"'year'", "'quarter'", "'month'", "'week'", "'day'", "'hour'", "'minute'"};
      return fields;
   }

   std::string interval() {
      static const std::vector<std::string> intervals = {"interval '1 month'", "interval '-3 days'", "interval '1 day 02:30:00'",
         "interval '1 year 2 months'", "interval '36 hours'", "interval '-1 month -1 day'"};
      return pick(intervals);
   }

   // extract answers a numeric; a date has no time-of-day fields to extract (PostgreSQL refuses hour of a date).
   // No epoch in a query of the large table: nordad's numeric is a 64-bit integer at the scale, so an epoch of
   // some 1.6e9 seconds with six decimals takes 1.6e15 of it, and a sum of thousands of them overflows where
   // PostgreSQL's numeric has no bound. Nor in a change of m: an epoch overflows its numeric(10,2), which PostgreSQL
   // finds while it plans a constant one, even where no row is written.
   std::string extract(const std::vector<ScopeColumn>& scope, int depth) {
      static const std::vector<std::string> dateFields = {"year", "month", "day", "dow", "doy", "quarter", "week", "isodow", "isoyear", "century", "decade"};
      static const std::vector<std::string> timeFields = {"hour", "minute", "second", "epoch"}, boundedTimeFields = {"hour", "minute", "second", "minute"};
      if (chance(50)) return "extract(" + pick(dateFields) + " FROM " + expression(ValueType::Date, scope, depth - 1) + ")";
      return "extract(" + pick(chance(50) ? dateFields : large ? boundedTimeFields : timeFields) + " FROM " +
         expression(ValueType::Timestamp, scope, depth - 1) + ")";
   }

   std::string datePart(const std::vector<ScopeColumn>& scope, int depth) {
      static const std::vector<std::string> fields = {"'year'", "'month'", "'day'", "'dow'", "'doy'", "'hour'", "'minute'", "'week'"};
      return "date_part(" + pick(fields) + ", " + expression(chance(50) ? ValueType::Date : ValueType::Timestamp, scope, depth - 1) + ")";
   }

   // Patterns of letters, anchors, repetitions, groups and bracket lists only: the reference folds and classifies
   // only ASCII letters under the test cluster's C collation.
   std::string pattern() {
      static const std::vector<std::string> patterns = {"'^a'", "'p+'", "'a.p'", "'[aeiou]'", "'e$'", "'^$'", "'(an)+'", "'ä'",
         "'[^a-z]'", "'.'", "'^.{2}'", "'b%_c'", "'A'", "'p{2}|z'", "'日本'", "'(a)(.)'"};
      return pick(patterns);
   }

   std::string regexText(const std::vector<ScopeColumn>& scope, int depth) {
      std::string text = expression(ValueType::Text, scope, depth - 1);
      if (chance(30)) {
         static const std::vector<std::string> grouped = {"'(p)(.)'", "'a(.)'", "'^(.)(.*)$'", "'(an)+'", "'([^a-z])'"};
         return "(regexp_match(" + text + ", " + pick(grouped) + "))[" + std::to_string(uniform(1, 2)) + "]";
      }
      static const std::vector<std::string> replacements = {"'X'", "''", "'<\\1>'", "'[\\&]'", "'é'"}, flags = {"'g'", "'i'", "'gi'"};
      return "regexp_replace(" + text + ", " + pattern() + ", " + pick(replacements) + (chance(50) ? ", " + pick(flags) : std::string()) + ")";
   }

   // ARRAY[...] of two to four values, literals or expressions of the type, NULL among them at times.
   std::string arrayOf(ValueType type, const std::vector<ScopeColumn>& scope, int depth) {
      std::string text = "ARRAY[";
      for (int i = uniform(2, 4); i > 0; --i) text += expression(type, scope, depth) + (i > 1 ? ", " : "");
      if (chance(20)) text += ", NULL";
      return text + "]";
   }

   std::string arrayInteger(const std::vector<ScopeColumn>& scope, int depth) {
      switch (uniform(0, 2)) {
         case 0: return "(" + arrayOf(ValueType::Integer, scope, depth - 1) + ")[" + std::to_string(uniform(0, 4)) + "]";
         case 1: return "array_length(string_to_array(" + expression(ValueType::Text, scope, depth - 1) + ", " + textPiece() + "), 1)";
         default: return "cardinality(" + arrayOf(chance(50) ? ValueType::Integer : ValueType::Text, scope, depth - 1) + ")";
      }
   }

   std::string comparison(const std::vector<ScopeColumn>& scope, int depth) {
      static const std::vector<std::string> operators = {" = ", " <> ", " < ", " <= ", " > ", " >= "};
      if (use(Construct::PredicateCast, 2)) return castComparison(scope, depth);
      if (!large && use(Construct::ScaleMix, 2)) {
         static const std::vector<std::string> bounds = {"1.5000", "0.001", "-3.250", "2.8125", "0.1"};
         return scaledNumber(scope) + pick(operators) + (chance(50) ? pick(bounds) : chance(50) ? scaledNumber(scope) : expression(ValueType::Numeric, scope, depth));
      }
      if (use(Construct::MixedType, 12)) {
         static const std::vector<std::pair<ValueType, ValueType>> pairs = {{ValueType::Integer, ValueType::Numeric},
            {ValueType::Integer, ValueType::Double}, {ValueType::Numeric, ValueType::Double}, {ValueType::Date, ValueType::Timestamp}};
         if (chance(20)) {
            // A difference of timestamps holds days and a time of day; justified, 30 of its days make a month and 24
            // of its hours a day, which leaves its length, by which intervals compare, as it was.
            static const std::vector<std::string> justifications = {"", "justify_days", "justify_hours", "justify_interval"};
            auto span = [&] {
               const std::string from = expression(ValueType::Timestamp, scope, depth), to = expression(ValueType::Timestamp, scope, depth);
               return pick(justifications) + "(" + from + " - " + to + ")";
            };
            const std::string left = span();
            return left + pick(operators) + (chance(50) ? interval() : span());
         }
         auto [left, right] = pick(pairs);
         if (chance(50)) std::swap(left, right);
         return compared(expression(left, scope, depth), pick(operators), expression(right, scope, depth));
      }
      ValueType type = anyType();
      return compared(expression(type, scope, depth), pick(operators), expression(type, scope, depth));
   }

   // PostgreSQL computes a side of constants while it plans, and when that is NULL (array_length of an empty array,
   // NULLIF of equal constants) the comparison or arithmetic is NULL without the other side: a division by zero
   // there is never computed.
   std::string compared(const std::string& left, const std::string& operation, const std::string& right) {
      if (readsColumn(left) != readsColumn(right) && ((left + right).find(" / ") != std::string::npos || (left + right).find(" % ") != std::string::npos)) constantSide = true;
      return left + operation + right;
   }

   std::string predicate(const std::vector<ScopeColumn>& scope, int depth) {
      ++conditions;
      std::string text = condition(scope, depth);
      --conditions;
      return text;
   }

   std::string condition(const std::vector<ScopeColumn>& scope, int depth) {
      if (depth > 0 && chance(35)) {
         int form = uniform(0, 2);
         if (form == 2) {
            ++negations;
            std::string text = "NOT (" + predicate(scope, depth - 1) + ")";
            --negations;
            return text;
         }
         // No division under AND or OR: which side is tested first is the engine's choice (PostgreSQL orders
         // them by cost), and a division by zero on the other side may then never be computed.
         bool divisionBefore = noDivision;
         noDivision = true;
         std::string text = form == 0 ? "(" + predicate(scope, depth - 1) + " AND " + predicate(scope, depth - 1) + ")"
                                      : "(" + predicate(scope, depth - 1) + " OR " + predicate(scope, depth - 1) + ")";
         noDivision = divisionBefore;
         return text;
      }
      if (use(Construct::NullSafeComparison, 8)) {
         ValueType type = anyType();
         return expression(type, scope, depth) + (chance(50) ? " IS DISTINCT FROM " : " IS NOT DISTINCT FROM ") + expression(type, scope, depth);
      }
      if (use(Construct::NullTest, 15)) return expression(anyType(), scope, depth) + (chance(50) ? " IS NULL" : " IS NOT NULL");
      if (use(Construct::NullList, 10)) return nullList(scope, depth);
      if (use(Construct::Between, 10)) {
         ValueType type = chance(50) ? ValueType::Integer : ValueType::Numeric;
         std::string text = expression(type, scope, depth) + " BETWEEN " + literal(type) + " AND " + literal(type);
         size_t low = text.rfind(" BETWEEN ") + 9, high = text.find(" AND ", low);
         // A parameter's range may be empty, as far as the text tells.
         const std::string lower = text.substr(low, high - low), upper = text.substr(high + 5);
         if (lower.starts_with('$') || upper.starts_with('$') || std::stod(lower) > std::stod(upper)) emptyRange = true;
         return text;
      }
      if (use(Construct::InList, 10)) {
         ValueType type = chance(50) ? ValueType::Integer : ValueType::Text;
         return expression(type, scope, depth) + (chance(30) ? " NOT IN (" : " IN (") + literal(type) + ", " + literal(type) + ", " + literal(type) + ")";
      }
      if (use(Construct::Like, 10)) {
         static const std::vector<std::string> patterns = {"'a%'", "'%e'", "'_p%'", "'%'", "''", "'b\\%%'", "'%ä%'"};
         return expression(ValueType::Text, scope, depth) + (chance(30) ? " NOT LIKE " : " LIKE ") + pick(patterns);
      }
      if (use(Construct::Pattern, 8)) return patternMatch(scope, depth);
      if (use(Construct::Regex, 10)) {
         static const std::vector<std::string> operators = {" ~ ", " ~* ", " !~ ", " !~* "};
         return expression(ValueType::Text, scope, depth) + pick(operators) + pattern();
      }
      if (use(Construct::Array, 10)) {
         ValueType type = chance(60) ? ValueType::Integer : ValueType::Text;
         // An array's elements may fail at times: they and the tested value are all computed.
         return expression(type, scope, depth) + (chance(30) ? " <> ALL (" : " = ANY (") + arrayOf(type, scope, chance(20) ? 1 : 0) + ")";
      }
      auto integers = ofType(scope, ValueType::Integer);
      if (!large && !integers.empty() && use(Construct::LargeTable, 6)) return largeCondition(integers);
      if (!integers.empty() && use(Construct::InSubquery, 10))
         return pick(integers)->text + (chance(30) ? " NOT IN " : " IN ") + "(SELECT q3.a FROM q q3 WHERE q3.a IS NOT NULL" +
            (use(Construct::Correlated, 40) ? " AND q3.id <> " + pick(integers)->text : std::string()) + ")";
      if (!integers.empty() && use(Construct::NullSubquery, 4)) return nullSubquery(integers, scope, depth);
      if (!integers.empty() && !commonColumns.empty() && use(Construct::CteReuse, 8)) return commonCondition(integers);
      if (!integers.empty() && use(Construct::CorrelatedValues, 4)) return valuesCondition(integers);
      if (!integers.empty() && use(Construct::CorrelatedScalar, 5)) return correlatedScalar(integers, scope, depth);
      if (!integers.empty() && !large && use(Construct::DeepCorrelation, 1)) return deepCorrelation(integers);
      if (!integers.empty() && !large && use(Construct::SetExists, 1)) return setExists(integers);
      if (!integers.empty() && use(Construct::SubquerySetOperation, 8)) {
         bool divisionBefore = noDivision;
         noDivision = true;
         std::vector<ScopeColumn> left = columnsOf(tableQ, "q5"), right = columnsOf(tableR, "r5");
         std::string text = pick(integers)->text + (chance(30) ? " NOT IN (" : " IN (") + "SELECT q5.a FROM q q5 WHERE " + predicate(left, 0) +
            pick(setOperations()) + "SELECT r5.b FROM r r5 WHERE " + predicate(right, 0) + ")";
         noDivision = divisionBefore;
         return text;
      }
      if (!integers.empty() && use(Construct::OrderedSubquery, 8))
         return pick(integers)->text + (chance(30) ? " NOT IN " : " IN ") + "(SELECT o.a FROM q o" + subqueryOrder() + " LIMIT " +
            std::to_string(uniform(0, 4)) + " OFFSET " + std::to_string(uniform(0, 3)) + ")";
      if (!integers.empty() && use(Construct::Exists, 10))
         return std::string(chance(30) ? "NOT " : "") + "EXISTS (SELECT 1 FROM q q4 WHERE q4.a = " + pick(integers)->text +
            (use(Construct::Correlated, 30) ? "" : " AND q4.id > 2") + ")";
      return comparison(scope, depth);
   }

   // A subquery over q or r, whose a holds NULL (q's row 3, r's rows 2 and 9), correlated with the rows tested or
   // not, in IN, NOT IN, a comparison with ANY or ALL, or EXISTS; the last form tests NOT IN inside EXISTS. For the
   // rows of the large table only uncorrelated IN, NOT IN, ANY and ALL, which are not computed again for each row.
   std::string nullSubquery(const std::vector<const ScopeColumn*>& integers, const std::vector<ScopeColumn>& scope, int depth) {
      bool divisionBefore = noDivision;
      // Nor in the value tested: PostgreSQL computes it only once the subquery has a row to compare it with.
      noDivision = true;
      std::string tested = chance(60) ? pick(integers)->text : expression(ValueType::Integer, scope, depth - 1);
      const TableInfo& table = chance(50) ? tableQ : tableR;
      std::string alias = "n" + std::to_string(++subqueryAliases);
      std::string where;
      switch (large ? 0 : uniform(0, 4)) {
         case 0: break;
         case 1: where = alias + ".id <> " + pick(integers)->text; break;
         // None for the larger values tested: NOT IN and ALL over no rows are true.
         case 2: where = alias + ".id > " + pick(integers)->text; break;
         case 3: where = "(" + alias + ".a IS NULL OR " + alias + ".id < " + pick(integers)->text + ")"; break;
         default: where = predicate(columnsOf(table, alias), 0); break;
      }
      std::string from = std::string(" FROM ") + table.name + " " + alias, filter = where.empty() ? "" : " WHERE " + where;
      std::string text;
      switch (uniform(0, large ? 1 : 3)) {
         case 0: text = tested + (chance(50) ? " NOT IN (" : " IN (") + "SELECT " + alias + ".a" + from + filter + ")"; break;
         case 1: {
            static const std::vector<std::string> comparisons = {" = ANY ", " <> ALL ", " < ANY ", " >= ALL ", " <> ANY ", " = ALL ", " > SOME "};
            text = tested + pick(comparisons) + "(SELECT " + alias + ".a" + from + filter + ")";
            break;
         }
         case 2:
            text = std::string(chance(40) ? "NOT " : "") + "EXISTS (SELECT 1" + from + " WHERE (" + alias + ".a = " + tested +
               (chance(40) ? " OR " + alias + ".a IS NULL)" : ")") + (where.empty() ? "" : " AND " + where) + ")";
            break;
         default: {
            std::string inner = "n" + std::to_string(++subqueryAliases);
            text = std::string(chance(40) ? "NOT " : "") + "EXISTS (SELECT 1" + from + " WHERE " + alias + ".id = " + tested + " AND " + alias + ".a" +
               (chance(60) ? " NOT IN " : " IN ") + "(SELECT " + inner + ".b FROM r " + inner + " WHERE " + inner + ".id <> " + alias + ".id" +
               (chance(50) ? " AND " + inner + ".a IS DISTINCT FROM " + pick(integers)->text : std::string()) + "))";
            break;
         }
      }
      noDivision = divisionBefore;
      return text;
   }

   // A condition whose subquery reads the common table expression again: IN or NOT IN over its integers (NULL
   // among them at times), EXISTS correlated with the row, or a comparison with its largest integer or its count.
   std::string commonCondition(const std::vector<const ScopeColumn*>& integers) {
      std::string alias = "w" + std::to_string(++subqueryAliases + 2), key = pick(integers)->text;
      std::vector<ScopeColumn> reused = commonColumns;
      for (ScopeColumn& column : reused) column.text.replace(0, 2, alias);
      auto values = ofType(reused, ValueType::Integer);
      if (values.empty()) return "(SELECT count(*) FROM w " + alias + ")" + (chance(50) ? " > " : " <= ") + std::to_string(uniform(0, 6));
      std::string value = pick(values)->text;
      // Over the large table only its largest value: nordad stores the rows tested under IN and walks all of a
      // key's rows for each of the subquery's, which holds as many copies of a key as the large table.
      switch (large ? 1 : uniform(0, 2)) {
         case 0: return key + (chance(40) ? " NOT IN " : " IN ") + "(SELECT " + value + " FROM w " + alias + ")";
         case 1: return key + (chance(50) ? " < " : " >= ") + "(SELECT max(" + value + ") FROM w " + alias + ")";
         default:
            return std::string(chance(40) ? "NOT " : "") + "EXISTS (SELECT 1 FROM w " + alias + " WHERE " + value + " = " + key +
               (chance(50) ? " AND " + pick(values)->text + " IS NOT NULL" : std::string()) + ")";
      }
   }

   // IN or NOT IN over a VALUES list of constants, NULL and a column of the row tested. None of the large table:
   // nordad compares a row under NOT with every stored NULL of such a list, one per row of the large table.
   // The rows are compared in the order written, and those after the one that decides are not computed: a row
   // may divide by a column of the row at times, which fails where it is zero.
   std::string valuesCondition(const std::vector<const ScopeColumn*>& integers) {
      std::string rows = "(" + literal(ValueType::Integer) + ")";
      const bool failing = !large && !noDivision && !merged && use(Construct::Division, 25);
      for (int i = uniform(1, 3); i > 0; --i) {
         const bool column = chance(50);
         if (failing && chance(40)) {
            divided = division = true;
            rows += ", (" + literal(ValueType::Integer) + (chance(50) ? " / " : " % ") + pick(integers)->text + ")";
         } else {
            rows += ", (" + (chance(30) ? std::string("NULL") : column && !large ? pick(integers)->text : literal(ValueType::Integer)) + ")";
         }
      }
      return pick(integers)->text + (chance(40) ? " NOT IN " : " IN ") + "(VALUES " + rows + ")";
   }

   // A text tested against a pattern of one of the forms, negated at times.
   std::string patternMatch(const std::vector<ScopeColumn>& scope, int depth) {
      std::string tested = expression(ValueType::Text, scope, depth);
      const bool negated = chance(30);
      switch (uniform(0, 4)) {
         case 0: {
            static const std::vector<std::string> patterns = {"'A%'", "'%E'", "'_P%'", "'%ä%'", "'ÄPFEL'", "'%N_N%'", "'B\\%%'", "'%STRASSE'"};
            return tested + (negated ? " NOT ILIKE " : " ILIKE ") + pick(patterns);
         }
         case 1: {
            static const std::vector<std::string> patterns = {"'b#%#_c' ESCAPE '#'", "'%#%%' ESCAPE '#'", "'b%_c' ESCAPE ''", "'a!%' ESCAPE '!'",
               "'%!_%' ESCAPE '!'", "'B#%%' ESCAPE '#'", "'%##%' ESCAPE '#'", "'\\%' ESCAPE ''"};
            return tested + (negated ? " NOT" : "") + (chance(50) ? " LIKE " : " ILIKE ") + pick(patterns);
         }
         case 2: {
            static const std::vector<std::string> patterns = {"'(a|b)%'", "'%(an)+%'", "'[a-c]%'", "'%e'", "'_*'", "'a%|z%'", "'b#%%' ESCAPE '#'",
               "'%[0-9]%'", "''", "'Ä%'", "'(apple|kiwi)'", "'%_%_%'", "'b!_c' ESCAPE '!'", "'[^a]%'"};
            return tested + (negated ? " NOT SIMILAR TO " : " SIMILAR TO ") + pick(patterns);
         }
         case 3: {
            static const std::vector<std::string> operators = {" ~~ ", " ~~* ", " !~~ ", " !~~* "};
            static const std::vector<std::string> patterns = {"'a%'", "'%E%'", "'_'", "'%'", "'%\\_%'"};
            return tested + pick(operators) + pick(patterns);
         }
         default: {
            // The row's text as a prefix, a suffix or the whole, upper-cased at times; NULL where the text is.
            std::string fragment = expression(ValueType::Text, scope, 0);
            if (chance(30)) fragment = "upper(" + fragment + ")";
            switch (uniform(0, 2)) {
               case 0: fragment += " || '%'"; break;
               case 1: fragment = "'%' || " + fragment; break;
               default: break;
            }
            return tested + (negated ? " NOT" : "") + (chance(50) ? " LIKE (" : " ILIKE (") + fragment + ")";
         }
      }
   }

   // r x with a VALUES list of two or three numbered rows of x's values (an integer and a text), after a comma,
   // a cross join, a join or a left join with a condition on both; the first row has no NULL, which would leave a
   // column without a type of its own.
   std::string lateralValues(std::vector<ScopeColumn>& scope) {
      scope = columnsOf(tableR, "x");
      bool divisionBefore = noDivision;
      noDivision = true;
      // Of the row's columns and constants, with no subquery: nordad analyses a VALUES row where no input exists to
      // join a subquery with, and refuses one ("subqueries are not supported in this context").
      auto value = [&](ValueType type) {
         std::string plain = expression(type, scope, 0);
         switch (uniform(0, 3)) {
            case 0: return "COALESCE(" + plain + ", " + literal(type) + ")";
            case 1: return "CASE WHEN " + pick(scope).text + " IS NULL THEN NULL ELSE " + plain + " END";
            case 2: return type == ValueType::Integer ? "(" + plain + " + " + expression(type, scope, 0) + ")" : "upper(" + plain + ")";
            default: return plain;
         }
      };
      std::string rows;
      for (int i = uniform(2, 3), row = 0; i > 0; --i, ++row) {
         std::string number = row > 0 && chance(25) ? "NULL" : value(ValueType::Integer);
         std::string text = row > 0 && chance(25) ? "NULL" : value(ValueType::Text);
         rows += (row ? ", (" : "(") + std::to_string(row + 1) + ", " + number + ", " + text + ")";
      }
      std::string condition = "u.v " + pick(std::vector<std::string>{"> ", "= ", "<> "}) + "x.id" + (chance(40) ? " OR u.w IS NULL" : "");
      noDivision = divisionBefore;
      // Numbered: two rows of one x may hold the same values, and an order of the rows is total only with u.id.
      std::string values = "LATERAL (VALUES " + rows + ") u (id, v, w)";
      scope.insert(scope.end(), {{"u.id", ValueType::Integer}, {"u.v", ValueType::Integer}, {"u.w", ValueType::Text}});
      switch (uniform(0, 3)) {
         case 0: return "r x, " + values;
         case 1: return "r x CROSS JOIN " + values;
         case 2: return "r x JOIN " + values + " ON " + condition;
         default: return "r x LEFT JOIN " + values + " ON " + condition;
      }
   }

   // A value compared with an aggregate of q's rows that a correlation with the row keeps: NULL for avg, min and
   // sum where none does, a count then 0.
   std::string correlatedScalar(const std::vector<const ScopeColumn*>& integers, const std::vector<ScopeColumn>& scope, int depth) {
      static const std::vector<std::string> operators = {" = ", " <> ", " < ", " <= ", " > ", " >= "};
      std::string alias = "c" + std::to_string(++subqueryAliases), key = pick(integers)->text;
      bool divisionBefore = noDivision;
      noDivision = true;
      std::string text;
      switch (uniform(0, 3)) {
         case 0:
            text = expression(ValueType::Numeric, scope, depth - 1) + pick(operators) + "(SELECT avg(" + alias + ".n) FROM q " + alias + " WHERE " + alias +
               ".a = " + key + ")";
            break;
         case 1:
            text = expression(ValueType::Integer, scope, depth - 1) + pick(operators) + "(SELECT count(*) FROM q " + alias + " WHERE " + alias + ".a " +
               (chance(50) ? "< " : "= ") + key + ")";
            break;
         case 2:
            text = expression(ValueType::Text, scope, depth - 1) + pick(operators) + "(SELECT min(" + alias + ".s) FROM q " + alias + " WHERE " + alias +
               ".a = " + key + ")";
            break;
         default:
            text = "(SELECT sum(" + alias + ".a) FROM q " + alias + " WHERE " + alias + ".id <= " + key + ")" +
               (chance(30) ? std::string(" IS NULL") : pick(operators) + expression(ValueType::Integer, scope, depth - 1));
            break;
      }
      noDivision = divisionBefore;
      return text;
   }

   // One or two window functions over a partition by an expression of the scope's values. Ordered by another
   // expression, only functions that answer alike for peers; ordered totally, also row_number, lag, lead and
   // first_value. Named in a WINDOW clause at times. Integer arguments only: a sum of doubles depends on its order.
   std::vector<std::string> partitionedWindows(const std::vector<ScopeColumn>& scope) {
      bool divisionBefore = noDivision;
      noDivision = true;
      auto keyOf = [&](ValueType type) {
         std::string key = expression(type, scope, 1);
         return orderableByExpression(key) ? key : pick(scope).text;
      };
      std::string partition = keyOf(anyType());
      bool byPeers = chance(50);
      std::string order = byPeers ? keyOf(anyType()) + ordering() : totalOrder(scope);
      noDivision = divisionBefore;
      static const std::vector<std::string> peerCalls = {"rank()", "dense_rank()", "count(*)", "sum(@)", "min(@)", "max(@)", "count(@)"},
                                            totalCalls = {"row_number()", "lag(@)", "lead(@, 2)", "first_value(@)", "sum(@)"};
      auto integers = ofType(scope, ValueType::Integer);
      auto call = [&] {
         std::string text = pick(byPeers ? peerCalls : totalCalls);
         if (size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, pick(integers)->text);
         return text;
      };
      std::string window = "PARTITION BY " + partition + " ORDER BY " + order;
      if (!chance(40)) return {call() + " OVER (" + window + ")"};
      windowClause = " WINDOW pw AS (" + window + ")";
      std::vector<std::string> calls = {call() + " OVER pw"};
      if (chance(50)) calls.push_back(call() + " OVER pw");
      return calls;
   }

   // Subqueries two levels deep, the inner one reading the outer query's row: beside the middle one's column, alone
   // in a scalar aggregate the middle one compares with, or under NOT IN, ANY and ALL.
   std::string deepCorrelation(const std::vector<const ScopeColumn*>& integers) {
      static const std::vector<std::string> quantified = {" = ANY ", " > ALL ", " <> ALL ", " <= SOME "};
      std::string key = pick(integers)->text, other = pick(integers)->text;
      std::string middle = "d" + std::to_string(++subqueryAliases), inner = "d" + std::to_string(++subqueryAliases);
      switch (uniform(0, 4)) {
         case 0:
            return std::string(chance(30) ? "NOT " : "") + "EXISTS (SELECT 1 FROM q " + middle + " WHERE " + middle + ".a = " + key + " AND " +
               (chance(40) ? "NOT " : "") + "EXISTS (SELECT 1 FROM r " + inner + " WHERE " + inner + ".b = " + middle + ".id AND " + inner + ".id <> " + other + "))";
         case 1:
            return key + (chance(40) ? " NOT IN " : " IN ") + "(SELECT " + middle + ".a FROM q " + middle + " WHERE " + middle + ".id > (SELECT min(" + inner +
               ".id) FROM r " + inner + " WHERE " + inner + ".a = " + other + "))";
         case 2:
            return "(SELECT count(*) FROM q " + middle + " WHERE " + middle + ".a < " + key + " AND " + middle + ".id NOT IN (SELECT " + inner + ".b FROM r " +
               inner + " WHERE " + inner + ".id < " + other + " AND " + inner + ".b IS NOT NULL))" + (chance(50) ? " > " : " = ") + std::to_string(uniform(0, 3));
         case 3:
            return key + pick(quantified) + "(SELECT " + middle + ".id FROM q " + middle + " WHERE " + middle + ".a IS NOT DISTINCT FROM (SELECT max(" + inner +
               ".a) FROM r " + inner + " WHERE " + inner + ".b = " + other + " AND " + inner + ".id <> " + middle + ".id))";
         default:
            return "EXISTS (SELECT 1 FROM q " + middle + " WHERE " + middle + ".id IN (SELECT " + inner + ".id FROM r " + inner + " WHERE " + inner + ".a = " +
               key + " OR " + inner + ".b = " + other + "))";
      }
   }

   // A set operation of q's and r's rows, one branch or both reading the row tested: under EXISTS, in IN, or counted.
   std::string setExists(const std::vector<const ScopeColumn*>& integers) {
      std::string key = pick(integers)->text, other = pick(integers)->text, operation = pick(setOperations());
      std::string left = "e" + std::to_string(++subqueryAliases), right = "e" + std::to_string(++subqueryAliases);
      std::string negation = chance(35) ? "NOT " : "";
      switch (uniform(0, 3)) {
         case 0:
            return negation + "EXISTS (SELECT " + left + ".a FROM q " + left + " WHERE " + left + ".a = " + key + operation + "SELECT " + right + ".b FROM r " +
               right + " WHERE " + right + ".id > " + other + ")";
         case 1:
            return negation + "EXISTS (SELECT " + left + ".id FROM q " + left + " WHERE " + left + ".id < " + key + operation + "SELECT " + right + ".id FROM r " +
               right + " WHERE " + right + ".a = " + other + ")";
         case 2:
            return key + (chance(35) ? " NOT IN " : " IN ") + "(SELECT " + left + ".a FROM q " + left + " WHERE " + left + ".id < " + other + operation +
               "SELECT " + right + ".b FROM r " + right + " WHERE " + right + ".b <> " + key + ")";
         default:
            return "(SELECT count(*) FROM (SELECT " + left + ".a FROM q " + left + " WHERE " + left + ".a <= " + key + operation + "SELECT " + right + ".a FROM r " +
               right + " WHERE " + right + ".id >= " + other + ") " + left + "s)" + (chance(50) ? " >= " : " = ") + std::to_string(uniform(0, 4));
      }
   }

   // A HAVING condition on an aggregate of the values a condition keeps. No avg: nordad's of numerics has four
   // decimals, and one within 0.00005 of the bound compares otherwise than PostgreSQL's.
   std::string caseHaving(const std::vector<ScopeColumn>& scope, const std::vector<std::string>& operators) {
      bool divisionBefore = noDivision;
      noDivision = true;
      std::string condition = predicate(scope, 1), text;
      switch (uniform(0, 3)) {
         case 0: text = "sum(CASE WHEN " + condition + " THEN " + expression(ValueType::Integer, scope, 1) + " ELSE 0 END)" + pick(operators) + literal(ValueType::Integer); break;
         case 1: text = "count(CASE WHEN " + condition + " THEN 1 END)" + pick(operators) + std::to_string(uniform(0, 3)); break;
         case 2:
            text = std::string(chance(50) ? "max(" : "min(") + "CASE WHEN " + condition + " THEN " + expression(ValueType::Text, scope, 1) + " END)" +
               (chance(50) ? " IS NULL" : " IS NOT NULL");
            break;
         default:
            text = "sum(CASE WHEN " + condition + " THEN " + expression(ValueType::Numeric, scope, 1) + " END)" + pick(operators) + literal(ValueType::Numeric);
            break;
      }
      noDivision = divisionBefore;
      return text;
   }

   // A comparison of a value cast to another type with a value of that type; no cast that may fail.
   std::string castComparison(const std::vector<ScopeColumn>& scope, int depth) {
      static const std::vector<std::string> operators = {" = ", " <> ", " < ", " <= ", " > ", " >= "};
      switch (uniform(0, 6)) {
         case 0: {
            static const std::vector<std::string> patterns = {"'3%'", "'-%'", "'1_'", "'%0'"};
            std::string number = "CAST(" + expression(ValueType::Integer, scope, depth) + " AS text)";
            return number + (chance(50) ? " LIKE " + pick(patterns) : pick(operators) + expression(ValueType::Text, scope, depth));
         }
         // Rounded half away from zero.
         case 1: return "CAST(" + expression(ValueType::Numeric, scope, depth) + " AS integer)" + pick(operators) + expression(ValueType::Integer, scope, depth);
         case 2: return "CAST(" + expression(ValueType::Integer, scope, depth) + " AS numeric(16,2))" + pick(operators) + expression(ValueType::Numeric, scope, depth);
         case 3: return "CAST(" + expression(ValueType::Numeric, scope, depth) + " AS float8)" + pick(operators) + expression(ValueType::Double, scope, depth);
         case 4: {
            static const std::vector<std::string> patterns = {"'2020%'", "'19%'", "'%-01-%'", "'%9'"};
            return "CAST(" + expression(ValueType::Date, scope, depth) + " AS text) LIKE " + pick(patterns);
         }
         case 5:
            return chance(50) ? "CAST(" + expression(ValueType::Date, scope, depth) + " AS timestamp)" + pick(operators) + expression(ValueType::Timestamp, scope, depth)
                              : "CAST(" + expression(ValueType::Timestamp, scope, depth) + " AS date)" + pick(operators) + expression(ValueType::Date, scope, depth);
         default: return "CAST((" + predicate(scope, depth - 1) + ") AS integer)" + (chance(50) ? " = " : " <> ") + std::to_string(uniform(0, 1));
      }
   }

   // A numeric of the scope's or a literal's scale combined with one of another scale; of columns and literals only,
   // so that the products keep few digits.
   std::string scaledNumber(const std::vector<ScopeColumn>& scope) {
      auto numerics = ofType(scope, ValueType::Numeric);
      auto integers = ofType(scope, ValueType::Integer);
      std::string base = numerics.empty() || chance(25) ? literal(ValueType::Numeric) : pick(numerics)->text;
      static const std::vector<std::string> factors = {"1.125", "0.001", "-2.5", "0.5", "3"}, terms = {"0.001", "-0.125", "1.0005", "2"};
      switch (uniform(0, 3)) {
         case 0: return "(" + base + " * " + pick(factors) + ")";
         case 1: return "(" + base + (chance(50) ? " + " : " - ") + pick(terms) + ")";
         case 2: {
            std::string number = integers.empty() || chance(30) ? literal(ValueType::Integer) : pick(integers)->text;
            return "(CAST(" + number + " AS numeric(8,3)) - " + base + ")";
         }
         default: return "round(" + base + " * 1.125, " + std::to_string(uniform(0, 3)) + ")";
      }
   }

   // r x, q y, q z and r w in a chain of joins, inner and outer, each condition an equality with what came before
   // and at times a condition of one side or of both (not for FULL joins, which PostgreSQL forms only on equalities
   // and conditions of one side).
   std::string multiOuterJoin(std::vector<ScopeColumn>& scope) {
      static const std::vector<std::string> kinds = {" LEFT JOIN ", " RIGHT JOIN ", " FULL JOIN ", " JOIN ", " LEFT JOIN "};
      scope = columnsOf(tableR, "x");
      for (auto [table, alias] : {std::pair{&tableQ, "y"}, std::pair{&tableQ, "z"}, std::pair{&tableR, "w"}}) {
         auto more = columnsOf(*table, alias);
         scope.insert(scope.end(), more.begin(), more.end());
      }
      auto join = [&](const std::string& table, const std::vector<std::string>& equalities, const std::vector<std::string>& own,
                      const std::vector<std::string>& across) {
         std::string kind = pick(kinds), text = kind + table + " ON " + pick(equalities);
         if (chance(40)) text += " AND " + pick(own);
         if (kind != " FULL JOIN " && chance(35)) text += " AND " + pick(across);
         return text;
      };
      // At times y and z are joined first, in parentheses, and x with their join on a condition that reads both.
      if (chance(30)) {
         std::string inner = "(q y" + join("q z", {"z.a = y.a", "z.id = y.id + 1", "z.s = y.s"}, {"z.id > 1", "y.n IS NOT NULL"}, {"z.n > y.n", "z.a <> y.a"}) + ")";
         return "r x" + join(inner, {"x.a = y.a", "x.b = z.id", "x.s = COALESCE(y.s, z.s)", "COALESCE(y.id, z.id) = x.id"}, {"x.id > 2", "x.d IS NOT NULL"},
                             {"y.id IS NULL", "z.n < x.n", "x.a <> COALESCE(z.a, 0)"}) +
            join("r w", {"w.id = z.a", "w.a = y.a", "w.b = x.b"}, {"w.f IS NOT NULL"}, {"w.n < x.n", "z.id IS NOT NULL"});
      }
      return "r x" + join("q y", {"x.a = y.a", "x.s = y.s", "x.b = y.id"}, {"y.id > 2", "y.n IS NOT NULL"}, {"y.n > x.n", "x.id <> y.id"}) +
         join("q z", {"z.id = x.b", "z.a = y.a", "z.s = x.s", "z.id = COALESCE(y.id, x.id)"}, {"z.id > 1", "z.s IS NOT NULL"},
              {"z.n > y.n", "y.id IS NULL", "z.a <> x.a"}) +
         join("r w", {"w.id = z.a", "w.a = y.a", "w.s = COALESCE(z.s, x.s)", "w.b = x.b"}, {"w.d > date '2000-01-01'", "w.f IS NOT NULL"},
              {"w.n < x.n", "z.id IS NOT NULL", "w.a = z.a"});
   }

   // r x joined with q y or with r y on USING or NATURAL, or two derived tables with a column k of their own
   // joined NATURAL: the merged columns by their bare names (of a FULL join, the first of the two that is not
   // NULL), beside both sides' columns by their aliases.
   std::string usingJoin(std::vector<ScopeColumn>& scope) {
      static const std::vector<std::string> kinds = {" JOIN ", " LEFT JOIN ", " RIGHT JOIN ", " FULL JOIN ", " INNER JOIN ", " LEFT OUTER JOIN "};
      merged = true;
      const std::string kind = pick(kinds);
      mergedFull = kind == " FULL JOIN ";
      if (chance(20)) {
         // Numbered by their own rows: k repeats, and a and s are NULL at times, which NATURAL never matches.
         scope = {{"k", ValueType::Integer}, {"a", ValueType::Integer}, {"x.id", ValueType::Integer}, {"x.s", ValueType::Text},
            {"y.j", ValueType::Integer}, {"y.n", ValueType::Numeric}};
         return "(SELECT id, id % " + std::to_string(uniform(2, 4)) + " AS k, a, s FROM r) x NATURAL" + kind + "(SELECT id AS j, id % " +
            std::to_string(uniform(2, 4)) + " AS k, a, n FROM q) y";
      }
      const bool self = chance(35);
      scope = columnsOf(tableR, "x");
      auto right = columnsOf(self ? tableR : tableQ, "y");
      scope.insert(scope.end(), right.begin(), right.end());
      static const std::vector<std::vector<std::string>> keys = {{"a"}, {"s"}, {"a", "s"}, {"id"}, {"s", "a"}};
      const std::vector<std::string>& chosen = chance(15) ? std::vector<std::string>{} : pick(keys);
      std::string list;
      for (const std::string& key : chosen) {
         list += (list.empty() ? "" : ", ") + key;
         scope.push_back({key, key == "s" ? ValueType::Text : ValueType::Integer});
      }
      if (chosen.empty()) {
         // NATURAL: every column of both, for a self join all of them, which rows with a NULL never meet.
         for (const ColumnInfo& column : (self ? tableR : tableQ).columns) scope.push_back({column.name, column.type});
         return std::string("r x NATURAL") + kind + (self ? "r" : "q") + " y";
      }
      return "r x" + kind + (self ? "r" : "q") + " y USING (" + list + ")";
   }

   // A recursive common table expression read as w1: rows of q or r that count up until a bound, or a walk from
   // rows of r to the rows whose id is their a plus one, or whose a is their id, with a depth that bounds it;
   // UNION ALL keeps every row, UNION drops the rows met before. Its first column is no id: rows repeat it.
   std::string recursiveWith(std::vector<ScopeColumn>& scope) {
      const std::string combine = chance(50) ? " UNION ALL " : " UNION ";
      scope = {{"w1.i", ValueType::Integer}, {"w1.a", ValueType::Integer}, {"w1.s", ValueType::Text}, {"w1.k", ValueType::Integer}};
      bool divisionBefore = noDivision;
      noDivision = true;
      const bool onQ = chance(50);
      std::vector<ScopeColumn> start = columnsOf(onQ ? tableQ : tableR, "i");
      std::string seed = "SELECT i.id, i.a, i.s, 0 FROM " + std::string(onQ ? "q" : "r") + " i" + (chance(70) ? " WHERE " + predicate(start, 1) : std::string());
      std::string step;
      if (chance(50)) {
         step = "SELECT w.i + " + std::to_string(uniform(1, 5)) + ", w.a - 1, " + (chance(50) ? "w.s || '+'" : "w.s") + ", w.k + 1 FROM w WHERE w.k < " +
            std::to_string(uniform(1, 4));
      } else {
         const std::string link = chance(50) ? "n.id = w.a + 1" : "n.a = w.i";
         step = "SELECT n.id, n.a, " + std::string(chance(50) ? "n.s" : "w.s") + ", w.k + 1 FROM w JOIN r n ON " + link + " WHERE w.k < " +
            std::to_string(uniform(1, 5));
      }
      noDivision = divisionBefore;
      withClause = "WITH RECURSIVE w(i, a, s, k) AS (" + seed + combine + step + ") ";
      return "w w1";
   }

   // A text or date expression of the scope's columns, and its type: a grouping or sort key.
   // A grouping key of CASE: buckets of an integer or numeric, labels of an integer's values, or one of two values
   // of a type chosen by a condition; without ELSE at times, NULL for the rows no branch takes.
   std::pair<std::string, ValueType> caseKey(const std::vector<ScopeColumn>& scope) {
      auto numbers = ofType(scope, ValueType::Integer), numerics = ofType(scope, ValueType::Numeric);
      numbers.insert(numbers.end(), numerics.begin(), numerics.end());
      const std::string otherwise = chance(30) ? "" : " ELSE " + std::to_string(uniform(-1, 9));
      switch (numbers.empty() ? 2 : uniform(0, 2)) {
         case 0: {
            const std::string value = pick(numbers)->text;
            return {"CASE WHEN " + value + " IS NULL THEN -1 WHEN " + value + " < " + std::to_string(uniform(-3, 2)) + " THEN 0 WHEN " + value + " < " +
                       std::to_string(uniform(3, 12)) + " THEN 1" + otherwise + " END",
               ValueType::Integer};
         }
         case 1: {
            const std::string value = pick(numbers)->text;
            return {"CASE " + value + " WHEN 3 THEN 'three' WHEN 0 THEN 'zero' WHEN -5 THEN 'minus five'" + (chance(70) ? " ELSE 'other'" : "") + " END",
               ValueType::Text};
         }
         default: {
            ValueType type = anyType();
            return {"CASE WHEN " + predicate(scope, 0) + " THEN " + expression(type, scope, 0) + (chance(70) ? " ELSE " + expression(type, scope, 0) : "") +
                       " END",
               type};
         }
      }
   }

   std::pair<std::string, ValueType> keyExpression(const std::vector<ScopeColumn>& scope) {
      auto texts = ofType(scope, ValueType::Text), dates = ofType(scope, ValueType::Date);
      // Of columns of two FROM items: a sum, or the first that is not NULL.
      if (joined(scope) && chance(35)) {
         auto alias = [](const ScopeColumn* column) { return column->text.substr(0, column->text.find('.')); };
         ValueType type = chance(50) ? ValueType::Integer : ValueType::Text;
         auto columns = ofType(scope, type);
         if (!columns.empty()) {
            const ScopeColumn *first = pick(columns), *second = pick(columns);
            if (alias(first) != alias(second))
               return {type == ValueType::Integer ? "(" + first->text + " + " + second->text + ")" : "COALESCE(" + first->text + ", " + second->text + ")", type};
         }
      }
      if (!texts.empty() && (dates.empty() || chance(50))) {
         const std::string text = pick(texts)->text;
         switch (uniform(0, 4)) {
            case 0: return {"upper(" + text + ")", ValueType::Text};
            case 1: return {"substr(" + text + ", 1, 2)", ValueType::Text};
            case 2: return {"(left(" + text + ", 1) || 'x')", ValueType::Text};
            case 3: return {"length(" + text + ")", ValueType::Integer};
            default: return {"(lower(" + text + ") || '-')", ValueType::Text};
         }
      }
      if (!dates.empty()) {
         const std::string date = pick(dates)->text;
         switch (uniform(0, 3)) {
            case 0: return {"date_trunc(" + pick(truncationFields()) + ", CAST(" + date + " AS timestamp))", ValueType::Timestamp};
            case 1: return {"extract(" + std::string(chance(50) ? "year" : "month") + " FROM " + date + ")", ValueType::Numeric};
            case 2: return {"(" + date + " + " + std::to_string(uniform(-40, 40)) + ")", ValueType::Date};
            default: return {"to_char(" + date + ", 'YYYY-MM')", ValueType::Text};
         }
      }
      // A column: a bare literal is a position to ORDER BY and GROUP BY.
      const ScopeColumn& column = pick(scope);
      return {column.text, column.type};
   }

   static const std::vector<std::string>& setOperations() {
      static const std::vector<std::string> operations = {" UNION ", " UNION ALL ", " INTERSECT ", " EXCEPT ", " INTERSECT ALL ", " EXCEPT ALL "};
      return operations;
   }

   // The ids of the tables in scope, which order its rows totally.
   static std::string idsOf(const std::vector<ScopeColumn>& scope) {
      std::string ids;
      for (const ScopeColumn& column : scope)
         if (column.text.ends_with(".id")) ids += (ids.empty() ? "" : ", ") + column.text;
      return ids;
   }

   // Whether the scope's columns come from more than one FROM item.
   static bool joined(const std::vector<ScopeColumn>& scope) {
      auto alias = [](const ScopeColumn& column) { return column.text.substr(0, column.text.find('.')); };
      return std::any_of(scope.begin(), scope.end(), [&](const ScopeColumn& column) { return alias(column) != alias(scope.front()); });
   }

   // Keys that order the scope's rows totally: the ids of its FROM items and, where one has none (a grouped derived
   // table extended with NULLs by an outer join), every other column too, on all of which the rows that tie agree.
   static std::string totalOrder(const std::vector<ScopeColumn>& scope) {
      std::set<std::string> aliases, identified;
      for (const ScopeColumn& column : scope) {
         std::string alias = column.text.substr(0, column.text.find('.'));
         aliases.insert(alias);
         if (column.text.ends_with(".id")) identified.insert(alias);
      }
      std::string order = idsOf(scope);
      if (identified.size() < aliases.size())
         for (const ScopeColumn& column : scope)
            if (!column.text.ends_with(".id")) order += (order.empty() ? "" : ", ") + column.text;
      return order;
   }

   // A window function over a frame or at an offset, its rows ordered totally (or, for RANGE, by one
   // integer column, whose peers share a frame). Over the large table no frame's aggregate is computed afresh
   // for each row over rows whose count grows with the table's: PostgreSQL does so where the frame's start
   // moves under min or max, or where it excludes rows, and one key's thousands of peers take it minutes.
   std::string frameWindow(const std::vector<ScopeColumn>& scope) {
      auto integers = ofType(scope, ValueType::Integer);
      std::string ids = totalOrder(scope), argument = pick(integers)->text;
      std::string partition = chance(50) ? "PARTITION BY " + pick(integers)->text + " " : "";
      auto offset = [&] { return std::to_string(uniform(0, 2)); };
      static const std::vector<std::string> exclusions = {" EXCLUDE CURRENT ROW", " EXCLUDE GROUP", " EXCLUDE TIES", " EXCLUDE NO OTHERS"};
      int form = uniform(0, 10);
      if (large && form == 9) form = 10;
      switch (form) {
         case 0: return "sum(" + argument + ") OVER (" + partition + "ORDER BY " + ids + " ROWS BETWEEN " + offset() + " PRECEDING AND " + offset() + " FOLLOWING)";
         case 1: return "count(" + argument + ") OVER (" + partition + "ORDER BY " + ids + " ROWS BETWEEN UNBOUNDED PRECEDING AND " + offset() + " PRECEDING)";
         case 2:
            return std::string(chance(50) ? "min(" : "max(") + pick(scope).text + ") OVER (" + partition + "ORDER BY " + ids +
               (large ? " ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)" : " ROWS BETWEEN CURRENT ROW AND UNBOUNDED FOLLOWING)");
         case 3:
            return "sum(" + argument + ") OVER (" + partition + "ORDER BY " + pick(integers)->text + (chance(50) ? " DESC" : "") + " RANGE BETWEEN " +
               offset() + " PRECEDING AND " + offset() + " FOLLOWING)";
         case 4:
            return std::string(chance(50) ? "lag(" : "lead(") + argument + ", " + std::to_string(uniform(1, 3)) +
               (chance(50) ? ", " + literal(ValueType::Integer) : std::string()) + ") OVER (" + partition + "ORDER BY " + ids + ")";
         case 5:
            return std::string(chance(50) ? "first_value(" : "last_value(") + pick(scope).text + ") OVER (" + partition + "ORDER BY " + ids +
               " ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING)";
         case 6: return "ntile(" + std::to_string(uniform(1, 4)) + ") OVER (" + partition + "ORDER BY " + ids + ")";
         // Over one column: peers share their rank.
         case 7: return std::string(chance(50) ? "percent_rank()" : "cume_dist()") + " OVER (" + partition + "ORDER BY " + pick(scope).text + ")";
         case 8:
            return "nth_value(" + pick(scope).text + ", " + std::to_string(uniform(1, 3)) + ") OVER (" + partition + "ORDER BY " + ids +
               " ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING)";
         // Peers of one integer column, excluded or not.
         case 9:
            return "sum(" + argument + ") OVER (" + partition + "ORDER BY " + pick(integers)->text + " RANGE BETWEEN " + offset() + " PRECEDING AND " +
               offset() + " FOLLOWING" + pick(exclusions) + ")";
         // Rows and not GROUPS: nordad refuses GROUPS frames ("GROUPS frame extent not supported").
         default:
            return "count(" + argument + ") OVER (" + partition + "ORDER BY " + ids + " ROWS BETWEEN " + offset() + " PRECEDING AND " + offset() +
               " FOLLOWING" + pick(exclusions) + ")";
      }
   }

   // A window function over the groups ordered by their keys: exact aggregates only (a sum of doubles over a frame
   // has the last digits of its order of additions), the bigint sums cast (a numeric to PostgreSQL).
   std::string groupedFrame(const std::vector<ScopeColumn>& scope, const std::string& order) {
      exactOnly = true;
      std::string value = plainAggregate(scope);
      exactOnly = false;
      const std::string over = " OVER (ORDER BY " + order;
      auto offset = [&] { return std::to_string(uniform(0, 2)); };
      switch (uniform(0, 5)) {
         case 0: return "CAST(sum(count(*))" + over + " ROWS BETWEEN " + offset() + " PRECEDING AND CURRENT ROW) AS integer)";
         case 1: return std::string(chance(50) ? "lag(" : "lead(") + value + ", " + std::to_string(uniform(1, 2)) + ")" + over + ")";
         case 2: return std::string(chance(50) ? "first_value(" : "last_value(") + value + ")" + over + " ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING)";
         case 3: return "count(*)" + over + " ROWS BETWEEN CURRENT ROW AND " + offset() + " FOLLOWING)";
         case 4: return std::string(chance(50) ? "max(" : "min(") + value + ")" + over + " ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW)";
         default: return std::string(chance(50) ? "row_number()" : "ntile(3)") + over + ")";
      }
   }

   // A RANGE frame of offsets about a numeric, double or date column's value; peers (NULLs among them) share it.
   // Over the large table's rows no exclusion and no extreme: PostgreSQL computes those afresh for each row's frame
   // of thousands, which takes it seconds.
   std::string rangeFrame(const std::vector<ScopeColumn>& scope) {
      std::vector<const ScopeColumn*> keys;
      for (ValueType type : {ValueType::Numeric, ValueType::Double, ValueType::Date})
         for (const ScopeColumn* column : ofType(scope, type))
            if (!column->constant) keys.push_back(column);
      auto integers = ofType(scope, ValueType::Integer);
      // Mostly not over the large table's rows, whose frames of thousands of numerics take PostgreSQL long.
      if (keys.empty() || (large && chance(70))) return frameWindow(scope);
      const ScopeColumn& key = *pick(keys);
      auto offset = [&]() -> std::string {
         switch (key.type) {
            case ValueType::Numeric: return pick(std::vector<std::string>{"0", "0.5", "1.25", "10"});
            case ValueType::Double: return pick(std::vector<std::string>{"0::float8", "0.5::float8", "2.5::float8", "1e3::float8"});
            default: return pick(std::vector<std::string>{"interval '0 days'", "interval '1 day'", "interval '40 days'", "interval '1 year'"});
         }
      };
      auto bound = [&](const char* side) { return chance(20) ? std::string(side[0] == 'P' ? "UNBOUNDED PRECEDING" : "UNBOUNDED FOLLOWING") : offset() + " " + side; };
      std::string start = chance(20) ? "CURRENT ROW" : bound("PRECEDING"), end = chance(20) ? "CURRENT ROW" : bound("FOLLOWING");
      static const std::vector<std::string> exclusions = {"", "", " EXCLUDE CURRENT ROW", " EXCLUDE GROUP", " EXCLUDE TIES"};
      static const std::vector<std::string> directions = {"", " DESC", " NULLS FIRST", " DESC NULLS LAST"};
      std::string partition = chance(40) ? "PARTITION BY " + pick(integers)->text + " " : "";
      std::string exclusion = pick(exclusions);
      if (large) exclusion.clear();
      std::string over = " OVER (" + partition + "ORDER BY " + key.text + pick(directions) + " RANGE BETWEEN " + start + " AND " + end + exclusion + ")";
      auto numbers = ofType(scope, ValueType::Numeric);
      int form = uniform(0, 3);
      if (large && form == 2) form = 1;
      switch (form) {
         case 0: return "sum(" + pick(integers)->text + ")" + over;
         case 1: return "count(*)" + over;
         case 2: return std::string(chance(50) ? "min(" : "max(") + pick(scope).text + ")" + over;
         default: return numbers.empty() ? "count(" + pick(scope).text + ")" + over : "sum(" + pick(numbers)->text + ")" + over;
      }
   }

   // A LATERAL subquery of q that reads x's columns: its first rows by id that a condition on x keeps, or one row
   // of their aggregates; after a comma, JOIN or LEFT JOIN.
   std::string lateral(std::vector<ScopeColumn>& scope) {
      scope = columnsOf(tableR, "x");
      static const std::vector<std::string> conditions = {"l.a <= x.a", "l.id < x.id", "l.s = x.s", "l.a = x.b", "l.n > x.n"};
      bool divisionBefore = noDivision;
      noDivision = true;
      std::string condition = pick(conditions) + (chance(40) ? " AND " + predicate(columnsOf(tableQ, "l"), 0) : std::string()), body;
      noDivision = divisionBefore;
      if (chance(60)) {
         body = "SELECT l.id AS id, l.s AS v1, l.n AS v2 FROM q l WHERE " + condition + " ORDER BY l.id" +
            (chance(60) ? " LIMIT " + std::to_string(uniform(1, 3)) : std::string());
         scope.insert(scope.end(), {{"lt.id", ValueType::Integer}, {"lt.v1", ValueType::Text}, {"lt.v2", ValueType::Numeric}});
      } else {
         body = "SELECT CAST(count(*) AS integer) AS v1, max(l.s) AS v2, sum(l.n) AS v3 FROM q l WHERE " + condition;
         scope.insert(scope.end(), {{"lt.v1", ValueType::Integer}, {"lt.v2", ValueType::Text}, {"lt.v3", ValueType::Numeric}});
      }
      switch (uniform(0, 2)) {
         case 0: return "r x, LATERAL (" + body + ") lt";
         case 1: return "r x JOIN LATERAL (" + body + ") lt ON true";
         default: return "r x LEFT JOIN LATERAL (" + body + ") lt ON " + (chance(50) ? "true" : "x.a > 0");
      }
   }

   // A set operation of q's and r's rows as a derived table.
   std::string setOperationTable(std::vector<ScopeColumn>& scope) {
      bool divisionBefore = noDivision;
      noDivision = true;
      std::vector<ScopeColumn> left = columnsOf(tableQ, "t1"), right = columnsOf(tableR, "t2");
      const std::string leftInteger = expression(ValueType::Integer, left, 1), leftText = expression(ValueType::Text, left, 1);
      const std::string leftCondition = predicate(left, 1), operation = pick(setOperations());
      const std::string rightInteger = expression(ValueType::Integer, right, 1), rightText = expression(ValueType::Text, right, 1);
      std::string text = "(SELECT " + leftInteger + " AS v1, " + leftText + " AS v2 FROM q t1 WHERE " + leftCondition + operation + "SELECT " +
         rightInteger + ", " + rightText + " FROM r t2" + (chance(50) ? " WHERE " + predicate(right, 1) : std::string()) + ") so";
      noDivision = divisionBefore;
      // The code of a letter reaches 26085 ('日') and a difference of dates 36465 days, whose products overflow:
      // PostgreSQL tests the outer conditions in each branch, on rows a branch's partner may leave out.
      const std::string integers = leftInteger + rightInteger;
      const bool wideValues = integers.find("ascii(") != std::string::npos || integers.find("date") != std::string::npos ||
         integers.find("t2.d") != std::string::npos;
      scope = {{"so.v1", ValueType::Integer, false, wideValues}, {"so.v2", ValueType::Text}};
      return text;
   }

   // A derived table over a derived table: the inner one's columns, perhaps a window function over them, perhaps
   // a condition; named dt as a derived table is.
   std::string nestedDerived(std::vector<ScopeColumn>& scope) {
      std::vector<ScopeColumn> inner;
      std::string innerText = derivedSelect("n", inner), items;
      bool divisionBefore = noDivision;
      noDivision = true;
      scope.clear();
      for (const ScopeColumn& column : inner) {
         std::string name = column.text.substr(2);
         items += (items.empty() ? "" : ", ") + column.text + " AS " + name;
         scope.push_back({"dt." + name, column.type, column.special, column.wide, column.mixedScale, column.constant});
      }
      if (chance(70)) {
         auto integers = ofType(inner, ValueType::Integer);
         std::string partition = "PARTITION BY " + pick(inner).text, window;
         if (inner.front().text == "n.id" && chance(60)) {
            switch (uniform(0, 2)) {
               case 0: window = "row_number() OVER (" + partition + " ORDER BY n.id)"; break;
               case 1: window = "sum(" + pick(integers)->text + ") OVER (" + partition + " ORDER BY n.id ROWS BETWEEN 1 PRECEDING AND CURRENT ROW)"; break;
               default: window = "lag(" + pick(integers)->text + ") OVER (ORDER BY n.id)"; break;
            }
         } else {
            window = integers.empty() || chance(50) ? "count(*) OVER (" + partition + ")" : "max(" + pick(integers)->text + ") OVER (" + partition + ")";
         }
         items += ", CAST(" + window + " AS integer) AS w";
         scope.push_back({"dt.w", ValueType::Integer});
      }
      std::string where = chance(50) ? " WHERE " + predicate(inner, 1) : "";
      noDivision = divisionBefore;
      return "(SELECT " + items + " FROM (" + innerText + ") n" + where + ") dt";
   }

   std::string as(bool implicitAllowed) {
      if (implicitAllowed && use(Construct::ImplicitName, 30)) return "";
      return " AS c" + std::to_string(++aliasCount);
   }

   // A SELECT over one table whose columns are named id (when there) or v1, v2, ...: plain and led by the id,
   // perhaps with a window function or followed by UNION ALL with the same expressions over r (ids beyond q's),
   // perhaps ordered by every column and cut by a LIMIT (which then picks the same rows on both sides);
   // DISTINCT without the id; or grouped by its first column. The scope gets its columns under the alias.
   std::string derivedSelect(const std::string& alias, std::vector<ScopeColumn>& scope) {
      large = large || use(Construct::LargeTable, 15);
      const TableInfo& table = large ? tableG : chance(60) ? tableR : tableQ;
      std::vector<ScopeColumn> inner = columnsOf(table, "i");
      bool divisionBefore = noDivision;
      noDivision = true;
      std::string items, tail;
      scope.clear();
      auto add = [&](const std::string& item, ValueType type) {
         std::string name = scope.empty() && item == "i.id" ? "id" : "v" + std::to_string(scope.size() + 1);
         items += (scope.empty() ? "" : ", ") + item + " AS " + name;
         const bool overLarge = &table == &tableG &&
            (item.starts_with("CAST(count(") || item.starts_with("CAST(sum(") || item.find(" OVER ") != std::string::npos || readsWideColumn(item, inner));
         scope.push_back({alias + "." + name, type, writesNonFiniteDouble(item), overLarge,
            type == ValueType::Numeric && !ofOneScale(item), !readsColumn(item)});
      };
      std::string where = chance(60) ? " WHERE " + predicate(inner, 1) : "";
      std::string text;
      if (use(Construct::Aggregate, 40)) {
         ValueType type = anyType();
         add(expression(type, inner, 1), type);
         // The counts and integer sums are cast back to integer: nordad's sum of a bigint is a bigint where
         // PostgreSQL answers a numeric, and a query over the derived table may sum them.
         add("CAST(count(*) AS integer)", ValueType::Integer);
         switch (uniform(0, 2)) {
            case 0: add("CAST(sum(" + expression(ValueType::Integer, inner, 1) + ") AS integer)", ValueType::Integer); break;
            case 1: {
               ValueType other = anyType();
               add(std::string(chance(50) ? "min(" : "max(") + expression(other, inner, 1) + ")", other);
               break;
            }
            // A numeric expression may be an integer one ("7"), whose sum would be a bigint.
            default: add("sum(CAST(" + expression(ValueType::Numeric, inner, 1) + " AS numeric(12,2)))", ValueType::Numeric); break;
         }
         text = "SELECT " + items + " FROM " + table.name + " i" + where + " GROUP BY 1" + (chance(30) ? " HAVING count(*) > 1" : "");
      } else {
         bool distinct = use(Construct::Distinct, 15);
         if (!distinct) add("i.id", ValueType::Integer);
         for (int i = uniform(1, 3); i > 0; --i) {
            ValueType type = anyType();
            add(expression(type, inner, 1), type);
         }
         if (!distinct && use(Construct::Window, 20)) {
            static const std::vector<std::string> functions = {"row_number() OVER (PARTITION BY i.a ORDER BY i.id)", "rank() OVER (ORDER BY i.a",
               "sum(i.a) OVER (ORDER BY i.id)", "count(*) OVER (PARTITION BY i.s)", "dense_rank() OVER (ORDER BY i.s"};
            // Cast as the grouped columns are: window functions answer bigints.
            std::string function = pick(functions);
            if (!function.ends_with(")")) function += ordering() + ")";
            add("CAST(" + function + " AS integer)", ValueType::Integer);
         }
         text = std::string("SELECT ") + (distinct ? "DISTINCT " : "") + items + " FROM " + table.name + " i" + where;
         // r has q's columns with q's types, so the same expressions read it.
         if (!distinct && &table == &tableQ && use(Construct::SetOperation, 20)) {
            std::string second = items;
            second.replace(0, std::string("i.id AS id").size(), "i.id + 100");
            text += " UNION ALL SELECT " + second + " FROM r i" + (chance(50) ? " WHERE " + predicate(inner, 1) : std::string());
         }
         if (use(Construct::OrderLimit, 30)) {
            text += " ORDER BY ";
            for (size_t i = 1; i <= scope.size(); ++i) text += (i > 1 ? ", " : "") + std::to_string(i) + ordering();
            text += !large && use(Construct::LimitEdge, 10) ? limitEdge(true) : " LIMIT " + std::to_string(uniform(1, 6));
            if (use(Construct::OrderedSubquery, 40)) text += " OFFSET " + std::to_string(uniform(1, 4));
         }
      }
      noDivision = divisionBefore;
      return text;
   }

   // FROM and the columns it brings.
   std::string from(std::vector<ScopeColumn>& scope) {
      if (use(Construct::LargeTable, 12)) return largeFrom(scope);
      if (use(Construct::LimitedJoin, 10)) return limitedJoin(scope);
      if (use(Construct::DerivedTable, 20)) {
         std::string text = use(Construct::NestedDerived, 30) ? nestedDerived(scope) : "(" + derivedSelect("dt", scope) + ") dt";
         const ScopeColumn first = scope.front();
         if (first.type != ValueType::Integer || !chance(40)) return text;
         auto right = columnsOf(tableQ, "y");
         scope.insert(scope.end(), right.begin(), right.end());
         // RIGHT and FULL joins extend the derived table's rows, constants and aggregates among them, with NULLs.
         static const std::vector<std::string> kinds = {" JOIN ", " LEFT JOIN ", " RIGHT JOIN ", " FULL JOIN "};
         return text + pick(kinds) + "q y ON " + first.text + (chance(70) ? " = y.a" : " = y.id");
      }
      if (use(Construct::With, 15)) {
         const std::string body = derivedSelect("w1", scope);
         withClause = "WITH w AS (" + body + ") ";
         if (use(Construct::CteReuse, 25)) {
            // w reads w0, the same rows, those a condition keeps.
            bool divisionBefore = noDivision;
            noDivision = true;
            std::string names;
            for (const ScopeColumn& column : scope) names += (names.empty() ? "" : ", ") + column.text;
            withClause = "WITH w0 AS (" + body + "), w AS (SELECT " + names + " FROM w0 w1 WHERE " +
               predicate(scope, 1) + ") ";
            noDivision = divisionBefore;
         }
         commonColumns = scope;
         // The large table's rows are not joined with themselves on a key that may repeat.
         if (large || chance(50)) return "w w1";
         // Read twice: joined with itself on its first column.
         std::vector<ScopeColumn> second = scope;
         for (ScopeColumn& column : second) column.text.replace(0, 2, "w2");
         std::string condition = scope.front().text + (chance(70) ? " = " : " <> ") + second.front().text;
         scope.insert(scope.end(), second.begin(), second.end());
         return std::string("w w1") + (chance(50) ? " JOIN " : " LEFT JOIN ") + "w w2 ON " + condition;
      }
      if (use(Construct::Lateral, 12)) return lateral(scope);
      if (use(Construct::CorrelatedValues, 6)) return lateralValues(scope);
      if (use(Construct::SubquerySetOperation, 8)) return setOperationTable(scope);
      if (use(Construct::JoinCondition, 5)) return conditionedJoin(scope);
      if (use(Construct::MultiOuterJoin, 1)) return multiOuterJoin(scope);
      if (use(Construct::JoinUsing, 3)) return usingJoin(scope);
      if (use(Construct::RecursiveWith, 2)) return recursiveWith(scope);
      if (use(Construct::OrderedSetTable, 3)) return orderedSetTable(scope);
      if (use(Construct::JoinSubquery, 3)) return subqueryJoin(scope);
      if (use(Construct::ComputedJoinKey, 4)) return computedKeyJoin(scope);
      if (use(Construct::OneSidedJoin, 3)) return oneSidedJoin(scope);
      if (use(Construct::NullHeavy, 4)) return nullHeavy(scope);
      if (use(Construct::InnerJoin, 25) || use(Construct::OuterJoin, 25)) {
         bool outer = query.constructs.contains(Construct::OuterJoin);
         static const std::vector<std::string> kinds = {" LEFT JOIN ", " RIGHT JOIN ", " FULL JOIN "};
         scope = columnsOf(tableR, "x");
         auto right = columnsOf(tableQ, "y");
         scope.insert(scope.end(), right.begin(), right.end());
         std::string condition = chance(70) ? "x.a = y.a" : "x.s = y.s";
         if (chance(30)) condition += " AND y.id > 2";
         return "r x" + (outer ? pick(kinds) : std::string(" JOIN ")) + "q y ON " + condition;
      }
      if (use(Construct::ValuesList, 15)) {
         // The first row has no NULL: the reference takes each column's type from the rows' values.
         static const std::vector<std::string> rows = {"(2, NULL, 'kiwi')", "(3, -5, NULL)", "(4, 3, '')", "(5, 8, 'Äpfel')", "(6, NULL, NULL)",
            "(7, 20, 'apple')"};
         std::string text = "(VALUES (1, 3, 'apple')";
         for (const std::string& row : rows)
            if (chance(60)) text += ", " + row;
         text += ") v (id, a, s)";
         scope = {{"v.id", ValueType::Integer}, {"v.a", ValueType::Integer}, {"v.s", ValueType::Text}};
         if (chance(50)) return text;
         auto right = columnsOf(tableR, "y");
         scope.insert(scope.end(), right.begin(), right.end());
         static const std::vector<std::string> kinds = {" JOIN ", " LEFT JOIN ", " RIGHT JOIN "};
         return text + pick(kinds) + "r y ON " + (chance(60) ? "v.a = y.a" : "v.s = y.s");
      }
      if (use(Construct::CrossJoin, 15)) {
         scope = columnsOf(tableQ, "x");
         auto right = columnsOf(tableQ, "y");
         scope.insert(scope.end(), right.begin(), right.end());
         return "q x CROSS JOIN q y";
      }
      bool onR = chance(70);
      scope = columnsOf(onR ? tableR : tableQ, "t");
      return std::string(onR ? "r" : "q") + " t";
   }

   // r x joined with q y, inner or outer (not FULL, which PostgreSQL forms only on equalities), on a condition with
   // a subquery that reads x, y or both.
   std::string subqueryJoin(std::vector<ScopeColumn>& scope) {
      scope = columnsOf(tableR, "x");
      auto right = columnsOf(tableQ, "y");
      scope.insert(scope.end(), right.begin(), right.end());
      const std::string s = "s" + std::to_string(++subqueryAliases);
      static const std::vector<std::string> equalities = {"x.a = y.a", "x.s = y.s", "x.b = y.id"};
      std::string condition;
      switch (uniform(0, 6)) {
         case 0: condition = pick(equalities) + " AND " + (chance(35) ? "NOT " : "") + "EXISTS (SELECT 1 FROM q " + s + " WHERE " + s + ".id = y.id AND " + s + ".a > x.b)"; break;
         case 1: condition = pick(equalities) + " AND x.b " + (chance(35) ? "NOT IN" : "IN") + " (SELECT " + s + ".a FROM q " + s + " WHERE " + s + ".id < y.id)"; break;
         case 2: condition = "y.id = (SELECT min(" + s + ".id) FROM q " + s + " WHERE " + s + ".a = x.a)"; break;
         case 3: condition = "x.id < y.id AND NOT EXISTS (SELECT 1 FROM r " + s + " WHERE " + s + ".a = x.a AND " + s + ".id <> x.id)"; break;
         case 4: condition = pick(equalities) + " OR y.id IN (SELECT " + s + ".b FROM r " + s + " WHERE " + s + ".b IS NOT NULL)"; break;
         case 5: condition = "(SELECT count(*) FROM q " + s + " WHERE " + s + ".a = x.a) = y.id"; break;
         default: condition = "x.s = y.s AND y.n NOT IN (SELECT " + s + ".n FROM r " + s + " WHERE " + s + ".id > x.id)"; break;
      }
      static const std::vector<std::string> kinds = {" JOIN ", " LEFT JOIN ", " RIGHT JOIN "};
      return "r x" + pick(kinds) + "q y ON " + condition;
   }

   // A set operation of branches cut by their own LIMITs, cut again as a whole by an order of its one column (whose
   // ties are alike rows); joined with q on it when it is an integer.
   std::string orderedSetTable(std::vector<ScopeColumn>& scope) {
      const ValueType type = chance(60) ? ValueType::Integer : ValueType::Text;
      std::string text = "(" + orderedSetOperation(type) + " ORDER BY 1" + subqueryOrdering() + " LIMIT " + std::to_string(uniform(0, 5)) +
         (chance(30) ? " OFFSET " + std::to_string(uniform(1, 2)) : std::string()) + ") so (v1)";
      // Renamed: GROUP BY c1 would read the column c1 of FROM rather than the output column of that name.
      scope = {{"so.v1", type}};
      if (type != ValueType::Integer || chance(50)) return text;
      auto right = columnsOf(tableQ, "y");
      scope.insert(scope.end(), right.begin(), right.end());
      static const std::vector<std::string> kinds = {" JOIN ", " LEFT JOIN ", " RIGHT JOIN ", " FULL JOIN "};
      return text + pick(kinds) + "q y ON so.v1 = y.a";
   }

   // r x, or the large table in its place, or r again, joined with q y (r y) on keys computed from each side's
   // columns; FULL joins, which PostgreSQL forms only on equalities, on an equality of one side's expression with
   // the other's.
   std::string computedKeyJoin(std::vector<ScopeColumn>& scope) {
      static const std::vector<std::string> kinds = {" JOIN ", " LEFT JOIN ", " RIGHT JOIN ", " FULL JOIN "};
      const bool overLarge = use(Construct::LargeTable, 10), withR = !overLarge && chance(40);
      large = large || overLarge;
      scope = columnsOf(overLarge ? tableG : tableR, "x");
      auto right = columnsOf(withR ? tableR : tableQ, "y");
      scope.insert(scope.end(), right.begin(), right.end());
      static const std::vector<std::string> withQ = {"x.a + 1 = y.a", "x.a = y.a * 2 - 3", "x.b - x.a = y.a", "x.a % 3 = y.id % 3", "x.n = y.n + 0.50",
         "x.n * 2 = y.n", "x.a = y.n", "CAST(x.a AS numeric) / 2 = y.n", "x.f = y.n", "abs(x.b) = y.id", "COALESCE(x.a, 0) = COALESCE(y.a, 0)",
         "CASE WHEN x.a > 0 THEN x.a ELSE -x.a END = y.a", "length(x.s) = y.a", "upper(x.s) = upper(y.s)", "x.id + y.id = 8",
         "x.n = CAST(y.a AS numeric(10,2)) + 0.5"};
      static const std::vector<std::string> withSelf = {"x.d + 1 = y.d", "x.d = y.d - 31", "CAST(x.d AS timestamp) = CAST(y.d AS timestamp) + interval '1 day'",
         "date_trunc('month', CAST(x.d AS timestamp)) = date_trunc('month', CAST(y.d AS timestamp))", "extract(year FROM x.d) = extract(year FROM y.d) + 20",
         "x.d - y.d = x.a", "x.a + 1 = y.b", "x.f * 2 = y.f", "x.n + x.f = y.n + y.f", "x.id = y.a + 1", "CASE WHEN x.s = '' THEN 0 ELSE x.a END = y.b"};
      std::string kind = pick(kinds), condition = pick(withR ? withSelf : withQ);
      // The keys that read both sides on one side of the equality, or neither, cannot join FULL.
      if (kind == " FULL JOIN " && (condition.starts_with("x.b - x.a") || condition.starts_with("x.id + y.id") || condition.starts_with("x.d - y.d") ||
                                      condition.starts_with("x.n + x.f")))
         kind = " LEFT JOIN ";
      if (chance(25)) condition += " AND x.id <> " + std::to_string(uniform(1, 10));
      return std::string(overLarge ? "g x" : "r x") + kind + (withR ? "r y" : "q y") + " ON " + condition;
   }

   // r x LEFT or RIGHT joined with q y (or FULL on true) on a condition of one side, or of none: every row of the
   // kept side stays, with the other side's rows that the condition lets through or with NULLs.
   std::string oneSidedJoin(std::vector<ScopeColumn>& scope) {
      scope = columnsOf(tableR, "x");
      auto right = columnsOf(tableQ, "y");
      scope.insert(scope.end(), right.begin(), right.end());
      static const std::vector<std::string> constants = {"true", "false", "NULL", "1 = 1", "1 = 0", "NULL::boolean IS NULL"};
      bool divisionBefore = noDivision;
      noDivision = true;
      std::string condition;
      switch (uniform(0, 3)) {
         case 0: condition = pick(constants); break;
         case 1: condition = predicate(columnsOf(tableR, "x"), 0); break;
         case 2: condition = predicate(right, 0); break;
         default: condition = "y.id " + std::string(chance(50) ? "< " : "= ") + std::to_string(uniform(0, 4)) + " AND " + predicate(columnsOf(tableR, "x"), 0); break;
      }
      noDivision = divisionBefore;
      static const std::vector<std::string> kinds = {" LEFT JOIN ", " RIGHT JOIN ", " JOIN "};
      if (condition == "true" && chance(30)) return "r x FULL JOIN q y ON true";
      return "r x" + pick(kinds) + "q y ON " + condition;
   }

   // z alone, or r joined with it on a column that is mostly NULL, either side first.
   std::string nullHeavy(std::vector<ScopeColumn>& scope) {
      if (chance(40)) {
         scope = columnsOf(tableZ, "t");
         return "z t";
      }
      static const std::vector<std::string> kinds = {" JOIN ", " LEFT JOIN ", " RIGHT JOIN ", " FULL JOIN "};
      static const std::vector<std::string> conditions = {"x.a = y.a", "x.b = y.b", "x.n = y.n", "x.s = y.s", "x.d = y.d", "x.id = y.a", "x.a = y.a AND x.b IS NULL"};
      bool zFirst = chance(40);
      scope = columnsOf(zFirst ? tableZ : tableR, "x");
      auto right = columnsOf(zFirst ? tableR : tableZ, "y");
      scope.insert(scope.end(), right.begin(), right.end());
      return std::string(zFirst ? "z x" : "r x") + pick(kinds) + (zFirst ? "r y" : "z y") + " ON " + pick(conditions);
   }

   // r x (or the large table in its place) joined with q y, and perhaps with q z, on an equality and conditions
   // that read either side or both, or (not for FULL joins, which PostgreSQL forms only on an equality) on a
   // comparison or an OR alone. An outer join keeps the rows of its kept side that its own conditions in ON refuse.
   std::string conditionedJoin(std::vector<ScopeColumn>& scope) {
      static const std::vector<std::string> kinds = {" JOIN ", " LEFT JOIN ", " RIGHT JOIN ", " FULL JOIN "};
      const bool overLarge = use(Construct::LargeTable, 10);
      large = large || overLarge;
      std::vector<ScopeColumn> left = columnsOf(overLarge ? tableG : tableR, "x"), right = columnsOf(tableQ, "y");
      scope = left;
      scope.insert(scope.end(), right.begin(), right.end());
      bool divisionBefore = noDivision;
      noDivision = true;
      auto condition = [&](const std::string& kind, const std::vector<std::string>& equalities, const std::vector<std::string>& across,
                          const std::vector<ScopeColumn>& one, const std::vector<ScopeColumn>& other) {
         if (kind != " FULL JOIN " && chance(30)) return pick(across) + (chance(40) ? " OR " + predicate(one, 0) : std::string());
         std::string text = pick(equalities);
         for (int i = uniform(1, 2); i > 0; --i) {
            switch (uniform(0, 2)) {
               case 0: text += " AND " + predicate(one, 0); break;
               case 1: text += " AND " + predicate(other, 0); break;
               default: text += " AND " + pick(across); break;
            }
         }
         return text;
      };
      std::string kind = pick(kinds);
      std::string text = std::string(overLarge ? "g x" : "r x") + kind + "q y ON " +
         condition(kind, {"x.a = y.a", "x.s = y.s", "x.b = y.id", "x.id = y.a"}, {"x.b < y.a", "x.n > y.n", "x.id <> y.id", "COALESCE(x.a, 0) <= y.id",
                                                                                "(x.a = y.a OR x.b IS NULL)", "x.s IS DISTINCT FROM y.s"},
            left, right);
      if (chance(35)) {
         std::vector<ScopeColumn> third = columnsOf(tableQ, "z");
         std::string thirdKind = pick(kinds);
         text += thirdKind + "q z ON " +
            condition(thirdKind, {"z.a = y.a", "z.id = x.a", "z.s = x.s", "z.id = y.id"}, {"z.id < x.id", "y.n IS NULL", "z.a > x.b", "(z.a = x.a OR y.id IS NULL)"},
               third, scope);
         scope.insert(scope.end(), third.begin(), third.end());
      }
      noDivision = divisionBefore;
      return text;
   }

   // An aggregate call, or one of a condition: bool_and or bool_or of it, or an aggregate of the values it
   // keeps, written with CASE (nordad refuses FILTER: "FILTER not implemented yet"). No division is written in
   // the values: whether they are computed for the rows the condition drops is the engine's choice.
   std::string aggregate(const std::vector<ScopeColumn>& scope) {
      if (!use(Construct::ConditionalAggregate, 20)) return plainAggregate(scope);
      bool divisionBefore = noDivision;
      noDivision = true;
      std::string condition = predicate(scope, 1), call;
      switch (uniform(0, 3)) {
         case 0: call = std::string(chance(50) ? "bool_and(" : "bool_or(") + condition + ")"; break;
         case 1: call = "count(CASE WHEN " + condition + " THEN 1 END)"; break;
         case 2: call = "sum(CASE WHEN " + condition + " THEN " + expression(chance(50) ? ValueType::Integer : ValueType::Numeric, scope, 1) + " END)"; break;
         default: {
            ValueType type = anyType();
            call = std::string(chance(50) ? "min(" : "max(") + "CASE WHEN " + condition + " THEN " + expression(type, scope, 1) + " ELSE " +
               expression(type, scope, 1) + " END)";
            break;
         }
      }
      noDivision = divisionBefore;
      return call;
   }

   std::string plainAggregate(const std::vector<ScopeColumn>& scope) {
      std::string call;
      auto argument = [&](ValueType type) { return (use(Construct::DistinctAggregate, 20) ? "DISTINCT " : "") + expression(type, scope, 1) + ")"; };
      if (!exactOnly && use(Construct::MixedAggregate, 25)) {
         std::string number = expression(ValueType::Numeric, scope, 1), real = expression(ValueType::Double, scope, 1);
         auto summed = [&](const std::string& function, const std::string& argument) {
            magnitudeCall = function + "(abs(" + argument + "))";
            return function + "(" + argument + ")";
         };
         switch (uniform(0, 4)) {
            case 0: return summed("sum", number + " * " + real);
            case 1: return summed("avg", real + " + " + expression(ValueType::Integer, scope, 1));
            case 2: return std::string(chance(50) ? "min(" : "max(") + number + " - " + real + ")";
            // A numeric holds 18 digits: a product of wide values exceeds them where PostgreSQL's does not.
            case 3: {
               std::string integer = expression(ValueType::Integer, scope, 1);
               const bool wide = readsWideColumn(number, scope) || readsWideColumn(integer, scope);
               return "sum(" + number + (wide ? " + " : " * ") + integer + ")";
            }
            default: return summed("avg", "CAST(" + number + " AS float8)");
         }
      }
      // Spreads of the tables' integers and numerics (compared at the scale of nordad's numeric result), and the
      // bitwise and boolean aggregates.
      if (!exactOnly && use(Construct::StatisticAggregate, 8)) {
         static const std::vector<std::string> spreads = {"stddev(", "stddev_pop(", "stddev_samp(", "variance(", "var_pop(", "var_samp("};
         switch (uniform(0, 2)) {
            case 0:
            case 1: {
               // The variance is a numeric of 18 digits, four of them decimals: the squares of wide values, of
               // epochs and of doubles such as 1e10 exceed it where PostgreSQL's numeric has no bound. So it reads
               // the tables' own integers and numerics, a constant added at times.
               std::vector<const ScopeColumn*> plain;
               for (const ScopeColumn& column : scope)
                  if (!column.wide && (column.text.ends_with(".a") || column.text.ends_with(".b") || column.text.ends_with(".n") || column.text.ends_with(".id")))
                     plain.push_back(&column);
               if (plain.empty()) return "count(*)";
               const std::string spread = pick(spreads), distinct = use(Construct::DistinctAggregate, 20) ? "DISTINCT " : "";
               return spread + distinct + pick(plain)->text + (chance(40) ? " + " + literal(ValueType::Integer) : std::string()) + ")";
            }
            default:
               if (chance(40)) return "every(" + predicate(scope, 1) + ")";
               return std::string(chance(50) ? "bit_and(" : "bit_or(") + argument(ValueType::Integer);
         }
      }
      switch (uniform(0, 4)) {
         case 0: call = "count(*)"; break;
         case 1: call = "count(" + argument(anyType()); break;
         case 2:
            call = std::string(chance(50) ? "min(" : "max(") + argument(anyType());
            constantExtreme = constantExtreme || !readsColumn(call);
            break;
         case 3: call = "sum(" + argument(chance(50) ? ValueType::Integer : ValueType::Numeric); break;
         default: call = std::string(exactOnly ? "sum(" : "avg(") + argument(chance(50) ? ValueType::Integer : ValueType::Numeric); break;
      }
      return call;
   }

   // A HAVING condition: aggregates the select list may not hold, compared with constants, or a test of a key.
   // A subquery is correlated only with a key that is an integer column: one inside a grouped expression is
   // an ungrouped column to the reference.
   std::string havingSubquery(const std::vector<ScopeColumn>& scope, const std::vector<ScopeColumn>& keys, const std::vector<std::string>& operators) {
      std::vector<const ScopeColumn*> integers;
      for (const ScopeColumn* key : ofType(keys, ValueType::Integer))
         if (std::any_of(scope.begin(), scope.end(), [&](const ScopeColumn& column) { return column.text == key->text; })) integers.push_back(key);
      switch (uniform(0, integers.empty() ? 1 : 3)) {
         case 0: return "count(*)" + pick(operators) + "(SELECT count(*) FROM q h WHERE h.a > " + std::to_string(uniform(-6, 12)) + ")";
         case 1:
            return std::string(chance(50) ? "max(" : "min(") + expression(ValueType::Integer, scope, 1) + (chance(30) ? ") NOT IN " : ") IN ") +
               "(SELECT h.a FROM q h WHERE h.a IS NOT NULL)";
         case 2:
            keyHaving = true;
            return std::string(chance(30) ? "NOT " : "") + "EXISTS (SELECT 1 FROM q h WHERE h.a = " + pick(integers)->text + ")";
         default:
            return "sum(" + expression(ValueType::Integer, scope, 1) + ")" + pick(operators) + "(SELECT max(h.id) FROM q h WHERE h.a < " +
               pick(integers)->text + ")";
      }
   }

   // A select-list subquery of a grouped query: correlated with a key that is an integer column, with an
   // aggregate of the group beside it, or with nothing of the group.
   std::string groupedSubquery(const std::vector<ScopeColumn>& scope, const std::vector<ScopeColumn>& keys) {
      std::vector<const ScopeColumn*> integers;
      for (const ScopeColumn* key : ofType(keys, ValueType::Integer))
         if (std::any_of(scope.begin(), scope.end(), [&](const ScopeColumn& column) { return column.text == key->text; })) integers.push_back(key);
      if (integers.empty()) return "(SELECT count(*) FROM q h WHERE h.a > " + std::to_string(uniform(-6, 12)) + ")";
      std::string key = pick(integers)->text;
      switch (uniform(0, 5)) {
         case 0: return "(SELECT count(*) FROM q h WHERE h.a = " + key + ")";
         case 1: return "(SELECT max(h.s) FROM q h WHERE h.a < " + key + ")";
         case 2: return "(SELECT h.id FROM q h WHERE h.a >= " + key + " ORDER BY h.a, h.id LIMIT 1)";
         case 3: return std::string(chance(30) ? "NOT " : "") + "EXISTS (SELECT 1 FROM q h WHERE h.a = " + key + ")";
         case 4: return "((SELECT count(*) FROM q h WHERE h.a <= " + key + ") + count(*))";
         // Compared with an aggregate outside it: nordad takes an aggregate written inside a subquery for the
         // subquery's own, where PostgreSQL gives one of only the outer query's columns to the outer query.
         default: return "((SELECT count(*) FROM q h WHERE h.a < " + key + ") < count(*))";
      }
   }

   std::string having(const std::vector<ScopeColumn>& scope, const std::vector<ScopeColumn>& keys) {
      static const std::vector<std::string> operators = {" = ", " <> ", " < ", " <= ", " > ", " >= "};
      std::string condition;
      if (!mergedFull && use(Construct::HavingSubquery, 30)) condition = havingSubquery(scope, keys, operators);
      else if (use(Construct::CaseHaving, 5)) condition = caseHaving(scope, operators);
      else switch (uniform(0, 4)) {
         case 0: condition = "count(*)" + pick(operators) + std::to_string(uniform(0, 3)); break;
         case 1: {
            ValueType type = anyType();
            condition = std::string(chance(50) ? "min(" : "max(") + expression(type, scope, 1) + ")";
            constantExtreme = constantExtreme || !readsColumn(condition);
            condition += pick(operators) + literal(type);
            break;
         }
         case 2: condition = "sum(" + expression(ValueType::Integer, scope, 1) + ")" + pick(operators) + literal(ValueType::Integer); break;
         case 3: condition = "avg(" + expression(ValueType::Numeric, scope, 1) + ")" + pick(operators) + literal(ValueType::Numeric); break;
         default:
            keyHaving = !keys.empty();
            condition = keys.empty() ? "count(*) > 0" : pick(keys).text + (chance(50) ? " IS NOT NULL" : " IS NULL");
            break;
      }
      if (chance(25)) {
         const bool both = chance(50);
         // Two counts that no group meets at once (count(*) = 2 AND count(*) < 2): nordad then reads no row.
         emptyRange = emptyRange || both;
         condition = "(" + condition + (both ? " AND " : " OR ") + "count(*)" + pick(operators) + std::to_string(uniform(1, 3)) + ")";
      }
      return condition;
   }

   // Whether ORDER BY may name the item by its expression: a bare literal there would be a position or an error.
   static bool orderableByExpression(const std::string& text) {
      return !text.empty() && text.front() != '\'' && text.front() != '-' && !(text.front() >= '0' && text.front() <= '9') &&
         !text.starts_with("DISTINCT ");
   }

   // Whether the text is a bare literal ('x', 7, -3, 1.50): GROUP BY reads an integer one as a position, and
   // nordad groups by the others (and by negative ones) as constants where PostgreSQL refuses them, so a key
   // written so is named by its position instead, or left out.
   static bool bareConstant(const std::string& text) {
      size_t start = text.starts_with("-") ? 1 : 0;
      return !text.empty() && (text.front() == '\'' || (text.size() > start && text[start] >= '0' && text[start] <= '9'));
   }

   std::string select(int& columnCount) {
      std::vector<ScopeColumn> scope;
      std::string fromClause = from(scope);
      // A join may apply a condition to one side's rows before the other side's condition or after it, a derived
      // table or a set operation to the inner rows before the inner conditions or after them.
      noDivision = joined(scope) || !(scope.front().text.starts_with("t.") || scope.front().text.starts_with("v."));
      std::string where = use(Construct::Where, 70) ? " WHERE " + predicate(scope, 2) : "";
      noDivision = false;
      std::vector<std::string> items;
      expressions.clear();
      std::string tail;
      // By position in the select list: the sums of doubles, of the absolute values.
      std::vector<std::pair<size_t, std::string>> magnitudes;
      if (use(Construct::Aggregate, 35)) {
         aggregated = true;
         if (use(Construct::GroupBy, 60)) {
            grouped = true;
            // GROUP BY names each key by its expression, its position or its output name; one key may stay out of
            // the select list.
            std::vector<ScopeColumn> keys;
            std::vector<std::string> grouped, keyTexts;
            for (int k = chance(30) ? 2 : 1; k > 0; --k) {
               ValueType type = anyType();
               std::string key = expression(type, scope, 1), name = as(true);
               if (use(Construct::KeyExpression, 5)) std::tie(key, type) = keyExpression(scope);
               else if (use(Construct::SubqueryKey, 5)) std::tie(key, type) = std::pair(subqueryKey(scope, true), ValueType::Integer);
               else if (use(Construct::CaseKey, 6)) std::tie(key, type) = caseKey(scope);
               keys.push_back({key, type});
               keyTexts.push_back(key);
               items.push_back(key + name);
               expressions.push_back(key);
               int form = uniform(0, 3);
               if (bareConstant(key)) form = 2;
               grouped.push_back(form == 2 ? std::to_string(items.size()) : form == 3 && !name.empty() ? name.substr(4) : key);
            }
            if (chance(15)) {
               std::string extra = expression(anyType(), scope, 1);
               if (!bareConstant(extra)) {
                  grouped.push_back(extra);
                  keyTexts.push_back(extra);
               }
            }
            tail = " GROUP BY ";
            for (size_t k = 0; k < grouped.size(); ++k) tail += (k ? ", " : "") + grouped[k];
            if (use(Construct::Having, 40)) tail += " HAVING " + having(scope, keys);
            if (!mergedFull && use(Construct::GroupedSubquery, 30)) {
               std::string call = groupedSubquery(scope, keys);
               items.push_back(call + as(true));
               expressions.push_back(call);
            }
            if (use(Construct::GroupedFrame, 6)) {
               // Constant keys order nothing (and a bare integer would be a position to a reader of the query).
               std::string order;
               for (const std::string& key : keyTexts)
                  if (!bareConstant(key)) order += (order.empty() ? "" : ", ") + key + ordering();
               if (!order.empty()) {
                  std::string call = groupedFrame(scope, order);
                  items.push_back(call + as(true));
                  expressions.push_back(call);
                  windowed = true;
               }
            }
         } else if (use(Construct::Having, 10)) {
            tail = " HAVING " + having(scope, {});
         }
         for (int i = uniform(1, 2); i > 0; --i) {
            magnitudeCall.clear();
            std::string call = aggregate(scope), name = as(true);
            if (!magnitudeCall.empty()) {
               query.summedDoubles.push_back(items.size());
               magnitudes.emplace_back(items.size(), magnitudeCall + name);
            }
            items.push_back(call + name);
            expressions.push_back(call);
         }
         if (!large && use(Construct::SubqueryKey, 4)) orderSubquery = ", " + subqueryKey(scope, false);
         if (use(Construct::GroupedWindow, 25)) {
            windowed = true;
            // Ranks of the groups by an aggregate, whose ties rank alike, or a total over all groups (cast: the sum
            // of a bigint is a bigint to nordad and a numeric to PostgreSQL).
            // Not ranked by a sum or average of doubles, whose last digits depend on the order of the additions:
            // groups whose values are one in exact arithmetic would rank apart.
            exactOnly = true;
            std::string call, key = plainAggregate(scope);
            exactOnly = false;
            switch (uniform(0, 3)) {
               case 0: call = std::string(chance(50) ? "rank()" : "dense_rank()") + " OVER (ORDER BY " + key + subqueryOrdering() + ")"; break;
               case 1: call = "count(*) OVER ()"; break;
               case 2: call = "CAST(sum(count(*)) OVER () AS integer)"; break;
               default: call = "max(" + key + ") OVER ()"; break;
            }
            items.push_back(call + as(true));
            expressions.push_back(call);
         }
      } else {
         bool distinct = use(Construct::Distinct, 15);
         for (int i = uniform(1, 3); i > 0; --i) items.push_back(expression(anyType(), scope, 2) + as(true));
         auto identified = [&] {
            for (const ScopeColumn& column : scope)
               if (column.text.ends_with(".id")) return true;
            return false;
         };
         if (identified() && use(Construct::Window, 20)) {
            auto integers = ofType(scope, ValueType::Integer);
            std::string partition = pick(integers)->text, order = totalOrder(scope);
            static const std::vector<std::string> functions = {"row_number()", "rank()", "count(*)", "sum(" };
            std::string function = pick(functions);
            if (function == "sum(") function += pick(integers)->text + ")";
            items.push_back(function + " OVER (PARTITION BY " + partition + " ORDER BY " + order + ")" + as(true));
            windowed = true;
         }
         if (identified() && use(Construct::WindowFrame, 20)) {
            items.push_back(frameWindow(scope) + as(true));
            windowed = true;
         }
         if (identified() && use(Construct::RangeFrame, 4)) {
            items.push_back(rangeFrame(scope) + as(true));
            windowed = true;
         }
         if (identified() && use(Construct::WindowPartition, 8)) {
            for (const std::string& call : partitionedWindows(scope)) items.push_back(call + as(true));
            windowed = true;
         }
         if (use(Construct::ConditionValue, 15)) items.push_back("(" + predicate(scope, 1) + ")" + as(true));
         // DISTINCT ON keeps each key's first row in a total order.
         std::string distinctOn;
         if (!distinct && identified() && use(Construct::DistinctOn, 12)) {
            distinctOn = expression(anyType(), scope, 1);
            if (!orderableByExpression(distinctOn)) distinctOn = pick(scope).text;
            tail = " ORDER BY " + distinctOn + ordering() + ", " + totalOrder(scope) +
               ((distinctLimited = chance(30)) ? " LIMIT " + std::to_string(uniform(1, 4)) : std::string());
            ownOrder = true;
         }
         // Ordered by a text or date expression first and cut, the ids deciding its ties.
         if (!distinct && distinctOn.empty() && identified() && use(Construct::KeyExpression, 2)) {
            tail = " ORDER BY " + keyExpression(scope).first + ordering() + ", " + totalOrder(scope) + " LIMIT " + std::to_string(uniform(0, 5)) +
               (chance(60) ? " OFFSET " + std::to_string(uniform(0, 3)) : std::string());
            ownOrder = true;
            distinctLimited = true;
         }
         // A set-returning call: every row once per element, the other items repeated; not under an order of the rows
         // it repeats, which leaves their elements' order open.
         if (distinctOn.empty() && !ownOrder && use(Construct::Array, 15)) {
            // No division: PostgreSQL may expand the call only after sorting by the other items, and stop at a
            // LIMIT before it computes the rows beyond.
            ValueType type = chance(60) ? ValueType::Integer : ValueType::Text;
            noDivision = true;
            items.push_back("unnest(" + arrayOf(type, scope, 1) + ")" + as(true));
            noDivision = false;
         }
         // DISTINCT sorts only by what the select list holds.
         if (!distinct && distinctOn.empty() && !ownOrder && !large && use(Construct::SubqueryKey, 5)) orderSubquery = ", " + subqueryKey(scope, true);
         if (distinct) items.front() = "DISTINCT " + items.front();
         if (!distinctOn.empty()) items.front() = "DISTINCT ON (" + distinctOn + ") " + items.front();
      }
      columnCount = static_cast<int>(items.size());
      constantItems = std::none_of(items.begin(), items.end(), [](const std::string& item) { return readsColumn(item); });
      auto selectOf = [&](const std::vector<std::string>& list) {
         std::string text = "SELECT ";
         for (size_t i = 0; i < list.size(); ++i) text += (i ? ", " : "") + list[i];
         return text + " FROM " + fromClause + where + windowClause + tail;
      };
      if (!magnitudes.empty()) {
         std::vector<std::string> summed = items;
         for (const auto& [at, call] : magnitudes) summed[at] = call;
         magnitudeText = selectOf(summed);
      }
      return selectOf(items);
   }

   // Rows of a source for INSERT ... SELECT: few of the large table and of m itself, the first ones in an order
   // of every column, on whose ties the rows agree.
   std::string insertSelect() {
      static const std::vector<const TableInfo*> sources = {&tableR, &tableQ, &tableM, &tableG};
      const TableInfo& source = *pick(sources);
      if (&source == &tableG && !generator.enabled.contains(Construct::LargeTable)) return insertSelect();
      if (&source == &tableG) query.constructs.insert(Construct::LargeTable);
      std::vector<ScopeColumn> scope = columnsOf(source, "t");
      bool listed = chance(30);
      std::string columns, items;
      for (const ColumnInfo& column : tableM.columns) {
         bool first = columns.empty() && items.empty();
         if (listed && !first && chance(40)) continue;
         std::string item = first ? "t.id + " + std::to_string(uniform(0, 3) * 100) : expression(column.type, scope, 1);
         columns += (first ? "" : ", ") + std::string(column.name);
         items += (first ? "" : ", ") + item;
      }
      std::string text = "INSERT INTO m" + (listed ? " (" + columns + ")" : std::string()) + " SELECT " + items + " FROM " + source.name + " t";
      if (chance(70)) text += " WHERE " + predicate(scope, 1);
      if (&source == &tableG || &source == &tableM) {
         text += " ORDER BY ";
         for (size_t c = 0; c < source.columns.size(); ++c) text += (c ? ", t." : "t.") + std::string(source.columns[c].name);
         text += " LIMIT " + std::to_string(uniform(1, &source == &tableG ? 20 : 5));
      }
      return text;
   }

   std::string insertValues() {
      std::string text = "INSERT INTO m VALUES ";
      for (int row = uniform(1, 3); row > 0; --row) {
         text += "(" + std::to_string(uniform(1, 40));
         for (size_t c = 1; c < tableM.columns.size(); ++c) text += ", " + (chance(20) ? std::string("NULL") : literal(tableM.columns[c].type));
         text += row > 1 ? "), " : ")";
      }
      return text;
   }

   // The values are computed from the row's old ones; the id stays NOT NULL. The double is not computed from
   // itself: products compounded over updates reach values whose 15 significant digits (nordad's text at the
   // default extra_float_digits) read back as the same double while PostgreSQL writes 17.
   std::string update() {
      std::vector<ScopeColumn> scope = columnsOf(tableM, "m"), withoutDouble;
      std::copy_if(scope.begin(), scope.end(), std::back_inserter(withoutDouble), [](const ScopeColumn& column) { return column.type != ValueType::Double; });
      std::string assignments;
      for (const ColumnInfo& column : tableM.columns) {
         if (!assignments.empty() && !chance(35)) continue;
         if (assignments.empty() && !chance(20)) continue;
         std::string value = std::string(column.name) == "id" ? "m.id + " + std::to_string(uniform(1, 9))
                                                              : expression(column.type, column.type == ValueType::Double ? withoutDouble : scope, 2);
         assignments += (assignments.empty() ? "" : ", ") + std::string(column.name) + " = " + value;
      }
      if (assignments.empty()) assignments = "a = " + expression(ValueType::Integer, scope, 2);
      return "UPDATE m SET " + assignments + (chance(80) ? " WHERE " + predicate(scope, 2) : std::string());
   }

   // m's rows joined to r's: an UPDATE on r's id (unique, so that each row of m takes one row's values) or a
   // DELETE on any condition of both. m's double is not computed from itself (see update).
   std::string joinedChange() {
      std::vector<ScopeColumn> both = columnsOf(tableM, "m"), other = columnsOf(tableR, "x"), withoutDouble;
      both.insert(both.end(), other.begin(), other.end());
      std::copy_if(both.begin(), both.end(), std::back_inserter(withoutDouble),
         [](const ScopeColumn& column) { return column.text != "m.f"; });
      if (chance(30)) return "DELETE FROM m USING r x WHERE m.a = x.a AND " + predicate(both, 1);
      std::string assignments;
      for (const ColumnInfo& column : tableM.columns) {
         if (std::string(column.name) == "id" || !chance(assignments.empty() ? 60 : 35)) continue;
         assignments += (assignments.empty() ? "" : ", ") + std::string(column.name) + " = " + expression(column.type, withoutDouble, 2);
      }
      if (assignments.empty()) assignments = "b = x.b";
      return "UPDATE m SET " + assignments + " FROM r x WHERE m.id = x.id + " + std::to_string(uniform(0, 3)) +
         (chance(60) ? " AND " + predicate(both, 1) : std::string());
   }

   // A value or a condition of m's row read from m's other rows, as they were before the statement.
   std::string selfSubquery(bool condition) {
      const std::string alias = "x" + std::to_string(++subqueryAliases);
      if (!condition) {
         switch (uniform(0, 2)) {
            case 0: return "(SELECT max(" + alias + ".a) FROM m " + alias + " WHERE " + alias + ".id <> m.id AND " + alias + ".b = m.b)";
            case 1: return "CAST((SELECT count(*) FROM m " + alias + " WHERE " + alias + ".a < m.a) AS integer)";
            default: return "(SELECT min(" + alias + ".b) FROM m " + alias + " WHERE " + alias + ".id > m.id)";
         }
      }
      switch (uniform(0, 3)) {
         case 0: return "m.id IN (SELECT " + alias + ".id + 1 FROM m " + alias + " WHERE " + alias + ".a > " + std::to_string(uniform(-2, 5)) + ")";
         case 1: return std::string(chance(50) ? "NOT " : "") + "EXISTS (SELECT 1 FROM m " + alias + " WHERE " + alias + ".id <> m.id AND " + alias + ".s = m.s)";
         case 2: return "m.a NOT IN (SELECT " + alias + ".b FROM m " + alias + (chance(50) ? " WHERE " + alias + ".b IS NOT NULL" : std::string()) + ")";
         default: return "m.b > (SELECT avg(" + alias + ".b) FROM m " + alias + " WHERE " + alias + ".a = m.a)";
      }
   }

   // The statement that begins, ends or rolls back the transaction or one of its savepoints; empty for a change.
   std::string transactionControl() {
      int& savepoints = generator.savepoints;
      if (savepoints < 0) {
         if (!chance(15)) return "";
         savepoints = 0;
         return "BEGIN";
      }
      if (chance(55)) return "";
      switch (uniform(0, 5)) {
         case 0:
         case 1: return "SAVEPOINT s" + std::to_string(++savepoints);
         case 2:
            if (savepoints > 0) return "ROLLBACK TO SAVEPOINT s" + std::to_string(uniform(1, savepoints));
            [[fallthrough]];
         case 3:
            if (savepoints > 0) return "RELEASE SAVEPOINT s" + std::to_string(savepoints--);
            [[fallthrough]];
         default: {
            savepoints = -1;
            return chance(50) ? "COMMIT" : "ROLLBACK";
         }
      }
   }

   GeneratedQuery change() {
      query.constructs.insert(Construct::Scan);
      noDivision = true;
      finiteOnly = true;
      // No subquery of the large table for each of m's rows, and no epoch (see extract).
      large = true;
      if (generator.enabled.contains(Construct::Savepoint)) {
         if (std::string control = transactionControl(); !control.empty()) {
            query.constructs.insert(Construct::Savepoint);
            query.text = control;
            return query;
         }
      }
      switch (uniform(0, 5)) {
         case 0:
         case 1: query.text = insertSelect(); break;
         case 2: query.text = insertValues(); break;
         case 3:
         case 4: query.text = update(); break;
         default: query.text = "DELETE FROM m WHERE " + predicate(columnsOf(tableM, "m"), 2); break;
      }
      if (query.text.starts_with("UPDATE") && use(Construct::Savepoint, 30))
         query.text = "UPDATE m SET a = " + selfSubquery(false) + (chance(70) ? " WHERE " + selfSubquery(true) : std::string());
      else if (query.text.starts_with("DELETE") && use(Construct::Savepoint, 40))
         query.text += std::string(chance(50) ? " AND " : " OR ") + selfSubquery(true);
      if (!query.text.starts_with("INSERT") && use(Construct::JoinedChange, 25)) query.text = joinedChange();
      return query;
   }

   // m's rows may repeat whole, so only keys of all its columns order them, and rows that tie are alike: a frame of
   // rows gives them different values, so the other window gives peers one (a row number would pair them at random).
   GeneratedQuery changedQuery() {
      query.constructs.insert(Construct::Scan);
      query.constructs.insert(Construct::ChangedQuery);
      noDivision = true;
      finiteOnly = true;
      large = true;
      std::vector<ScopeColumn> scope = columnsOf(tableM, "m");
      const std::string all = "m.id, m.a, m.b, m.n, m.f, m.s, m.d";
      switch (uniform(0, 3)) {
         case 0:
            query.text = "SELECT " + expression(anyType(), scope, 1) + " AS c1, count(*) AS c2, sum(m.a) AS c3 FROM m WHERE " + predicate(scope, 1) + " GROUP BY 1";
            break;
         case 1:
            query.text = "SELECT m.id, m.a, sum(m.b) OVER (ORDER BY " + all + " ROWS BETWEEN " + std::to_string(uniform(0, 2)) +
               " PRECEDING AND CURRENT ROW) AS c1, count(*) OVER (PARTITION BY m.a ORDER BY " + all + ") AS c2 FROM m";
            break;
         case 2: {
            std::vector<ScopeColumn> both = scope, other = columnsOf(tableR, "x");
            both.insert(both.end(), other.begin(), other.end());
            query.text = "SELECT m.id, x.id AS c1, " + expression(anyType(), both, 1) + " AS c2 FROM m" + (chance(50) ? " LEFT JOIN" : " JOIN") +
               " r x ON m.a = x.a" + (chance(50) ? " WHERE " + predicate(both, 1) : std::string());
            break;
         }
         default:
            query.text = "SELECT count(*) AS c1, sum(m.n) AS c2, min(m.s) AS c3, max(m.d) AS c4 FROM m WHERE m.id IN (SELECT x.id FROM r x WHERE " +
               predicate(columnsOf(tableR, "x"), 1) + ") OR m.a NOT IN (SELECT y.a FROM q y)";
            break;
      }
      return query;
   }

   // A LIMIT or OFFSET that cuts nothing, everything, or the first row; only a LIMIT where an OFFSET may follow.
   std::string limitEdge(bool limitOnly = false) {
      static const std::vector<std::string> limits = {" LIMIT ALL", " LIMIT NULL", " LIMIT 100", " LIMIT ALL OFFSET 2", " OFFSET 0", " OFFSET 40",
         " LIMIT 3 OFFSET 40", " OFFSET NULL", " FETCH FIRST ROW ONLY", " OFFSET 1 ROW FETCH NEXT 2 ROWS ONLY", " LIMIT 0 OFFSET 0"};
      return limits[static_cast<size_t>(uniform(0, limitOnly ? 2 : static_cast<int>(limits.size()) - 1))];
   }

   // Branches in parentheses with their own ORDER BY of the rows' ids and LIMIT, and a set operation of two in
   // parentheses beside a third. No division: a branch's LIMIT may stop its rows before a failing one.
   std::string orderedSetOperation(ValueType type) {
      bool divisionBefore = noDivision;
      noDivision = true;
      auto branch = [&](const TableInfo& table) {
         std::string alias = "b" + std::to_string(++subqueryAliases);
         std::vector<ScopeColumn> scope = columnsOf(table, alias);
         std::string text = "SELECT " + expression(type, scope, 1) + " AS c1 FROM " + table.name + " " + alias +
            (chance(60) ? " WHERE " + predicate(scope, 1) : std::string());
         if (!chance(65)) return text;
         return "(" + text + " ORDER BY " + alias + ".id" + (chance(50) ? " DESC" : "") + " LIMIT " + std::to_string(uniform(0, 4)) +
            (chance(30) ? " OFFSET " + std::to_string(uniform(1, 3)) : std::string()) + ")";
      };
      std::string text = branch(tableR) + pick(setOperations()) + branch(tableQ);
      if (chance(45)) text = chance(50) ? "(" + text + ")" + pick(setOperations()) + branch(tableR) : branch(tableQ) + pick(setOperations()) + "(" + text + ")";
      noDivision = divisionBefore;
      return text;
   }

   // SELECT of the items named c1, c2, ...
   static std::string selectList(const std::vector<std::string>& items) {
      std::string text = "SELECT ";
      for (size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + items[i] + " AS c" + std::to_string(i + 1);
      return text;
   }

   // The constructs of reachQuery: queries of their own over the small tables (and grouped ones over the large).
   static const std::vector<Construct>& reachConstructs() {
      static const std::vector<Construct> constructs = {Construct::ArrayFunction, Construct::IntervalArithmetic, Construct::StringBuiltin,
         Construct::FrameEdge, Construct::GroupsFrame, Construct::GroupingSet, Construct::AggregateFilter, Construct::KeyedJoin,
         Construct::QuantifiedGroup};
      return constructs;
   }

   // A WHERE condition of the row, with no division: the forms below are about their select lists.
   std::string reachCondition(const std::vector<ScopeColumn>& scope) {
      if (!chance(40)) return "";
      bool divisionBefore = noDivision;
      noDivision = true;
      std::string condition = " WHERE " + predicate(scope, 1);
      noDivision = divisionBefore;
      return condition;
   }

   // A column of the scope other than the id, of one of the types.
   const ScopeColumn& reachColumn(const std::vector<ScopeColumn>& scope, std::initializer_list<ValueType> types) {
      std::vector<const ScopeColumn*> found;
      for (const ScopeColumn& column : scope)
         if (!column.text.ends_with(".id") && std::find(types.begin(), types.end(), column.type) != types.end()) found.push_back(&column);
      return *pick(found);
   }

   // Arrays built per group by array_agg (ordered by the aggregated value, DISTINCT), read by subscripts,
   // slices, cardinality, array_upper, array_to_string and = ANY; arrays of a row's values joined, prepended,
   // concatenated and compared; unnest of a row's array in a LATERAL FROM item, grouped by its elements.
   std::string arrayQuery(int& columns) {
      static const std::vector<std::string> orders = {"", " DESC", " NULLS FIRST", " DESC NULLS LAST", " ASC NULLS LAST"};
      const int form = uniform(0, 2);
      if (form == 0) {
         // The large table's groups hold thousands of values each: read through a slice, a subscript or a count.
         const bool largeGroups = chance(25);
         const TableInfo& table = largeGroups ? tableG : chance(30) ? tableZ : tableR;
         std::vector<ScopeColumn> scope = columnsOf(table, "t");
         const bool keyed = chance(80);
         const std::string key = largeGroups ? "t.b" : reachColumn(scope, {ValueType::Integer, ValueType::Text, ValueType::Date}).text;
         std::vector<std::string> items;
         if (keyed) items.push_back(key);
         for (int i = uniform(1, 3); i > 0; --i) {
            ScopeColumn value = reachColumn(scope, {ValueType::Integer, ValueType::Numeric, ValueType::Text, ValueType::Date});
            // Or an expression of it, by which the call orders too.
            if (chance(25)) {
               switch (value.type) {
                  case ValueType::Integer: value.text = "(" + value.text + " % 7 - " + reachColumn(scope, {ValueType::Integer}).text + ")"; break;
                  case ValueType::Numeric: value.text = "abs(" + value.text + ")"; break;
                  case ValueType::Text: value.text = "upper(" + value.text + ")"; break;
                  default: value.text = "(" + value.text + " + 40)"; break;
               }
            }
            const std::string ordered = "array_agg(" + value.text + " ORDER BY " + value.text + pick(orders) + ")";
            const std::string distinct = "array_agg(DISTINCT " + value.text + (chance(50) ? " ORDER BY " + value.text + pick(orders) : std::string()) + ")";
            switch (uniform(largeGroups || !keyed ? 2 : 0, 7)) {
               case 0: items.push_back(ordered); break;
               case 1: items.push_back(distinct); break;
               case 2: items.push_back("(" + ordered + ")[" + std::to_string(uniform(0, 3)) + "]"); break;
               case 3: items.push_back("(" + ordered + ")[" + std::to_string(uniform(1, 2)) + ":" + std::to_string(uniform(2, 4)) + "]"); break;
               case 4: items.push_back(chance(50) ? "cardinality(" + distinct + ")" : "array_length(" + distinct + ", 1)"); break;
               case 5: items.push_back(literal(value.type) + (chance(70) ? " = ANY (" : " <> ALL (") + "array_agg(" + value.text + "))"); break;
               case 6: items.push_back("array_upper(" + distinct + ", 1)"); break;
               default:
                  items.push_back(largeGroups || !keyed ? "left(array_to_string(" + ordered + ", ','), 40)"
                                                        : "array_to_string(" + ordered + ", '" + (chance(50) ? "," : "; ") + "'" + (chance(50) ? ", '*')" : ")"));
                  break;
            }
         }
         std::string text = selectList(items);
         text += " FROM " + std::string(table.name) + " t" + (largeGroups ? std::string() : reachCondition(scope));
         if (keyed) text += " GROUP BY " + key;
         aggregated = true;
         columns = static_cast<int>(items.size());
         return text;
      }
      std::vector<ScopeColumn> scope = columnsOf(chance(30) ? tableZ : tableR, "t");
      const std::string table = scope.size() == tableZ.columns.size() ? "z" : "r";
      auto array = [&](ValueType type) {
         std::string text = "ARRAY[";
         for (int i = uniform(1, 3); i > 0; --i) text += (chance(70) ? reachColumn(scope, {type}).text : literal(type)) + (i > 1 ? ", " : "");
         return text + (chance(25) ? ", NULL]" : "]");
      };
      if (form == 1) {
         std::vector<std::string> items = {"t.id"};
         for (int i = uniform(1, 3); i > 0; --i) {
            const ValueType type = chance(60) ? ValueType::Integer : ValueType::Text;
            // A text literal is cast: PostgreSQL reads an untyped one beside an array of text as an array.
            const std::string element = chance(70) ? reachColumn(scope, {type}).text : type == ValueType::Text ? "CAST(" + literal(type) + " AS text)" : literal(type);
            switch (uniform(0, 7)) {
               case 0: items.push_back(array(type) + " || " + element); break;
               case 1: items.push_back("array_prepend(" + element + ", " + array(type) + ")"); break;
               case 2: items.push_back("array_cat(" + array(type) + ", " + array(type) + ")"); break;
               case 3: items.push_back("array_to_string(" + array(type) + ", '-'" + (chance(50) ? ", 'null')" : ")")); break;
               case 4: items.push_back("(" + array(type) + ")[" + std::to_string(uniform(1, 2)) + ":" + std::to_string(uniform(1, 4)) + "]"); break;
               case 5: items.push_back(std::string(chance(50) ? "array_dims(" : "array_ndims(") + array(type) + ")"); break;
               case 6: {
                  static const std::vector<std::string> quantifiers = {" = ANY ", " <> ALL ", " < ANY ", " >= ALL ", " = ALL "};
                  items.push_back(element + pick(quantifiers) + "(" + array(type) + ")");
                  break;
               }
               default: items.push_back(array(type) + pick(std::vector<std::string>{" = ", " < ", " >= "}) + array(type)); break;
            }
         }
         std::string text = selectList(items);
         columns = static_cast<int>(items.size());
         return text + " FROM " + table + " t" + reachCondition(scope);
      }
      const ValueType type = chance(60) ? ValueType::Integer : ValueType::Text;
      // The elements of each group's array_agg again, counted.
      if (chance(25)) {
         const std::string value = reachColumn(scope, {type}).text;
         columns = 2;
         return "SELECT u.v AS c1, count(*) AS c2 FROM (SELECT unnest(array_agg(" + value + ")) AS v FROM " + table + " t" + reachCondition(scope) +
            " GROUP BY " + reachColumn(scope, {ValueType::Integer, ValueType::Text}).text + ") u GROUP BY u.v";
      }
      const std::string unnested = "unnest(" + array(type) + ")";
      if (chance(50)) {
         columns = 3;
         return "SELECT u.v AS c1, count(*) AS c2, count(DISTINCT t.id) AS c3 FROM " + table + " t CROSS JOIN LATERAL " + unnested + " AS u(v)" +
            reachCondition(scope) + " GROUP BY u.v";
      }
      columns = 2;
      const std::string from = chance(50) ? " t, LATERAL " + unnested + " AS u(v)"
                                          : " t LEFT JOIN LATERAL " + unnested + " AS u(v)" + (chance(50) ? " ON true" : " ON u.v IS NOT NULL");
      return "SELECT t.id AS c1, u.v AS c2 FROM " + table + from + reachCondition(scope);
   }

   // Intervals scaled by a row's numbers and divided by them, added to each other, to dates and to timestamps,
   // negated, compared and justified; differences of dates and timestamps as intervals, age, extract and
   // date_part of intervals; the least and greatest interval of each group.
   std::string intervalQuery(int& columns) {
      const bool grouped = chance(25), largeGroups = grouped && chance(40);
      const TableInfo& source = largeGroups ? tableG : chance(30) ? tableZ : tableR;
      std::vector<ScopeColumn> scope = columnsOf(source, "t");
      const std::string table = source.name;
      static const std::vector<std::string> units = {"interval '1 day'", "interval '3 hours'", "interval '1 month'", "interval '1 day 02:30:00'",
         "interval '-2 days 4 hours'", "interval '45 minutes'", "interval '1 year 1 day'"};
      auto integer = [&] { return chance(75) ? reachColumn(scope, {ValueType::Integer}).text : literal(ValueType::Integer); };
      auto date = [&] { return chance(75) ? reachColumn(scope, {ValueType::Date}).text : literal(ValueType::Date); };
      // An interval of the row: a unit times an integer or a numeric (an interval of a month times a fraction
      // has days and a time of day), or a difference of a date and a timestamp.
      auto interval = [&]() -> std::string {
         switch (uniform(0, 3)) {
            case 0: return "(" + pick(units) + " * " + integer() + ")";
            case 1: return "(" + integer() + " * " + pick(units) + ")";
            case 2: return table == "z" ? "(" + pick(units) + " * " + integer() + ")" : "(" + pick(units) + " * t.n)";
            default: return "(" + date() + " - " + literal(ValueType::Timestamp) + ")";
         }
      };
      // Groups of intervals of one length written apart (1 mon and 30 days are equal), which only their rows show:
      // which of them a group writes is any one's.
      if (!largeGroups && chance(15)) {
         columns = 2;
         aggregated = true;
         return "SELECT count(*) AS c1, min(t.id) AS c2 FROM " + table + " t" + reachCondition(scope) + " GROUP BY interval '1 month' * (" +
            reachColumn(scope, {ValueType::Integer}).text + " % 3) + interval '30 days' * (" + reachColumn(scope, {ValueType::Integer}).text + " % 2)" +
            (chance(50) ? " + interval '24 hours' * (t.id % 2) - interval '1 day' * (t.id % 2)" : "");
      }
      // The large table's groups by b are merged from the workers' parts.
      const std::string key = largeGroups ? "t.b" : "t.a";
      std::vector<std::string> items = {grouped ? key : "t.id"};
      for (int i = uniform(1, 3); i > 0; --i) {
         if (grouped) {
            items.push_back(std::string(chance(50) ? "min(" : "max(") + interval() + ")");
            continue;
         }
         switch (uniform(0, 10)) {
            case 0: items.push_back(interval() + pick(std::vector<std::string>{" + ", " - "}) + interval()); break;
            case 1: items.push_back(date() + pick(std::vector<std::string>{" + ", " - "}) + interval()); break;
            case 2: items.push_back(literal(ValueType::Timestamp) + pick(std::vector<std::string>{" + ", " - "}) + interval()); break;
            case 3: items.push_back("-" + interval()); break;
            case 4: items.push_back(interval() + " / NULLIF(" + integer() + ", 0)"); break;
            case 5: items.push_back(pick(std::vector<std::string>{"justify_days(", "justify_hours(", "justify_interval("}) + interval() + ")"); break;
            case 6: items.push_back("age(" + date() + ", " + date() + ")"); break;
            case 7: {
               static const std::vector<std::string> fields = {"epoch", "day", "hour", "minute", "month", "year"};
               items.push_back(chance(50) ? "extract(" + pick(fields) + " FROM " + interval() + ")" : "date_part('" + pick(fields) + "', " + interval() + ")");
               break;
            }
            case 8: items.push_back(interval() + pick(std::vector<std::string>{" < ", " = ", " >= "}) + interval()); break;
            case 9: items.push_back("(" + date() + " - " + date() + ") * " + pick(units)); break;
            default: items.push_back("date_trunc('" + pick(std::vector<std::string>{"month", "day", "year"}) + "', " + date() + " + " + interval() + ")"); break;
         }
      }
      std::string text = selectList(items);
      text += " FROM " + table + " t" + (largeGroups ? std::string() : reachCondition(scope));
      if (grouped) text += " GROUP BY " + key;
      aggregated = grouped;
      columns = static_cast<int>(items.size());
      return text;
   }

   // Text functions beyond those of the expressions: regexp_count, regexp_instr, regexp_like and regexp_substr,
   // strpos of upper-cased texts, initcap, width_bucket of numerics, quote_ident of names that are
   // identifiers, reserved words or not identifiers at all.
   std::string stringQuery(int& columns) {
      std::vector<ScopeColumn> scope = columnsOf(chance(30) ? tableQ : tableR, "t");
      const std::string table = scope.size() == tableQ.columns.size() ? "q" : "r";
      static const std::vector<std::string> patterns = {"'a|p'", "'[a-e]'", "'^a'", "'[^a]+'", "'(an)+'", "'.'", "'e$'", "'P'"};
      // Names of ASCII letters only: the words that need no quotes, reserved words, and texts that are no one identifier.
      static const std::vector<std::string> names = {"'apple'", "'Zebra'", "'b%_c'", "'select'", "'from'", "'a b'", "'x\"y'", "''", "'abc1'", "'1abc'", "'_x'", "'table'"};
      auto text = [&] { return chance(75) ? reachColumn(scope, {ValueType::Text}).text : literal(ValueType::Text); };
      // The large table's texts per group of b, merged from the workers' parts.
      if (chance(20)) {
         std::vector<ScopeColumn> large = columnsOf(tableG, "t");
         std::vector<std::string> aggregates = {"t.b"};
         for (int i = uniform(1, 3); i > 0; --i) {
            switch (uniform(0, 3)) {
               case 0: aggregates.push_back("count(DISTINCT regexp_substr(t.s, " + pick(patterns) + "))"); break;
               case 1: aggregates.push_back(std::string(chance(50) ? "max(" : "min(") + "initcap(t.s))"); break;
               case 2: aggregates.push_back("sum(regexp_count(t.s, " + pick(patterns) + "))"); break;
               default: aggregates.push_back("count(*) FILTER (WHERE regexp_like(t.s, " + pick(patterns) + "))"); break;
            }
            if (aggregates.back().find("FILTER") != std::string::npos) {
               if (!generator.enabled.contains(Construct::AggregateFilter)) aggregates.back() = "sum(CASE WHEN regexp_like(t.s, " + pick(patterns) + ") THEN 1 ELSE 0 END)";
               else query.constructs.insert(Construct::AggregateFilter);
            }
         }
         std::string grouped = selectList(aggregates);
         aggregated = true;
         columns = static_cast<int>(aggregates.size());
         return grouped + " FROM g t GROUP BY t.b";
      }
      std::vector<std::string> items = {"t.id"};
      for (int i = uniform(1, 3); i > 0; --i) {
         switch (uniform(0, 7)) {
            case 0: items.push_back("regexp_count(" + text() + ", " + pick(patterns) + (chance(30) ? ", " + std::to_string(uniform(1, 3)) : std::string()) + ")"); break;
            case 1: items.push_back("regexp_instr(" + text() + ", " + pick(patterns) + ")"); break;
            case 2: items.push_back("regexp_like(" + text() + ", " + pick(patterns) + (chance(50) ? ", 'i')" : ")")); break;
            case 3: items.push_back("regexp_substr(" + text() + ", " + pick(patterns) + ")"); break;
            case 4: items.push_back("strpos(" + std::string(chance(50) ? "upper(" : "lower(") + text() + "), " + pick(std::vector<std::string>{"'P'", "'a'", "'Ä'", "''"}) + ")"); break;
            case 5: items.push_back("initcap(" + text() + ")"); break;
            case 6: items.push_back("width_bucket(t.n, " + pick(std::vector<std::string>{"-10, 10, 4", "0, 100, 3", "10, -10, 5"}) + ")"); break;
            default: items.push_back("quote_ident(" + pick(names) + ")"); break;
         }
      }
      std::string query = selectList(items);
      columns = static_cast<int>(items.size());
      return query + " FROM " + table + " t" + reachCondition(scope);
   }

   // Frames at their edges: both bounds FOLLOWING or both PRECEDING (an empty frame where the start passes the
   // end), exclusions of frames of ROWS and of RANGE with their value functions, frames from or to UNBOUNDED,
   // RANGE over an integer with its peers, array_agg over a frame of rows. GROUPS frames with GroupsFrame.
   std::string frameQuery(int& columns) {
      if (chance(20)) return largeFrameQuery(columns);
      std::vector<ScopeColumn> scope = columnsOf(chance(30) ? tableZ : tableR, "t");
      const std::string table = scope.size() == tableZ.columns.size() ? "z" : "r";
      static const std::vector<std::string> exclusions = {"", "", " EXCLUDE CURRENT ROW", " EXCLUDE GROUP", " EXCLUDE TIES", " EXCLUDE NO OTHERS"};
      auto offset = [&] { return std::to_string(uniform(0, 3)); };
      auto bounds = [&] {
         switch (uniform(0, 4)) {
            case 0: return offset() + " FOLLOWING AND " + offset() + " FOLLOWING";
            case 1: return offset() + " PRECEDING AND " + offset() + " PRECEDING";
            case 2: return "UNBOUNDED PRECEDING AND " + offset() + pick(std::vector<std::string>{" PRECEDING", " FOLLOWING"});
            case 3: return offset() + pick(std::vector<std::string>{" PRECEDING", " FOLLOWING"}) + " AND UNBOUNDED FOLLOWING";
            default: return std::string("CURRENT ROW AND ") + offset() + " FOLLOWING";
         }
      };
      std::vector<std::string> items = {"t.id"};
      for (int i = uniform(1, 3); i > 0; --i) {
         const ScopeColumn& key = reachColumn(scope, {ValueType::Integer});
         const std::string partition = chance(30) ? "PARTITION BY " + reachColumn(scope, {ValueType::Integer}).text + " " : "";
         const std::string direction = pick(std::vector<std::string>{"", " DESC", " NULLS FIRST", " DESC NULLS LAST"});
         const std::string value = reachColumn(scope, {ValueType::Integer, ValueType::Numeric, ValueType::Text}).text;
         // Rows in a total order, so that each frame holds the same rows; the value functions of a RANGE or GROUPS
         // frame read its key, alike among peers.
         const std::string rows = " OVER (" + partition + "ORDER BY " + key.text + direction + ", t.id ROWS BETWEEN " + bounds() + pick(exclusions) + ")";
         const std::string unit = generator.enabled.contains(Construct::GroupsFrame) && chance(40) ? " GROUPS" : " RANGE";
         if (unit == " GROUPS") query.constructs.insert(Construct::GroupsFrame);
         const std::string peers = " OVER (" + partition + "ORDER BY " + key.text + direction + unit + " BETWEEN " + bounds() + pick(exclusions) + ")";
         switch (uniform(0, 7)) {
            case 0: items.push_back(std::string(value.ends_with(".s") ? "count(" : "sum(") + value + ")" + rows); break;
            case 1: items.push_back("count(*)" + peers); break;
            case 2: items.push_back(std::string(chance(50) ? "first_value(" : "last_value(") + value + ")" + rows); break;
            case 3: items.push_back("nth_value(" + value + ", " + std::to_string(uniform(1, 3)) + ")" + rows); break;
            case 4: items.push_back(std::string(chance(50) ? "first_value(" : "last_value(") + key.text + ")" + peers); break;
            case 5: items.push_back("array_agg(" + value + ")" + rows); break;
            case 6: items.push_back(std::string(chance(50) ? "min(" : "max(") + value + ")" + peers); break;
            default: items.push_back("sum(" + key.text + ")" + peers); break;
         }
      }
      std::string text = selectList(items);
      columns = static_cast<int>(items.size());
      windowed = true;
      return text + " FROM " + table + " t" + reachCondition(scope);
   }

   // Frames of a few rows over the large table's partitions of b, cut by the ORDER BY and LIMIT of the query:
   // no exclusion, no extreme and no UNBOUNDED bound, which PostgreSQL computes afresh for each row's frame.
   std::string largeFrameQuery(int& columns) {
      auto offset = [&] { return std::to_string(uniform(0, 3)); };
      auto bounds = [&] {
         switch (uniform(0, 2)) {
            case 0: return offset() + " FOLLOWING AND " + offset() + " FOLLOWING";
            case 1: return offset() + " PRECEDING AND " + offset() + " PRECEDING";
            default: return offset() + " PRECEDING AND " + offset() + " FOLLOWING";
         }
      };
      std::vector<std::string> items = {"t.id"};
      for (int i = uniform(1, 2); i > 0; --i) {
         const std::string over = " OVER (" + std::string(chance(70) ? "PARTITION BY t.b " : "") + "ORDER BY t.a" +
            pick(std::vector<std::string>{"", " DESC", " NULLS FIRST"}) + ", t.id ROWS BETWEEN " + bounds() + ")";
         switch (uniform(0, 3)) {
            case 0: items.push_back("sum(t.n)" + over); break;
            case 1: items.push_back("count(t.s)" + over); break;
            case 2: items.push_back(std::string(chance(50) ? "first_value(t.s)" : "last_value(t.d)") + over); break;
            default: items.push_back("nth_value(t.a, 2)" + over); break;
         }
      }
      std::string text = selectList(items);
      columns = static_cast<int>(items.size());
      windowed = true;
      large = true;
      query.constructs.insert(Construct::LargeTable);
      return text + " FROM g t";
   }

   // GROUPING SETS, ROLLUP and CUBE of two or three keys, with empty and repeated sets, GROUPING() of the keys,
   // counts and sums per set.
   std::string groupingSetQuery(int& columns) {
      std::vector<ScopeColumn> scope = columnsOf(chance(70) ? tableR : tableZ, "t");
      const std::string table = scope.size() == tableZ.columns.size() ? "z" : "r";
      std::vector<std::string> keys = {"t.a", chance(50) ? "t.b" : "t.s", chance(50) ? "t.d" : "(t.id % 3)"};
      if (chance(40)) keys.pop_back();
      std::string list, rest;
      for (const std::string& key : keys) list += (list.empty() ? "" : ", ") + key;
      for (size_t i = 1; i < keys.size(); ++i) rest += (rest.empty() ? "" : ", ") + keys[i];
      std::string grouping;
      switch (uniform(0, 3)) {
         case 0: grouping = "ROLLUP (" + list + ")"; break;
         case 1: grouping = "CUBE (" + list + ")"; break;
         case 2: grouping = "GROUPING SETS ((" + keys[0] + "), (" + rest + "), ()" + (chance(30) ? ", (" + keys[0] + ")" : std::string()) + ")"; break;
         default: grouping = keys[0] + ", ROLLUP (" + rest + ")"; break;
      }
      std::vector<std::string> items = keys;
      items.push_back("count(*)");
      items.push_back("sum(t.id)");
      items.push_back("GROUPING(" + list + ")");
      std::string text = selectList(items);
      aggregated = true;
      columns = static_cast<int>(items.size());
      return text + " FROM " + table + " t" + reachCondition(scope) + " GROUP BY " + grouping;
   }

   // Aggregates with FILTER: counts, sums, extremes and ordered array_agg of the rows a condition keeps, per
   // group or over the whole table.
   std::string filterQuery(int& columns) {
      std::vector<ScopeColumn> scope = columnsOf(chance(70) ? tableR : tableZ, "t");
      const std::string table = scope.size() == tableZ.columns.size() ? "z" : "r";
      const bool keyed = chance(60);
      std::vector<std::string> items;
      if (keyed) items.push_back("t.a");
      for (int i = uniform(1, 3); i > 0; --i) {
         bool divisionBefore = noDivision;
         noDivision = true;
         const std::string filter = " FILTER (WHERE " + predicate(scope, 1) + ")";
         noDivision = divisionBefore;
         const ScopeColumn& value = reachColumn(scope, {ValueType::Integer, ValueType::Numeric});
         switch (uniform(0, 4)) {
            case 0: items.push_back("count(*)" + filter); break;
            case 1: items.push_back("sum(" + value.text + ")" + filter); break;
            case 2: items.push_back(std::string(chance(50) ? "min(" : "max(") + value.text + ")" + filter); break;
            case 3: items.push_back("count(DISTINCT " + value.text + ")" + filter); break;
            default: items.push_back("array_agg(" + value.text + " ORDER BY " + value.text + ")" + filter); break;
         }
      }
      std::string text = selectList(items);
      aggregated = true;
      columns = static_cast<int>(items.size());
      return text + " FROM " + table + " t" + reachCondition(scope) + (keyed ? " GROUP BY t.a" : "");
   }

   // A FROM item of keyedJoinQuery under the alias, with the integer columns id and a, both of which repeat in the
   // derived tables and hold NULLs; c is the common table expression the query defines.
   std::string keyedItem(const std::string& alias) {
      static const std::vector<std::string> branches = {"SELECT a, id % 3 AS id FROM r", "SELECT a, id % 4 AS id FROM z",
         "SELECT a, id FROM q WHERE id > 2", "SELECT b AS a, id % 2 AS id FROM z", "SELECT a, NULL::integer AS id FROM q"};
      switch (uniform(0, 6)) {
         case 0: return "r " + alias;
         case 1: return "q " + alias;
         case 2: return "z " + alias;
         case 3: return "(SELECT a, CAST(count(*) AS integer) AS id FROM " + std::string(chance(50) ? "r" : "z") + " GROUP BY a) " + alias;
         case 4: {
            std::string first = pick(branches), second = pick(branches);
            return "(" + first + pick(setOperations()) + second + ") " + alias;
         }
         case 5:
            if (withClause.empty()) {
               static const std::vector<std::string> bodies = {"SELECT a, id FROM r WHERE id > 3 UNION ALL SELECT a, id FROM z WHERE id < 8",
                  "SELECT a, min(id) AS id FROM z GROUP BY a", "SELECT DISTINCT a, id % 5 AS id FROM r"};
               withClause = "WITH c AS (" + pick(bodies) + ") ";
            }
            return "c " + alias;
         default: return "(VALUES (3, 1), (3, 1), (NULL, 2), (NULL, NULL), (8, 4), (-5, NULL)) " + alias + "(a, id)";
      }
   }

   // The condition joining alias with an item before it (before), by the kind: a full join only on equalities,
   // with at most a condition of one side beside them.
   std::string keyedCondition(const std::string& kind, const std::string& before, const std::string& alias) {
      const std::string left = before + ".a", right = alias + ".a";
      const bool full = kind == " FULL JOIN ";
      std::string side;
      switch (uniform(0, 3)) {
         case 0: side = " AND " + before + ".id > " + std::to_string(uniform(0, 5)); break;
         case 1: side = " AND " + alias + ".id <= " + std::to_string(uniform(0, 6)); break;
         case 2: side = " AND " + alias + ".id IS NOT NULL"; break;
         default: break;
      }
      if (full || chance(45)) return " ON " + left + " = " + right + side;
      switch (uniform(0, 4)) {
         case 0: return " ON " + left + " < " + right + side;
         case 1: return " ON " + left + " <> " + right + " AND " + before + ".id = " + alias + ".id";
         case 2: return " ON " + left + " IS NOT DISTINCT FROM " + right;
         case 3: return " ON " + left + " = " + right + " AND " + before + ".id < " + alias + ".id";
         default: return " ON " + left + " >= " + right + " - 1 AND " + left + " <= " + right + " + 1";
      }
   }

   // A join of two or three keyed items: its ids and keys (the merged key of USING by its bare name) with a
   // condition on the rows perhaps, or, when grouped, counts of each side's rows per key of the first side.
   std::string keyedJoin(int& columns, bool grouped) {
      static const std::vector<std::string> kinds = {" JOIN ", " LEFT JOIN ", " RIGHT JOIN ", " FULL JOIN "};
      const std::string kind = pick(kinds);
      const bool using_ = !grouped && chance(20);
      std::string from;
      if (grouped && use(Construct::LargeTable, 20)) {
         // The large table's keys repeat about 150 times: joined with a small item, or with itself cut by a side's
         // condition, in parallel.
         from = "g x" + kind + (chance(50) ? keyedItem("y") + keyedCondition(kind, "x", "y") : "g y ON x.a = y.b AND y.id < " + std::to_string(uniform(1, 3000)));
      } else {
         from = keyedItem("x") + kind + keyedItem("y") + (using_ ? " USING (a)" : keyedCondition(kind, "x", "y"));
      }
      const bool third = !using_ && chance(30);
      if (third) {
         const std::string thirdKind = pick(kinds);
         from += thirdKind + keyedItem("w") + keyedCondition(thirdKind, chance(50) ? "x" : "y", "w");
      }
      std::vector<std::string> items;
      std::string tail;
      if (grouped) {
         items = {"x.a", "count(*)", "count(y.id)", "sum(y.id)"};
         if (third) items.push_back("count(DISTINCT w.a)");
         tail = " GROUP BY x.a";
         if (chance(40)) tail += " HAVING count(y.id) " + std::string(chance(50) ? "> " : "<= ") + std::to_string(uniform(0, 2));
      } else {
         items = using_ ? std::vector<std::string>{"a", "x.id", "y.id"} : std::vector<std::string>{"x.id", "x.a", "y.id", "y.a"};
         if (third) items.push_back(chance(50) ? "w.id" : "w.a");
         // A subquery over a join of its own that reads the row (NULL where an outer join extended it).
         if (chance(20))
            items.push_back(std::string("(SELECT count(*) FROM q v ") + (chance(50) ? "JOIN" : "LEFT JOIN") + " z u ON v.a = u.a AND u.id < " +
               std::to_string(uniform(1, 12)) + " WHERE v.id > x.id)");
         if (chance(35)) {
            switch (uniform(0, 3)) {
               case 0: tail = " WHERE y.id IS NULL"; break;
               case 1: tail = " WHERE x.id IS NOT NULL AND y.a IS NOT NULL"; break;
               case 2: tail = " WHERE coalesce(x.a, y.a, 0) <> 3"; break;
               default: tail = " WHERE x.id IS DISTINCT FROM y.id"; break;
            }
         }
      }
      columns = static_cast<int>(items.size());
      std::string text = "SELECT ";
      for (size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + items[i] + " AS c" + std::to_string(i + 1);
      return text + " FROM " + from + tail;
   }

   std::string keyedJoinQuery(int& columns) {
      const bool grouped = chance(30);
      std::string text = keyedJoin(columns, grouped);
      if (!grouped && chance(30)) {
         // The other branch of as many integer columns: the first one's columns, or a plain table's.
         int others = 0;
         std::string other = keyedJoin(others, false);
         if (others != columns) {
            std::string ids = "SELECT id, a, id % 3, a";
            for (int i = 4; i < columns; ++i) ids += ", b";
            other = (columns == 3 ? std::string("SELECT a, id, id % 3") : ids) + " FROM " + std::string(chance(50) ? "r" : "z");
         }
         text += pick(setOperations()) + other;
      }
      return text;
   }

   // A subquery of one integer column for quantifiedGroupQuery's comparisons: NULLs among its rows or not, no row
   // at times, correlated with the key or not, a set operation, an outer join keeping the rows without a partner.
   std::string quantifiedSource(const std::string& key) {
      const std::string k = std::to_string(uniform(-5, 8));
      switch (uniform(0, 9)) {
         case 8: return "SELECT h.a FROM q h LEFT JOIN z w ON h.a = w.a AND w.id > " + key + " WHERE w.id IS NULL";
         case 9: return "SELECT w.a FROM q h " + std::string(chance(50) ? "RIGHT" : "FULL") + " JOIN z w ON h.a = w.a WHERE h.id IS NULL OR h.id < " + k;
         case 0: return "SELECT h.a FROM q h";
         case 1: return "SELECT h.a FROM z h WHERE h.id < " + k;
         case 2: return "SELECT h.a FROM q h WHERE h.a IS NOT NULL AND h.a <> " + key;
         case 3: return "SELECT h.a FROM z h WHERE h.id > " + key;
         case 4: return "SELECT h.a FROM q h WHERE h.a > " + k + pick(setOperations()) + "SELECT w.a FROM z w WHERE w.id < " + k;
         case 5: return "SELECT h.id FROM q h WHERE h.a = " + key;
         case 6: return "SELECT h.a FROM q h WHERE h.id > 100";
         default: return "SELECT count(*) FROM z h WHERE h.a = " + key + " GROUP BY h.b";
      }
   }

   // A comparison of a key or an aggregate with the rows of a subquery.
   std::string quantifiedCondition(const std::string& key, const std::vector<std::string>& aggregates) {
      static const std::vector<std::string> quantifiers = {" = ANY ", " <> ALL ", " < ANY ", " >= ALL ", " > SOME ", " = ALL ", " <= ALL "};
      const std::string value = chance(35) ? key : pick(aggregates);
      const std::string source = "(" + quantifiedSource(key) + ")";
      switch (uniform(0, 3)) {
         case 0: return value + (chance(50) ? " IN " : " NOT IN ") + source;
         case 1: return std::string(chance(30) ? "NOT " : "") + "EXISTS (SELECT 1 FROM z h WHERE h.a = " + key + ")";
         default: return value + pick(quantifiers) + source;
      }
   }

   std::string quantifiedGroupQuery(int& columns) {
      std::string from, key;
      std::vector<std::string> aggregates;
      switch (uniform(0, 2)) {
         case 0:
            from = "r x";
            key = chance(50) ? "x.a" : "x.b";
            aggregates = {"count(*)", "max(x.id)", "min(x.b)", "sum(x.id)"};
            break;
         case 1:
            from = "z x";
            key = "x.a";
            aggregates = {"count(*)", "min(x.id)", "max(x.b)", "count(x.n)"};
            break;
         default:
            from = std::string("r x ") + (chance(50) ? "LEFT" : "FULL") + " JOIN z y ON x.a = y.a";
            key = "x.a";
            aggregates = {"count(*)", "count(y.id)", "max(y.id)", "sum(x.id)"};
            break;
      }
      std::vector<std::string> items = {key, pick(aggregates)};
      for (int i = uniform(1, 2); i > 0; --i) items.push_back("(" + quantifiedCondition(key, aggregates) + ")");
      columns = static_cast<int>(items.size());
      std::string text = "SELECT ";
      for (size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + items[i] + " AS c" + std::to_string(i + 1);
      text += " FROM " + from + " GROUP BY " + key;
      if (chance(50)) {
         std::string condition = quantifiedCondition(key, aggregates);
         switch (uniform(0, 2)) {
            case 0: condition = "(" + condition + ") IS NOT FALSE"; break;
            case 1: condition = "NOT (" + condition + ")"; break;
            default: break;
         }
         text += " HAVING " + condition;
      }
      aggregated = true;
      return text;
   }

   // A query of one of the enabled constructs above, or empty when none is enabled.
   std::string reachQuery(int& columns) {
      std::vector<Construct> enabled;
      for (Construct construct : reachConstructs())
         if (construct != Construct::GroupsFrame && generator.enabled.contains(construct)) enabled.push_back(construct);
      if (enabled.empty()) return "";
      const Construct construct = pick(enabled);
      query.constructs.insert(construct);
      parameterized = false;
      switch (construct) {
         case Construct::ArrayFunction: return arrayQuery(columns);
         case Construct::IntervalArithmetic: return intervalQuery(columns);
         case Construct::StringBuiltin: return stringQuery(columns);
         case Construct::FrameEdge: return frameQuery(columns);
         case Construct::GroupingSet: return groupingSetQuery(columns);
         case Construct::KeyedJoin: return keyedJoinQuery(columns);
         case Construct::QuantifiedGroup: return quantifiedGroupQuery(columns);
         default: return filterQuery(columns);
      }
   }

   GeneratedQuery make() {
      query.constructs.insert(Construct::Scan);
      parameterized = generator.enabled.contains(Construct::Parameter) && chance(8);
      int columns = 0;
      std::string text;
      const bool reachable = std::any_of(reachConstructs().begin(), reachConstructs().end(), [&](Construct c) { return generator.enabled.contains(c); });
      if (reachable && chance(10) && !(text = reachQuery(columns)).empty()) {
      } else if (use(Construct::SetOperation, 12)) {
         static const std::vector<std::string> operations = {" UNION ", " UNION ALL ", " INTERSECT ", " EXCEPT "};
         ValueType type = chance(50) ? ValueType::Integer : ValueType::Text;
         auto side = [&](const TableInfo& table) {
            std::vector<ScopeColumn> scope = columnsOf(table, "t");
            return "SELECT " + expression(type, scope, 1) + " AS c1 FROM " + table.name + " t WHERE " + predicate(scope, 1);
         };
         // A branch of one value per group; no division, as the branches may be computed in either order.
         auto groupedSide = [&](const TableInfo& table) {
            bool divisionBefore = noDivision;
            noDivision = true;
            std::vector<ScopeColumn> scope = columnsOf(table, "t");
            std::string value;
            if (type == ValueType::Text) value = std::string(chance(50) ? "min(" : "max(") + expression(type, scope, 1) + ")";
            else switch (uniform(0, 2)) {
               case 0: value = "CAST(count(*) AS integer)"; break;
               case 1: value = "CAST(sum(" + expression(type, scope, 1) + ") AS integer)"; break;
               default: value = "max(" + expression(type, scope, 1) + ")"; break;
            }
            std::string key = expression(anyType(), scope, 1);
            if (bareConstant(key)) key = pick(scope).text;
            std::string text = "SELECT " + value + " AS c1 FROM " + table.name + " t" + (chance(50) ? " WHERE " + predicate(scope, 1) : std::string()) +
               " GROUP BY " + key + (chance(40) ? " HAVING count(*) " + std::string(chance(50) ? "> " : "<= ") + std::to_string(uniform(0, 2)) : std::string());
            noDivision = divisionBefore;
            return text;
         };
         if (use(Construct::GroupedSetOperation, 15)) {
            text = groupedSide(tableR) + pick(setOperations()) + groupedSide(tableQ);
            if (chance(40)) {
               bool divisionBefore = noDivision;
               noDivision = true;
               text = chance(50) ? "(" + text + ")" + pick(setOperations()) + side(tableR) : side(tableQ) + pick(setOperations()) + "(" + text + ")";
               noDivision = divisionBefore;
            }
         } else {
            text = use(Construct::SetOrder, 20) ? orderedSetOperation(type) : side(tableR) + pick(operations) + side(tableQ);
         }
         columns = 1;
      } else {
         text = select(columns);
      }
      // The large table's rows are too many to compare whole.
      if (!ownOrder && (use(Construct::OrderLimit, 25) || (large && !aggregated))) {
         // The keys of a grouped query are also written as the expressions they sort by, aggregates among them.
         bool byExpression = expressions.size() == static_cast<size_t>(columns) && chance(50);
         text += " ORDER BY ";
         for (int i = 1; i <= columns; ++i) {
            const std::string* key = byExpression ? &expressions[static_cast<size_t>(i - 1)] : nullptr;
            text += (i > 1 ? ", " : "") + (key && orderableByExpression(*key) ? *key : std::to_string(i));
            text += ordering();
         }
         text += orderSubquery;
         std::string limit = " LIMIT " + std::to_string(uniform(0, 6));
         if (use(Construct::OffsetLimit, 40)) {
            std::string offset = " OFFSET " + std::to_string(uniform(0, 4));
            switch (uniform(0, 3)) {
               case 0: limit = offset; break;
               case 1: limit = offset + limit; break;
               case 2: limit = offset + " ROWS FETCH FIRST " + std::to_string(uniform(1, 3)) + " ROWS ONLY"; break;
               default: limit += offset; break;
            }
         }
         // Limits that keep every row or none are no cut of the large table's rows.
         if (!large && use(Construct::LimitEdge, 8)) limit = limitEdge();
         text += limit;
         query.ordered = true;
      }
      query.text = withClause + text;
      if (!magnitudeText.empty()) query.magnitudes = withClause + magnitudeText;
      query.columns = static_cast<size_t>(columns);
      return query;
   }
};

RandomQueryGenerator::RandomQueryGenerator(uint64_t seed, std::set<Construct> enabled) : state(seed), enabled(std::move(enabled)) {}

GeneratedQuery RandomQueryGenerator::nextChange() {
   Impl impl{*this, {}, 0, {}, {}, false, false, false, false, false, false, false, 0};
   return impl.change();
}

GeneratedQuery RandomQueryGenerator::nextChangedQuery() {
   if (!enabled.contains(Construct::ChangedQuery)) return {};
   Impl impl{*this, {}, 0, {}, {}, false, false, false, false, false, false, false, 0};
   // After one change in three: the changes' own run stays about as long.
   if (!impl.chance(33)) return {};
   return impl.changedQuery();
}

GeneratedQuery RandomQueryGenerator::next() {
   // Where a division by zero fails depends on what is computed at all: nordad folds a BETWEEN of an empty range
   // to false, which then decides an AND or OR without its other side; PostgreSQL answers a min or max of a
   // constant from the first row that qualifies, and tests a HAVING condition on the keys alone before it
   // aggregates; under a LIMIT it may stop reading rows early (see constantItems) or stop sorting a window's rows
   // early (see windowed); a NULL parameter folds the conditions that read it (see nullParameter). Such queries
   // with a division are drawn again.
   for (;;) {
      Impl impl{*this, {}, 0, {}, {}, false, false, false, false, false, false, false, 0};
      GeneratedQuery query = impl.make();
      const bool stopsEarly = (query.ordered && (impl.constantItems || impl.grouped || impl.windowed)) || impl.distinctLimited;
      // A cast that may fail under an ORDER BY cut by a LIMIT: PostgreSQL sorts rows that come sorted by the first
      // keys one group of peers at a time, computing the later keys only for the groups the LIMIT reaches.
      if (impl.failingCast && query.ordered) continue;
      if (!impl.divided || !(impl.emptyRange || impl.nullParameter || impl.constantSide || impl.constantExtreme || impl.keyHaving || stopsEarly || (impl.failingCast && impl.division))) return query;
   }
}

}
