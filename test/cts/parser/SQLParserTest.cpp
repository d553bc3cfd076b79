// Tests of the SQL grammar: statements, expressions and names of the language parse to their trees,
// the operator precedence holds, and syntax errors name the unexpected and the expected tokens.
#include "ParseTreeText.hpp"

#include "infra/util/Sqlstate.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda::sqlparser::test {
namespace {

// The value goes to parseText and parseError as their second argument and makes the whole input
// one expression, so "a + 1" needs no SELECT around it. The first error list for empty input in
// mode 0 offers "mode expression" and "mode any_name" next to the statement keywords, so the
// grammar treats the mode as a token ahead of the text. That token takes up no position: "a +" in
// this mode reports its end at 4, right after its three characters.
constexpr uint32_t expressionMode = 1;
// Input in this mode is a single dotted name and nothing after it: "a.b.c" gives a list of three
// parts, while "a b" fails at character 3 with end-of-file as the sole expected token. The number
// has to stay in step with the mode that the parser knows, as must the 1 above, because both reach
// it as plain integers and the compiler can't notice a mix-up.
constexpr uint32_t nameMode = 2;

// One input and the exact text of the tree it must give. It is a plain aggregate, so that a table
// row can be written as two strings in braces, and it serves both the statement and the expression
// tests, because the mode comes from the test body and not from the row. The pointers refer to
// string literals, which live for the whole run, so the copies that GoogleTest keeps of each row
// stay valid.
struct TreeCase {
   // The SQL input, written without a trailing semicolon in the tables, since one is not needed.
   // Keywords are in upper case by habit of the tables, but the spelling matters where a word ends
   // up in the tree: FORMAT in COPY's options is expected back as FORMAT, while format in the file
   // options of a FROM clause is expected back as format.
   const char* text;
   // The printed tree, compared character by character, so field order, spaces and brackets count.
   // A node reads Kind.Variant(field: value), a list stands in square brackets, and a field that
   // the input leaves out is not printed: "SELECT" gives "Select()" with no empty target. String
   // literals keep their quotes, as in fileName: 'f', and so differ from a bare name like value:
   // csv. Long trees may be split into adjacent literals, which the compiler joins without adding
   // a space, so a needed space must stand inside the quotes.
   const char* tree;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the same
// namespace as TreeCase. Without it, a failing case would be described by the raw bytes of the
// struct, that is by two pointer values. The tree is left out because a failed EXPECT_EQ prints
// both trees anyway. The text must not be null, since it is streamed as a C string.
void PrintTo(const TreeCase& c, std::ostream* out) { *out << c.text; }

// The empty fixture just ties the parameter type to the test body. Three tables feed it under the
// prefixes Grammar, Definitions and Precedence, and these must differ from each other because they
// tell the instances apart. Within an instance a case is named by its index, such as
// Grammar/Statements.ParseToTheirTrees/0, so a row inserted in the middle renumbers those after it
// and shifts any test filter that uses an index. The same input may stand in two tables, as
// "UPDATE t SET a = 1" does.
class Statements : public ::testing::TestWithParam<TreeCase> {};

// No mode is passed, so parseText uses its default, which the rows rely on to be statement mode.
// The check covers the whole tree at once: for "ABORT" the expected text is
// "Transaction.Rollback()", and an extra field anywhere in the result would fail the case. A
// change to how trees are printed therefore shows up in all tables together, while a change to one
// grammar rule shows up in the rows that use it.
TEST_P(Statements, ParseToTheirTrees) { EXPECT_EQ(parseText(GetParam().text), GetParam().tree); }

// Several rows pin forms that differ in little. "DETACH DATABASE a" yields alias: [a], but two
// names yield [[a], [b]], and * yields no alias at all. LIMIT ALL gives Literal.Null(), which is
// not the same as having no limit field. FETCH FIRST ROW ONLY has no count and gets 1. Parentheses
// around a whole SELECT leave no node, so "((SELECT 1))" equals "SELECT 1", whereas ORDER BY,
// LIMIT, FOR or WITH wrap the query in SelectOptions. FOR READ ONLY keeps that wrapper although it
// adds no field to it.
const TreeCase statementCases[] = {
   {"COPY t FROM STDIN",
    "CopyStatement(relation: QualifiedName(name: t), from: Literal.True())"},
   {"COPY (SELECT 1) TO STDOUT",
    "CopyStatement(query: Select(target: [Target(value: Literal.Integer(value: 1))]))"},
   {"COPY t TO 'f' WITH (FORMAT csv, FORCE_QUOTE *, HEADER)",
    "CopyStatement(relation: QualifiedName(name: t), fileName: 'f', options: [CopyOption.Generic(name: FORMAT, value: csv), CopyOption.Generic(name: FORCE_QUOTE, value: CopyOption.Generic()), CopyOption.Generic(name: HEADER)])"},
   {"COPY t FROM 'f' DELIMITERS ',' WITH CSV HEADER",
    "CopyStatement(relation: QualifiedName(name: t), from: Literal.True(), fileName: 'f', delimiter: CopyOption.Delimiter(value: ','), options: [CopyOption.CSV(), CopyOption.Header()])"},
   {"CREATE DATABASE d",
    "CreateDatabase.Normal(locality: DbLocality.Global(), name: d)"},
   {"CREATE LOCAL DATABASE d OWNER = x CONNECTION LIMIT 5",
    "CreateDatabase.Normal(locality: DbLocality.Local(), name: d, options: [GenericOption(name: CreateDatabaseOption.Owner(), value: x), GenericOption(name: CreateDatabaseOption.ConnectionLimit(), value: 5)])"},
   {"ALTER ROLE ALL SET x TO 1",
    "AlterRole.Settings(args: Set.Value(name: [x], args: [1]))"},
   {"DETACH DATABASE *",
    "DetachDatabase()"},
   {"DETACH DATABASE a",
    "DetachDatabase(alias: [a])"},
   {"DETACH DATABASE a, b",
    "DetachDatabase(alias: [[a], [b]])"},
   {"UNLOAD DATABASE d WITH DEFRAGMENTATION",
    "UnloadDatabase.Normal(locality: DbLocality.Global(), name: d, defragment: WITH)"},
   {"UNLOAD DATABASE d FORCEFULLY",
    "UnloadDatabase.Forcefully(locality: DbLocality.Global(), name: d)"},
   {"CREATE TABLE t AS SELECT 1 WITH NO DATA",
    "CreateTableAs.Normal(into: CreateTableAsInto(name: QualifiedName(name: t)), query: Select(target: [Target(value: Literal.Integer(value: 1))]), skipData: Literal.True())"},
   {"CREATE TABLE t AS SELECT 1 WITH DATA",
    "CreateTableAs.Normal(into: CreateTableAsInto(name: QualifiedName(name: t)), query: Select(target: [Target(value: Literal.Integer(value: 1))]))"},
   {"ALTER DATABASE d SET x = -1.5",
    "AlterDatabase(locality: DbLocality.Global(), database: d, args: Set.Value(name: [x], args: [UnaryExpression.Minus(value: 1.5)]))"},
   {"SELECT",
    "Select()"},
   {"SELECT DISTINCT ON (a) a",
    "Select(distinct: Distinct(values: [ColumnRef(name: a)]), target: [Target(value: ColumnRef(name: a))])"},
   {"(SELECT 1) ORDER BY 1",
    "SelectOptions(select: Select(target: [Target(value: Literal.Integer(value: 1))]), sort: [SortBy(value: Literal.Integer(value: 1))])"},
   {"((SELECT 1))",
    "Select(target: [Target(value: Literal.Integer(value: 1))])"},
   {"SELECT 1 UNION SELECT 2 INTERSECT SELECT 3",
    "SetOperation.Union(left: Select(target: [Target(value: Literal.Integer(value: 1))]), right: SetOperation.Intersect(left: Select(target: [Target(value: Literal.Integer(value: 2))]), right: Select(target: [Target(value: Literal.Integer(value: 3))])))"},
   {"SELECT 1 LIMIT 10 OFFSET 5",
    "SelectOptions(select: Select(target: [Target(value: Literal.Integer(value: 1))]), limit: Limit(limit: Literal.Integer(value: 10), offset: Literal.Integer(value: 5)))"},
   {"SELECT 1 OFFSET 5 LIMIT ALL",
    "SelectOptions(select: Select(target: [Target(value: Literal.Integer(value: 1))]), limit: Limit(limit: Literal.Null(), offset: Literal.Integer(value: 5)))"},
   {"SELECT 1 FETCH FIRST 5 ROWS ONLY",
    "SelectOptions(select: Select(target: [Target(value: Literal.Integer(value: 1))]), limit: Limit(limit: Literal.SignedIconst(value: 5)))"},
   {"SELECT 1 FETCH FIRST ROW ONLY",
    "SelectOptions(select: Select(target: [Target(value: Literal.Integer(value: 1))]), limit: Limit(limit: Literal.SignedIconst(value: 1)))"},
   {"SELECT 1 OFFSET 1 ROW FETCH NEXT ROWS ONLY",
    "SelectOptions(select: Select(target: [Target(value: Literal.Integer(value: 1))]), limit: Limit(limit: Literal.SignedIconst(value: 1), offset: Literal.Integer(value: 1)))"},
   {"SELECT 1 FETCH NEXT (2 + 3) ROWS ONLY",
    "SelectOptions(select: Select(target: [Target(value: Literal.Integer(value: 1))]), limit: Limit(limit: BinaryExpression.Plus(left: Literal.Integer(value: 2), right: Literal.Integer(value: 3))))"},
   {"SELECT 1 FOR UPDATE LIMIT 1",
    "SelectOptions(select: Select(target: [Target(value: Literal.Integer(value: 1))]), limit: Limit(limit: Literal.Integer(value: 1)), locking: [LockingClause(strength: LockingStrength.ForUpdate())])"},
   {"SELECT 1 FOR READ ONLY",
    "SelectOptions(select: Select(target: [Target(value: Literal.Integer(value: 1))]))"},
   {"VALUES (1, DEFAULT), (2, 3)",
    "[[Literal.Integer(value: 1), SetToDefault()], [Literal.Integer(value: 2), Literal.Integer(value: 3)]]"},
   {"WITH time AS (SELECT 1) SELECT * FROM time",
    "SelectOptions(with: WithClause.Normal(views: [CommonTableExpr(name: time, query: Select(target: [Target(value: Literal.Integer(value: 1))]))]), select: Select(target: [Target()], from: [TableRef.Normal(table: QualifiedName(name: time))]))"},
   {"SELECT a FROM t ORDER BY a DESC NULLS LAST",
    "SelectOptions(select: Select(target: [Target(value: ColumnRef(name: a))], from: [TableRef.Normal(table: QualifiedName(name: t))]), sort: [SortBy(value: ColumnRef(name: a), descending: Literal.True(), nullsFirst: Literal.False())])"},
   {"SELECT * FROM ONLY (t) , u *",
    "Select(target: [Target()], from: [TableRef.Normal(table: QualifiedName(name: t)), TableRef.Normal(table: QualifiedName(name: u))])"},
   {"SELECT * FROM a JOIN b USING (x, y)",
    "Select(target: [Target()], from: [TableRef.SubQuery(table: Join.Inner(left: TableRef.Normal(table: QualifiedName(name: a)), right: TableRef.Normal(table: QualifiedName(name: b)), on: [x, y]))])"},
   {"SELECT * FROM a LEFT OUTER JOIN b ON p",
    "Select(target: [Target()], from: [TableRef.SubQuery(table: Join.Other(left: TableRef.Normal(table: QualifiedName(name: a)), right: TableRef.Normal(table: QualifiedName(name: b)), on: ColumnRef(name: p), type: JoinType.LeftOuter()))])"},
   {"SELECT * FROM a NATURAL FULL JOIN b",
    "Select(target: [Target()], from: [TableRef.SubQuery(table: Join.Natural(left: TableRef.Normal(table: QualifiedName(name: a)), right: TableRef.Normal(table: QualifiedName(name: b)), type: JoinType.FullOuter()))])"},
   {"SELECT * FROM (a CROSS JOIN b) AS j(x, y)",
    "Select(target: [Target()], from: [TableRef.SubQuery(table: Join.Inner(left: TableRef.Normal(table: QualifiedName(name: a)), right: TableRef.Normal(table: QualifiedName(name: b))), alias: Alias(name: j, columns: [x, y]))])"},
   {"SELECT * FROM a CROSS JOIN b CROSS JOIN c",
    "Select(target: [Target()], from: [TableRef.SubQuery(table: Join.Inner(left: TableRef.SubQuery(table: Join.Inner(left: TableRef.Normal(table: QualifiedName(name: a)), right: TableRef.Normal(table: QualifiedName(name: b)))), right: TableRef.Normal(table: QualifiedName(name: c))))])"},
   {"SELECT * FROM generate(1) AS g(a int)",
    "Select(target: [Target()], from: [TableRef.Function(table: TableFunction.Normal(function: FunctionCall(name: FunctionName(name: generate), args: [Literal.Integer(value: 1)])), alias: FunctionAlias(alias: g, elements: [TableFuncColumnDef(column: a, type: Type.Normal(type: Type.Integer(type: int)))]))])"},
   {"SELECT * FROM generate(1) g",
    "Select(target: [Target()], from: [TableRef.Function(table: TableFunction.Normal(function: FunctionCall(name: FunctionName(name: generate), args: [Literal.Integer(value: 1)])), alias: FunctionAlias(alias: Alias(name: g)))])"},
   {"SELECT * FROM f(1) WITH ORDINALITY",
    "Select(target: [Target()], from: [TableRef.Function(table: TableFunction.Normal(function: FunctionCall(name: FunctionName(name: f), args: [Literal.Integer(value: 1)]), ordinality: Literal.True()), alias: FunctionAlias())])"},
   {"SELECT * FROM t TABLESAMPLE sys(10 PERCENT BETWEEN 100 ROWS AND UNBOUNDED ROWS) REPEATABLE (7)",
    "Select(target: [Target()], from: [TableRef.TableSample(table: QualifiedName(name: t), tablesample: TableSample(method: FunctionName(name: sys), size: SampleSize.Percent(size: Literal.Integer(value: 10), limit: SampleLimit(min: Literal.Integer(value: 100))), seed: Literal.Integer(value: 7)))])"},
   {"SELECT * FROM EXTERNAL STREAM s (WITH (CARDINALITY 1e6))",
    "Select(target: [Target()], from: [TableRef.Stream(table: ExternalStream(from: QualifiedName(name: s), hint: 1e6))])"},
   {"SELECT * FROM 'data.csv' ()",
    "Select(target: [Target()], from: [TableRef.File(table: FileTable(from: 'data.csv'))])"},
   {"SELECT * FROM 'data.csv' (SCHEMA (a int) WITH (format 'csv'))",
    "Select(target: [Target()], from: [TableRef.File(table: FileTable(from: 'data.csv', schema: [ColumnDef(name: a, type: Type.Normal(type: Type.Integer(type: int)))], options: [CopyOption.Generic(name: format, value: 'csv')]))])"},
   {"SELECT * FROM 'data.csv' (SCHEMA LIKE t CSV HEADER)",
    "Select(target: [Target()], from: [TableRef.File(table: FileTable(from: 'data.csv', schema: QualifiedName(name: t), options: [CopyOption.CSV(), CopyOption.Header()]))])"},
   {"UPDATE t AS x SET a = DEFAULT, (b, c) = (1, 2), (d) = (SELECT 1) WHERE CURRENT OF cur",
    "UpdateStatement(relation: RelationAlias(relation: QualifiedName(name: t), alias: x), target: [UpdateSet.Single(target: Target(name: a), value: SetToDefault()), UpdateSet.Multiple(target: [Target(name: b), Target(name: c)], value: [Literal.Integer(value: 1), Literal.Integer(value: 2)]), UpdateSet.MultipleSubquery(target: [Target(name: d)], value: Select(target: [Target(value: Literal.Integer(value: 1))]))], where: CurrentOf(name: cur))"},
   {"UPDATE t SET a = 1",
    "UpdateStatement(relation: RelationAlias(relation: QualifiedName(name: t)), target: [UpdateSet.Single(target: Target(name: a), value: Literal.Integer(value: 1))])"},
   {"BEGIN ISOLATION LEVEL SERIALIZABLE READ ONLY",
    "Transaction.Begin(options: [TransactionMode.IsolationLevel(arg: TransactionIsoLevel.Serializable()), TransactionMode.ReadOnly()])"},
   {"ROLLBACK TRANSACTION TO SAVEPOINT s",
    "Transaction.RollbackTo(options: s)"},
   {"SET a.b TO 1, 'x'",
    "SetStatement.Normal(arg: Set.Value(name: [a, b], args: [1, 'x']))"},
   {"SET LOCAL search_path = DEFAULT",
    "SetStatement.Local(arg: Set.Default(name: [search_path]))"},
   {"SET TIME ZONE INTERVAL '+02:00' HOUR TO MINUTE",
    "SetStatement.Normal(arg: Set.TimeZone(args: ZoneValue.Interval(arg: '+02:00', type: Type.Interval(), mod: IntervalSpec.HourToMinute())))"},
   {"SET TIME ZONE INTERVAL(3) '1'",
    "SetStatement.Normal(arg: Set.TimeZone(args: ZoneValue.IntervalGeneric(arg: '1', type: Type.Interval(), mod: 3)))"},
   {"RESET ALL GLOBAL",
    "ResetStatement(arg: Reset.AllGlobal())"},
   {"SHOW TRANSACTION ISOLATION LEVEL",
    "ShowStatement.TransactionIsolation()"},
   {"VALIDATE LOCAL DATABASE d",
    "ValidateDatabase(locality: DbLocality.Local(), alias: d)"},
   {"SELECT rank() OVER (w PARTITION BY a ORDER BY b ROWS BETWEEN 1 PRECEDING OR NULL AND CURRENT ROW EXCLUDE TIES) FROM t WINDOW w AS (PARTITION BY a)",
    "Select(target: [Target(value: FunctionSpec(call: FunctionCall(name: FunctionName(name: rank)), over: WindowDefinition.Spec(name: w, partition: [ColumnRef(name: a)], order: [SortBy(value: ColumnRef(name: b))], frame: WindowFrame.Rows(extent: WindowExtent.FullRange(value1: FrameBound.PrecedingOrNull(value: Literal.Integer(value: 1)), value2: FrameBound.CurrentRow()), exclude: WindowFrameExclusion.Ties()))))], from: [TableRef.Normal(table: QualifiedName(name: t))], window: [WindowDefinition.Definition(name: w, spec: WindowDefinition.Spec(partition: [ColumnRef(name: a)]))])"},
   {"SELECT 1 AS from, 1 x, left(1), DATE '2020-01-01', TIMESTAMP '2020-01-01 00:00', CHAR 'x', INTERVAL '1' DAY, INTERVAL(2) '1.5', x'FF', b'1010', NUMERIC(10, 2) '1.5', s.int(1)",
    "Select(target: [Target(value: Literal.Integer(value: 1), name: from), Target(value: Literal.Integer(value: 1), name: x), Target(value: FunctionSpec(call: FunctionCall(name: FunctionName(name: left), args: [Literal.Integer(value: 1)]))), Target(value: Literal.Generic(type: FunctionName(name: DATE), value: '2020-01-01')), Target(value: Literal.ConstGeneric(type: Type.Timestamp(type: TIMESTAMP), value: '2020-01-01 00:00')), Target(value: Literal.ConstGeneric(type: Type.Constant(type: Type.Character(type: CharType.Char())), value: 'x')), Target(value: Literal.ConstInterval(type: Type.Interval(), arg: IntervalSpec.Day(), value: '1')), Target(value: Literal.ConstInterval(type: Type.Interval(), order: 2, value: '1.5')), Target(value: Literal.BitString(value: x'FF')), Target(value: Literal.BitString(value: b'1010')), Target(value: Literal.ConstGeneric(type: Type.Numeric(type: NUMERIC, modifier: [Literal.Integer(value: 10), Literal.Integer(value: 2)]), value: '1.5')), Target(value: FunctionSpec(call: FunctionCall(name: FunctionName(name: s, modifier: [Indirection.Step(value: int)]), args: [Literal.Integer(value: 1)])))])"},
   {"SELECT 1 FETCH FIRST -5 ROWS ONLY",
    "SelectOptions(select: Select(target: [Target(value: Literal.Integer(value: 1))]), limit: Limit(limit: Literal.SignedIconst(value: UnaryExpression.Minus(value: 5))))"},
   {"EXPLAIN SELECT 1",
    "Explain.Normal(query: Select(target: [Target(value: Literal.Integer(value: 1))]))"},
   {"INSERT INTO t VALUES (1)",
    "InsertStatement(relation: QualifiedName(name: t), values: InsertValues(select: [[Literal.Integer(value: 1)]]))"},
   {"DELETE FROM t WHERE a",
    "DeleteStatement(relation: RelationAlias(relation: QualifiedName(name: t)), where: ColumnRef(name: a))"},
   {"TRUNCATE t",
    "TruncateStatement(relations: [QualifiedName(name: t)])"},
   {"EXECUTE p(1)",
    "Execute(name: p, args: [Literal.Integer(value: 1)])"},
   {"COMMENT ON COLUMN t.c IS NULL",
    "Comment(name: [t, c])"},
   {"ATTACH DATABASE p AS d WITH (a = 'x', b = DEFAULT)",
    "AttachDatabase(locality: DbLocality.Global(), path: p, alias: d, options: [GenericOption(name: a, value: 'x'), GenericOption(name: b)])"},
   {"SELECT 1 AS from",
    "Select(target: [Target(value: Literal.Integer(value: 1), name: from)])"},
   {"SELECT 1 x",
    "Select(target: [Target(value: Literal.Integer(value: 1), name: x)])"},
   {"SELECT a b FROM t",
    "Select(target: [Target(value: ColumnRef(name: a), name: b)], from: [TableRef.Normal(table: QualifiedName(name: t))])"},
   {"SELECT 1 AS left",
    "Select(target: [Target(value: Literal.Integer(value: 1), name: left)])"},
   {"ALTER GROUP g ADD USER a, b",
    "AlterRole.Add(role: QualifiedName(name: g), args: [a, b])"},
   {"ALTER USER u WITH PASSWORD 'x' INHERIT",
    "AlterRole.Normal(role: QualifiedName(name: u), args: [RoleElement.Password(arg: 'x'), RoleElement.Inherit()])"},
   {"CREATE DATABASE IF NOT EXISTS d FROM s",
    "CreateDatabaseFrom.IfNotExists(locality: DbLocality.Global(), name: d, source: s)"},
   {"ABORT",
    "Transaction.Rollback()"},
   {"BEGIN WORK",
    "Transaction.Begin()"},
   {"ROLLBACK TO s",
    "Transaction.RollbackTo(options: s)"},
   {"COMMIT PREPARED 'x'",
    "Transaction.CommitPrepared(options: 'x')"},
   {"SET SESSION AUTHORIZATION DEFAULT",
    "SetStatement.Normal(arg: Set.SessionAuthorization())"},
   {"SET TIME ZONE LOCAL",
    "SetStatement.Normal(arg: Set.TimeZone())"},
   {"SHOW a.b",
    "ShowStatement.Variable(arg: [a, b])"},
   {"SELECT * FROM (SELECT 1)",
    "Select(target: [Target()], from: [TableRef.SubQuery(table: Select(target: [Target(value: Literal.Integer(value: 1))]))])"},
   {"SELECT * FROM a JOIN b ON x JOIN c ON y",
    "Select(target: [Target()], from: [TableRef.SubQuery(table: Join.Inner(left: TableRef.SubQuery(table: Join.Inner(left: TableRef.Normal(table: QualifiedName(name: a)), right: TableRef.Normal(table: QualifiedName(name: b)), on: ColumnRef(name: x))), right: TableRef.Normal(table: QualifiedName(name: c)), on: ColumnRef(name: y)))])"},
   {"SELECT * FROM t TABLESAMPLE sys(1000 ROWS)",
    "Select(target: [Target()], from: [TableRef.TableSample(table: QualifiedName(name: t), tablesample: TableSample(method: FunctionName(name: sys), size: SampleSize.Rows(size: Literal.Integer(value: 1000))))])"},
   {"SELECT x FROM t WHERE a GROUP BY b HAVING c",
    "Select(target: [Target(value: ColumnRef(name: x))], from: [TableRef.Normal(table: QualifiedName(name: t))], where: ColumnRef(name: a), groupBy: [ColumnRef(name: b)], having: ColumnRef(name: c))"},
   {"SELECT * FROM t FOR UPDATE OF a NOWAIT FOR SHARE OF b",
    "SelectOptions(select: Select(target: [Target()], from: [TableRef.Normal(table: QualifiedName(name: t))]), locking: [LockingClause(strength: LockingStrength.ForUpdate(), relations: [QualifiedName(name: a)], nowait: Literal.True()), LockingClause(strength: LockingStrength.ForShare(), relations: [QualifiedName(name: b)])])"},
   {"WITH RECURSIVE r(a) AS (SELECT 1) SELECT 1 UNION ALL SELECT 2 EXCEPT SELECT 3",
    "SelectOptions(with: WithClause.Recursive(views: [CommonTableExpr(name: r, columns: [a], query: Select(target: [Target(value: Literal.Integer(value: 1))]))]), select: SetOperation.Except(left: SetOperation.Union(all: Literal.True(), left: Select(target: [Target(value: Literal.Integer(value: 1))]), right: Select(target: [Target(value: Literal.Integer(value: 2))])), right: Select(target: [Target(value: Literal.Integer(value: 3))])))"}
};

// ValuesIn takes the array by reference and deduces its length, so a new row is picked up without
// a count to adjust; the array must be defined above this line. Every row becomes a test of its
// own, and a failing one doesn't stop the rest. The prefix Grammar is used again for the
// Expressions and SyntaxErrors fixtures, which is allowed because the full suite name also
// contains the fixture, as in Grammar/Statements.
INSTANTIATE_TEST_SUITE_P(Grammar, Statements, ::testing::ValuesIn(statementCases));

// Definitions, DDL, DML other than SELECT and UPDATE, cursors, privileges and renames.
const TreeCase definitionCases[] = {
   {"CREATE FUNCTION f() RETURNS int LANGUAGE sql AS 'select 1'",
    "CreateFunction.Normal(name: FunctionName(name: f), returnType: Type.Normal(type: Type.Integer(type: int)), options: [CreateFunctionOption.Language(value: sql), CreateFunctionOption.Body(value: ['select 1'])])"},
   {"CREATE FUNCTION f(a int) LANGUAGE c AS 'lib', 'sym'",
    "CreateFunction.NoResult(name: FunctionName(name: f), parameters: [FunctionParameterDefault(arg: FunctionParameter(name: a, type: Type.Normal(type: Type.Integer(type: int))))], options: [CreateFunctionOption.Language(value: c), CreateFunctionOption.Body(value: ['lib', 'sym'])])"},
   {"CREATE FUNCTION f(IN a int, b OUT int, c int = 5) RETURNS TABLE (x int, y text NOT NULL) STRICT AS 'x'",
    "CreateFunction.TableResult(name: FunctionName(name: f), parameters: [FunctionParameterDefault(arg: FunctionParameter(name: a, type: Type.Normal(type: Type.Integer(type: int)))), FunctionParameterDefault(arg: FunctionParameter(name: b, type: Type.Normal(type: Type.Integer(type: int)), mode: FunctionParameterMode.Out())), FunctionParameterDefault(arg: FunctionParameter(name: c, type: Type.Normal(type: Type.Integer(type: int))), defaultValue: Literal.Integer(value: 5))], returnType: [FunctionParameter(name: x, type: Type.Normal(type: Type.Integer(type: int))), FunctionParameter(name: y, type: Type.Normal(type: Type.Generic(type: text)), notNull: Literal.True())], options: [CreateFunctionOption.Strict(), CreateFunctionOption.Body(value: ['x'])])"},
   {"CREATE UNIQUE INDEX CONCURRENTLY ON t (a DESC NULLS LAST, b) WITH (fillfactor = 70, toast.autovacuum_enabled)",
    "CreateIndex.Normal(unique: Literal.True(), concurrent: Literal.True(), relation: QualifiedName(name: t), indexParams: [IndexElement(name: a, descending: Literal.True(), nullsFirst: Literal.False()), IndexElement(name: b)], options: [Definition(name: fillfactor, arg: 70), Definition(name: toast, name2: autovacuum_enabled)])"},
   {"CREATE ROLE r WITH LOGIN PASSWORD 'x' IN ROLE a, b",
    "CreateRole.Role(role: QualifiedName(name: r), options: [RoleElement.Generic(arg: LOGIN), RoleElement.Password(arg: 'x'), RoleElement.AddRoleTo(arg: [a, b])])"},
   {"CREATE SCHEMA AUTHORIZATION bob",
    "CreateSchema.Normal(authorization: bob)"},
   {"CREATE SCHEMA s CREATE TABLE t (a int) CREATE VIEW v AS SELECT 1",
    "CreateSchema.Normal(name: QualifiedName(name: s), elements: [CreateTable.Normal(name: QualifiedName(name: t), elements: [ColumnDef(name: a, type: Type.Normal(type: Type.Integer(type: int)))]), CreateView(name: QualifiedName(name: v), query: Select(target: [Target(value: Literal.Integer(value: 1))]))])"},
   {"CREATE SEQUENCE s INCREMENT BY -1 START WITH 10 NO CYCLE",
    "CreateSequence.Normal(name: QualifiedName(name: s), options: [SequenceOption.Increment(value: UnaryExpression.Minus(value: 1)), SequenceOption.StartWith(value: 10), SequenceOption.NoCycle()])"},
   {"CREATE TEMP TABLE t (a int NOT NULL DEFAULT 0, CONSTRAINT pk PRIMARY KEY (a)) ON COMMIT DROP",
    "CreateTable.Normal(temp: Persistency.Temp(), name: QualifiedName(name: t), elements: [ColumnDef(name: a, type: Type.Normal(type: Type.Integer(type: int)), qualifier: [ColumnConstraint.NotNull(), ColumnConstraint.Default(arg: Literal.Integer(value: 0))]), Constraint.Name(arg: Constraint.PrimaryKey(arg: [a]), columns: pk)], commit: CommitOption.Drop())"},
   {"CREATE TABLE t ()",
    "CreateTable.Normal(name: QualifiedName(name: t))"},
   {"CREATE TABLE t (a int CONSTRAINT c UNIQUE DEFERRABLE, b int REFERENCES u ON DELETE CASCADE ON UPDATE SET NULL)",
    "CreateTable.Normal(name: QualifiedName(name: t), elements: [ColumnDef(name: a, type: Type.Normal(type: Type.Integer(type: int)), qualifier: [ColumnConstraint.Named(arg: ColumnConstraint.Unique(), columns: c), ColumnConstraint.Deferrable()]), ColumnDef(name: b, type: Type.Normal(type: Type.Integer(type: int)), qualifier: [ColumnConstraint.ForeignKey(arg: QualifiedName(name: u), keyMatch: KeyMatch.Simple(), keyActions: KeyActions(onUpdate: KeyAction.SetNull(), onDelete: KeyAction.Cascade()))])])"},
   {"CREATE TABLE t (LIKE s INCLUDING DEFAULT EXCLUDING INDEXES)",
    "CreateTable.Normal(name: QualifiedName(name: t), elements: [TableLikeClause(relation: QualifiedName(name: s), options: TableLikeOptionList.Excluding(list: TableLikeOptionList.Including(value: TableLikeOption.Defaults()), value: TableLikeOption.Indexes()))])"},
   {"CREATE EXTERNAL TABLE e FOR 'f.csv'",
    "CreateExternalTable.Normal(name: QualifiedName(name: e), filename: 'f.csv', schema: CreateExternalTableInferSchema())"},
   {"CREATE EXTERNAL TABLE e (a int) FOR 'f.csv' (WITH (FORMAT csv))",
    "CreateExternalTable.Normal(name: QualifiedName(name: e), filename: 'f.csv', schema: [ColumnDef(name: a, type: Type.Normal(type: Type.Integer(type: int)))], options: [CopyOption.Generic(name: FORMAT, value: csv)])"},
   {"CREATE BOUNDED EXTERNAL STREAM s LIKE t",
    "CreateExternalStream.Normal(type: StreamType.Bounded(), name: QualifiedName(name: s), schema: QualifiedName(name: t))"},
   {"ALTER TABLE t ADD COLUMN IF NOT EXISTS b int, DROP c IF EXISTS, DROP CONSTRAINT IF EXISTS k",
    "AlterTable.Normal(name: QualifiedName(name: t), elements: [AlterTableCmd.AddColumnIfNotExists(def: ColumnDef(name: b, type: Type.Normal(type: Type.Integer(type: int)))), AlterTableCmd.DropColumnIfExists(name: c), AlterTableCmd.DropConstraintIfExists(name: k)])"},
   {"ALTER TABLE t DROP CONSTRAINT k CASCADE, DROP CONSTRAINT IF EXISTS l RESTRICT",
    "AlterTable.Normal(name: QualifiedName(name: t), elements: [AlterTableCmd.DropConstraint(name: k, def: DropBehavior.Cascade()), AlterTableCmd.DropConstraintIfExists(name: l, def: DropBehavior.Restrict())])"},
   // The condition also before the name, and a column named "if".
   {"ALTER TABLE t DROP COLUMN IF EXISTS c, DROP IF EXISTS d, DROP COLUMN if, DROP if IF EXISTS",
    "AlterTable.Normal(name: QualifiedName(name: t), elements: [AlterTableCmd.DropColumnIfExists(name: c), AlterTableCmd.DropColumnIfExists(name: d), AlterTableCmd.DropColumn(name: if), AlterTableCmd.DropColumnIfExists(name: if)])"},
   // COLUMN is optional after ALTER as after ADD and DROP.
   {"ALTER TABLE t ALTER COLUMN b SET DEFAULT 5, ALTER b DROP DEFAULT, ALTER COLUMN c SET NOT NULL, ALTER c DROP NOT NULL",
    "AlterTable.Normal(name: QualifiedName(name: t), elements: [AlterTableCmd.SetDefault(name: b, def: Literal.Integer(value: 5)), AlterTableCmd.DropDefault(name: b), AlterTableCmd.SetNotNull(name: c), AlterTableCmd.DropNotNull(name: c)])"},
   {"CREATE TYPE mood AS ENUM ()",
    "DefineStatement.EnumType(name: [mood])"},
   {"CREATE TYPE t",
    "DefineStatement.TypeShell(name: [t])"},
   {"CREATE AGGREGATE a (int ORDER BY text) (sfunc = f, stype = int)",
    "DefineStatement.Aggregate(name: FunctionName(name: a), args: AggregationArguments(order: [FunctionParameter(type: Type.Normal(type: Type.Generic(type: text)))], values: [FunctionParameter(type: Type.Normal(type: Type.Integer(type: int)))]), definition: [Definition(name: sfunc, arg: Type.Normal(type: Type.Generic(type: f))), Definition(name: stype, arg: Type.Normal(type: Type.Integer(type: int)))])"},
   {"DROP TABLE IF EXISTS a, b.c CASCADE",
    "Drop.IfExists(type: DropType.Table(), name: [[a], [b, c]], behavior: DropBehavior.Cascade())"},
   {"DROP INDEX CONCURRENTLY i",
    "Drop.IndexConcurrently(name: [[i]])"},
   {"DROP USER IF EXISTS a, b",
    "DropRole.IfExists(roles: [QualifiedName(name: a), QualifiedName(name: b)])"},
   {"FETCH c",
    "Fetch.Normal(name: c)"},
   {"FETCH FORWARD 5 FROM c",
    "Fetch.Normal(direction: FetchDirection.ForwardCount(count: 5), name: c)"},
   {"FETCH -1 c",
    "Fetch.Normal(direction: FetchDirection.Count(count: UnaryExpression.Minus(value: 1)), name: c)"},
   {"CLOSE ALL",
    "CloseCursor()"},
   {"DEALLOCATE PREPARE ALL",
    "Deallocate()"},
   {"CREATE OR REPLACE TEMP CONTINUOUS VIEW v AS SELECT 1 WITH CHECK OPTION",
    "CreateView(name: QualifiedName(name: v), temp: Persistency.Temp(), continuous: Literal.True(), query: Select(target: [Target(value: Literal.Integer(value: 1))]), check: CreateViewCheck.Cascade(), replace: REPLACE)"},
   {"TRUNCATE TABLE a, b RESTART IDENTITY",
    "TruncateStatement(relations: [QualifiedName(name: a), QualifiedName(name: b)], restartseqs: Literal.True())"},
   {"EXPLAIN ANALYZE VERBOSE SELECT 1",
    "Explain.AnalyzeVerbose(query: Select(target: [Target(value: Literal.Integer(value: 1))]))"},
   {"EXPLAIN (ANALYZE, FORMAT json) SELECT 1",
    "Explain.Options(query: Select(target: [Target(value: Literal.Integer(value: 1))]), options: [GenericOption(name: ANALYZE), GenericOption(name: FORMAT, value: json)])"},
   {"GRANT SELECT (a), INSERT ON t TO u WITH GRANT OPTION",
    "GrantRevoke.Grant(privileges: [GrantAccessPrivilege.Select(columns: [a]), GrantAccessPrivilege.Generic(name: QualifiedName(name: INSERT))], target: GrantTarget.Relation(objects: [QualifiedName(name: t)]), grantees: [QualifiedName(name: u)], behavior: Literal.True())"},
   {"GRANT admins TO u WITH ADMIN OPTION GRANTED BY x",
    "GrantRevokeRole.Grant(roles: [GrantAccessPrivilege.Generic(name: QualifiedName(name: admins))], grantees: [QualifiedName(name: u)], behavior: Literal.True(), grantor: QualifiedName(name: x))"},
   {"REVOKE admins FROM u GRANTED BY x",
    "GrantRevokeRole.Revoke(roles: [GrantAccessPrivilege.Generic(name: QualifiedName(name: admins))], grantees: [QualifiedName(name: u)])"},
   {"INSERT BULK INTO t (a, b[1]) SELECT 1",
    "InsertStatement(bulk: Literal.True(), relation: QualifiedName(name: t), values: InsertValues(select: Select(target: [Target(value: Literal.Integer(value: 1))]), columns: [Target(name: a), Target(name: b, indirection: [Indirection.Array(value: Literal.Integer(value: 1))])]))"},
   {"INSERT INTO t DEFAULT VALUES",
    "InsertStatement(relation: QualifiedName(name: t), values: InsertValues())"},
   {"ALTER TABLE t RENAME COLUMN a TO b",
    "RenameStatement.Column(name: a, arg: QualifiedName(name: t), newName: b)"},
   {"ALTER TABLE t RENAME a TO b",
    "RenameStatement.Column(name: a, arg: QualifiedName(name: t), newName: b)"},
   {"ALTER FOREIGN TABLE t RENAME TO u",
    "RenameStatement.ForeignTable(name: QualifiedName(name: t), newName: u)"},
   {"ALTER CONTINUOUS VIEW v RENAME TO w",
    "RenameStatement.ContinuousView(name: QualifiedName(name: v), newName: w)"},
   {"ALTER POLICY IF EXISTS p ON t RENAME TO q",
    "RenameStatement.PolicyIfExists(name: p, arg: QualifiedName(name: t), newName: q)"},
   {"ALTER DATABASE d RENAME TO e",
    "RenameStatement.Database(locality: DbLocality.Global(), name: d, newName: e)"},
   {"CLOSE EXTERNAL STREAM s",
    "CloseExternalStream.Normal(name: QualifiedName(name: s))"},
   {"ANALYZE t",
    "Analyze(table: QualifiedName(name: t))"},
   {"CALL p(1)",
    "Call(name: p, args: [Literal.Integer(value: 1)])"},
   {"CREATE FUNCTION f(IN a int, a IN int, a int, OUT a int, a OUT int, IN OUT a int) AS 'x'",
    "CreateFunction.NoResult(name: FunctionName(name: f), parameters: [FunctionParameterDefault(arg: FunctionParameter(name: a, type: Type.Normal(type: Type.Integer(type: int)))), FunctionParameterDefault(arg: FunctionParameter(name: a, type: Type.Normal(type: Type.Integer(type: int)))), FunctionParameterDefault(arg: FunctionParameter(name: a, type: Type.Normal(type: Type.Integer(type: int)))), FunctionParameterDefault(arg: FunctionParameter(name: a, type: Type.Normal(type: Type.Integer(type: int)), mode: FunctionParameterMode.Out())), FunctionParameterDefault(arg: FunctionParameter(name: a, type: Type.Normal(type: Type.Integer(type: int)), mode: FunctionParameterMode.Out())), FunctionParameterDefault(arg: FunctionParameter(name: a, type: Type.Normal(type: Type.Integer(type: int)), mode: FunctionParameterMode.InOut()))], options: [CreateFunctionOption.Body(value: ['x'])])"},
   {"CREATE FUNCTION f(a int = 5, a int DEFAULT 5) RETURNS int NOT NULL RETURNS NULL ON NULL INPUT STRICT CALLED ON NULL INPUT AS 'x'",
    "CreateFunction.Normal(name: FunctionName(name: f), parameters: [FunctionParameterDefault(arg: FunctionParameter(name: a, type: Type.Normal(type: Type.Integer(type: int))), defaultValue: Literal.Integer(value: 5)), FunctionParameterDefault(arg: FunctionParameter(name: a, type: Type.Normal(type: Type.Integer(type: int))), defaultValue: Literal.Integer(value: 5))], returnType: Type.Normal(type: Type.Integer(type: int)), returnTypeNotNull: NOT, options: [CreateFunctionOption.Strict(), CreateFunctionOption.Strict(), CreateFunctionOption.NotStrict(), CreateFunctionOption.Body(value: ['x'])])"},
   {"CREATE EXTERNAL TABLE e () FOR 'f'",
    "CreateExternalTable.Normal(name: QualifiedName(name: e), filename: 'f')"},
   {"CREATE FUNCTION f(t.col%TYPE, SETOF t.col%TYPE) AS 'x'",
    "CreateFunction.NoResult(name: FunctionName(name: f), parameters: [FunctionParameterDefault(arg: FunctionParameter(type: TypeForFunction.Normal(name: t, attributes: [col]))), FunctionParameterDefault(arg: FunctionParameter(type: TypeForFunction.SetOf(name: t, attributes: [col])))], options: [CreateFunctionOption.Body(value: ['x'])])"}
};

// This adds the definition rows to the same fixture, so they run in statement mode as well. Some
// rows show spellings that must meet in one tree: "IN a int", "a IN int" and "a int" all leave the
// mode out, and RENAME works the same with or without COLUMN. Others keep near-identical inputs
// apart: an external table without a column list gets CreateExternalTableInferSchema(), but one
// with "()" has no schema field. Repeated options are kept in source order, so RETURNS NULL ON
// NULL INPUT followed by STRICT gives CreateFunctionOption.Strict() twice.
INSTANTIATE_TEST_SUITE_P(Definitions, Statements, ::testing::ValuesIn(definitionCases));

// A second fixture is needed because the mode is fixed in the test body, not in the rows. A bare
// expression such as "a + 1" can't go into the Statements tables: an identifier is not among the
// tokens that may begin a statement, as the error list for empty input shows. The parameter type
// is shared, so the PrintTo for TreeCase serves these cases too. Two instances feed it, Grammar
// from the table below and Precedence from an inline list.
class Expressions : public ::testing::TestWithParam<TreeCase> {};

// In expression mode the expression itself is the root of the tree, so a row needs no Select and
// Target around it: "x'FF'" is expected as Literal.BitString(value: x'FF') here, but inside
// Target(value: ...) when it is part of a SELECT. The whole text has to be used up by the one
// expression. Input that continues where the grammar can't go on, like "a = b = c", belongs in the
// SyntaxErrors list and not in these tables.
TEST_P(Expressions, ParseToTheirTrees) { EXPECT_EQ(parseText(GetParam().text, expressionMode), GetParam().tree); }

// The nesting in the tree shows which operator binds tighter. "2 ^ 3 ^ 2" groups to the left as (2
// ^ 3) ^ 2, which is 64, where grouping to the right would mean 512. "- 2 ^ 2" is (-2) ^ 2, so the
// sign goes before the power, yet "-x::int" negates the result of the cast. An operator such as ||
// is weaker than + but stronger than < and LIKE. COLLATE is stronger than AT TIME ZONE and weaker
// than a unary minus, so "- x COLLATE c" collates the negated value.
const TreeCase expressionCases[] = {
   {"1 + 2 * 3",
    "BinaryExpression.Plus(left: Literal.Integer(value: 1), right: BinaryExpression.Mul(left: Literal.Integer(value: 2), right: Literal.Integer(value: 3)))"},
   {"2 ^ 3 ^ 2",
    "BinaryExpression.Power(left: BinaryExpression.Power(left: Literal.Integer(value: 2), right: Literal.Integer(value: 3)), right: Literal.Integer(value: 2))"},
   {"- 2 ^ 2",
    "BinaryExpression.Power(left: UnaryExpression.Minus(value: Literal.Integer(value: 2)), right: Literal.Integer(value: 2))"},
   {"-x::int",
    "UnaryExpression.Minus(value: Cast.Trap(value: ColumnRef(name: x), type: Type.Normal(type: Type.Integer(type: int))))"},
   {"a = b IS NULL",
    "UnaryExpression.IsNull(value: BinaryExpression.Equals(left: ColumnRef(name: a), right: ColumnRef(name: b)))"},
   {"NOT a = b",
    "UnaryExpression.Not(value: BinaryExpression.Equals(left: ColumnRef(name: a), right: ColumnRef(name: b)))"},
   {"a OR b AND c",
    "BinaryExpression.Or(left: ColumnRef(name: a), right: BinaryExpression.And(left: ColumnRef(name: b), right: ColumnRef(name: c)))"},
   {"a + b || c",
    "BinaryExpression.GenericOp(left: BinaryExpression.Plus(left: ColumnRef(name: a), right: ColumnRef(name: b)), right: ColumnRef(name: c), info: ||)"},
   {"a < b || c",
    "BinaryExpression.Less(left: ColumnRef(name: a), right: BinaryExpression.GenericOp(left: ColumnRef(name: b), right: ColumnRef(name: c), info: ||))"},
   {"a || b LIKE c",
    "BinaryExpression.Like(left: BinaryExpression.GenericOp(left: ColumnRef(name: a), right: ColumnRef(name: b), info: ||), right: ColumnRef(name: c))"},
   {"a LIKE b ESCAPE c || d",
    "BinaryExpression.Like(left: ColumnRef(name: a), right: ColumnRef(name: b), info: BinaryExpression.GenericOp(left: ColumnRef(name: c), right: ColumnRef(name: d), info: ||))"},
   {"x AT TIME ZONE 'a' COLLATE c",
    "BinaryExpression.AtTimeZone(left: ColumnRef(name: x), right: BinaryExpression.Collate(left: Literal.String(value: 'a'), right: [c]))"},
   {"- x COLLATE c",
    "BinaryExpression.Collate(left: UnaryExpression.Minus(value: ColumnRef(name: x)), right: [c])"},
   {"a::int::text",
    "Cast.Trap(value: Cast.Trap(value: ColumnRef(name: a), type: Type.Normal(type: Type.Integer(type: int))), type: Type.Normal(type: Type.Generic(type: text)))"},
   {"a <= b",
    "BinaryExpression.GenericOp(left: ColumnRef(name: a), right: ColumnRef(name: b), info: <=)"},
   {"a < b",
    "BinaryExpression.Less(left: ColumnRef(name: a), right: ColumnRef(name: b))"},
   {"a NOT LIKE b ESCAPE c",
    "BinaryExpression.NotLike(left: ColumnRef(name: a), right: ColumnRef(name: b), info: ColumnRef(name: c))"},
   {"a LIKE ANY (ARRAY['x'])",
    "Quantifier(test: ColumnRef(name: a), op: BinaryExpression.Like(), type: QuantifierType.Any(), value: ArrayExpression(args: [Literal.String(value: 'x')]))"},
   {"x = ANY (SELECT 1)",
    "SubLink.Quantifier(subquery: Select(target: [Target(value: Literal.Integer(value: 1))]), test: ColumnRef(name: x), op: =, type: QuantifierType.Any())"},
   {"x = SOME (SELECT 1)",
    "SubLink.Quantifier(subquery: Select(target: [Target(value: Literal.Integer(value: 1))]), test: ColumnRef(name: x), op: =, type: QuantifierType.Any())"},
   {"x IN (1, 2)",
    "BinaryExpression.In(left: ColumnRef(name: x), right: [Literal.Integer(value: 1), Literal.Integer(value: 2)])"},
   {"x IN (SELECT 1)",
    "BinaryExpression.In(left: ColumnRef(name: x), right: SubLink.In(subquery: Select(target: [Target(value: Literal.Integer(value: 1))])))"},
   {"(a + b)",
    "Indirection.Base(value: BinaryExpression.Plus(left: ColumnRef(name: a), right: ColumnRef(name: b)))"},
   {"(x).f[1]",
    "Indirection.Base(value: ColumnRef(name: x), indirection: [Indirection.Step(value: f), Indirection.Array(value: Literal.Integer(value: 1))])"},
   {"t.*",
    "ColumnRef(name: t, indirection: [Indirection.Star()])"},
   {"a[1:2]",
    "ColumnRef(name: a, indirection: [Indirection.ArrayRange(value: Literal.Integer(value: 1), indirection: Literal.Integer(value: 2))])"},
   {"a[:2][1:][:]",
    "ColumnRef(name: a, indirection: [Indirection.ArrayRange(indirection: Literal.Integer(value: 2)), Indirection.ArrayRange(value: "
    "Literal.Integer(value: 1)), Indirection.ArrayRange()])"},
   {"ROW()",
    "UnaryExpression.Row(value: [null])"},
   {"(1, 2)",
    "UnaryExpression.Row(value: [Literal.Integer(value: 1), Literal.Integer(value: 2)])"},
   {"(1)",
    "Indirection.Base(value: Literal.Integer(value: 1))"},
   {"(a, b) OVERLAPS (c, d)",
    "BinaryExpression.Overlaps(left: [ColumnRef(name: a), ColumnRef(name: b)], right: [ColumnRef(name: c), ColumnRef(name: d)])"},
   {"x BETWEEN ASYMMETRIC 1 AND 2",
    "TernaryExpression.Between(value1: ColumnRef(name: x), value2: Literal.Integer(value: 1), value3: Literal.Integer(value: 2))"},
   {"a BETWEEN b AND c AND d",
    "BinaryExpression.And(left: TernaryExpression.Between(value1: ColumnRef(name: a), value2: ColumnRef(name: b), value3: ColumnRef(name: c)), right: ColumnRef(name: d))"},
   {"a ! AND b",
    "BinaryExpression.And(left: UnaryExpression.PostfixOp(value: ColumnRef(name: a), info: !), right: ColumnRef(name: b))"},
   {"a ! - b",
    "BinaryExpression.GenericOp(left: ColumnRef(name: a), right: UnaryExpression.Minus(value: ColumnRef(name: b)), info: !)"},
   {"ARRAY[]",
    "ArrayExpression()"},
   {"ARRAY[[1], [2]]",
    "ArrayExpression(args: [ArrayExpression(args: [Literal.Integer(value: 1)]), ArrayExpression(args: [Literal.Integer(value: 2)])])"},
   {"ARRAY(SELECT 1)",
    "SubLink.Array(subquery: Select(target: [Target(value: Literal.Integer(value: 1))]))"},
   {"CASE WHEN a THEN 1 END",
    "CaseExpression.Normal(when: [CaseWhen(value: ColumnRef(name: a), result: Literal.Integer(value: 1))])"},
   {"a IS NULL IS NULL",
    "UnaryExpression.IsNull(value: UnaryExpression.IsNull(value: ColumnRef(name: a)))"},
   {"a IN (1) IN (2)",
    "BinaryExpression.In(left: BinaryExpression.In(left: ColumnRef(name: a), right: [Literal.Integer(value: 1)]), right: [Literal.Integer(value: 2)])"},
   {"a OPERATOR(s.+) b",
    "BinaryExpression.GenericOp(left: ColumnRef(name: a), right: ColumnRef(name: b), info: [s, +])"},
   {"$1[2]",
    "Parameter(number: $1, indirection: [Indirection.Array(value: Literal.Integer(value: 2))])"},
   {"EXISTS (SELECT 1)",
    "UnaryExpression.Exists(value: Select(target: [Target(value: Literal.Integer(value: 1))]))"},
   {"count(*)",
    "FunctionSpec(call: FunctionCall(name: FunctionName(name: count)))"},
   {"count()",
    "FunctionSpec(call: FunctionCall(name: FunctionName(name: count)))"},
   {"sum(DISTINCT x ORDER BY y) FILTER (WHERE x > 0)",
    "FunctionSpec(call: FunctionCall(name: FunctionName(name: sum), args: [ColumnRef(name: x)], order: [SortBy(value: ColumnRef(name: y))], distinct: DISTINCT), filter: BinaryExpression.Greater(left: ColumnRef(name: x), right: Literal.Integer(value: 0)))"},
   {"f(a, VARIADIC b)",
    "FunctionSpec(call: FunctionCall(name: FunctionName(name: f), args: [ColumnRef(name: a)], variadicarg: ColumnRef(name: b)))"},
   {"f(VARIADIC b)",
    "FunctionSpec(call: FunctionCall(name: FunctionName(name: f), variadicarg: ColumnRef(name: b)))"},
   {"f(x := 1, y => 2)",
    "FunctionSpec(call: FunctionCall(name: FunctionName(name: f), args: [NamedArgExpr(name: x, value: Literal.Integer(value: 1)), NamedArgExpr(name: y, value: Literal.Integer(value: 2))]))"},
   {"nth_value(x, 2) FROM LAST IGNORE NULLS OVER w",
    "FunctionSpec(call: FunctionCall(name: FunctionName(name: nth_value), args: [ColumnRef(name: x), Literal.Integer(value: 2)], fromLast: Literal.True()), nullTreatment: Literal.True(), over: WindowDefinition.Reference(name: w))"},
   {"rank() OVER (w PARTITION BY a ORDER BY b ROWS BETWEEN 1 PRECEDING OR NULL AND CURRENT ROW EXCLUDE TIES)",
    "FunctionSpec(call: FunctionCall(name: FunctionName(name: rank)), over: WindowDefinition.Spec(name: w, partition: [ColumnRef(name: a)], order: [SortBy(value: ColumnRef(name: b))], frame: WindowFrame.Rows(extent: WindowExtent.FullRange(value1: FrameBound.PrecedingOrNull(value: Literal.Integer(value: 1)), value2: FrameBound.CurrentRow()), exclude: WindowFrameExclusion.Ties())))"},
   {"CAST(x AS int OR NULL)",
    "Cast.Mask(value: ColumnRef(name: x), type: Type.Normal(type: Type.Integer(type: int)))"},
   {"CAST(x AS int)",
    "Cast.Trap(value: ColumnRef(name: x), type: Type.Normal(type: Type.Integer(type: int)))"},
   {"TRIM('x' FROM s)",
    "BuiltinExpression.TrimBoth(arg1: TrimSpec.Normal(args: [ColumnRef(name: s)], pattern: Literal.String(value: 'x')))"},
   {"TRIM(LEADING FROM s)",
    "BuiltinExpression.TrimLeading(arg1: TrimSpec.Positional(args: [ColumnRef(name: s)]))"},
   {"EXTRACT(epoch FROM t)",
    "BuiltinExpression.Extract(arg1: ExtractList(spec: ExtractSpec.Identifier(value: epoch), value: ColumnRef(name: t)))"},
   {"EXTRACT('year' FROM t)",
    "BuiltinExpression.Extract(arg1: ExtractList(spec: ExtractSpec.String(value: 'year'), value: ColumnRef(name: t)))"},
   {"transform(arr, λ(x) x + 1)",
    "FunctionSpec(call: FunctionCall(name: FunctionName(name: transform), args: [ColumnRef(name: arr), LambdaExpression(arguments: [x], body: BinaryExpression.Plus(left: ColumnRef(name: x), right: Literal.Integer(value: 1)))]))"},
   {"f(TABLE(t))",
    "FunctionSpec(call: FunctionCall(name: FunctionName(name: f), args: [TableArg.Name(body: QualifiedName(name: t))]))"},
   {"f(TABLE(SELECT 1))",
    "FunctionSpec(call: FunctionCall(name: FunctionName(name: f), args: [TableArg.Query(body: Select(target: [Target(value: Literal.Integer(value: 1))]))]))"},
   {"f(DESCRIPTOR(a int, b))",
    "FunctionSpec(call: FunctionCall(name: FunctionName(name: f), args: [Descriptor(arguments: [DescriptorEntry(name: a, type: Type.Normal(type: Type.Integer(type: int))), DescriptorEntry(name: b)])]))"},
   {"SUBSTRING(s FROM a FOR b)",
    "BuiltinExpression.Substring(arg1: SubstringSpec.Normal(value: ColumnRef(name: s), forRange: ColumnRef(name: b), from: ColumnRef(name: a)))"},
   {"SUBSTRING(s FOR b FROM a)",
    "BuiltinExpression.Substring(arg1: SubstringSpec.Normal(value: ColumnRef(name: s), forRange: ColumnRef(name: b), from: ColumnRef(name: a)))"},
   {"SUBSTRING(s, a, b)",
    "BuiltinExpression.Substring(arg1: SubstringSpec.Positional(value: [ColumnRef(name: s), ColumnRef(name: a), ColumnRef(name: b)]))"},
   {"POSITION(a IN b)",
    "BuiltinExpression.Position(arg1: BinaryExpression.In(left: ColumnRef(name: a), right: ColumnRef(name: b)))"},
   {"DATE '2020-01-01'",
    "Literal.Generic(type: FunctionName(name: DATE), value: '2020-01-01')"},
   {"TIMESTAMP '2020-01-01 00:00'",
    "Literal.ConstGeneric(type: Type.Timestamp(type: TIMESTAMP), value: '2020-01-01 00:00')"},
   {"CHAR 'x'",
    "Literal.ConstGeneric(type: Type.Constant(type: Type.Character(type: CharType.Char())), value: 'x')"},
   {"INTERVAL '1' DAY",
    "Literal.ConstInterval(type: Type.Interval(), arg: IntervalSpec.Day(), value: '1')"},
   {"INTERVAL(2) '1.5'",
    "Literal.ConstInterval(type: Type.Interval(), order: 2, value: '1.5')"},
   {"x'FF'",
    "Literal.BitString(value: x'FF')"},
   {"b'1010'",
    "Literal.BitString(value: b'1010')"},
   {"NUMERIC(10, 2) '1.5'",
    "Literal.ConstGeneric(type: Type.Numeric(type: NUMERIC, modifier: [Literal.Integer(value: 10), Literal.Integer(value: 2)]), value: '1.5')"},
   {"s.int(1)",
    "FunctionSpec(call: FunctionCall(name: FunctionName(name: s, modifier: [Indirection.Step(value: int)]), args: [Literal.Integer(value: 1)]))"},
   {"a + 1",
    "BinaryExpression.Plus(left: ColumnRef(name: a), right: Literal.Integer(value: 1))"}
};

// Beyond precedence, these rows fix which details survive into the tree. "(1)" stays visible as
// Indirection.Base, while "(1, 2)" turns into a row. SOME is expected as QuantifierType.Any(),
// count(*) and count() give the same call without arguments, and ASYMMETRIC leaves no trace in
// BETWEEN. A comparison with ANY is a SubLink over a subquery but a plain Quantifier over an
// array. Both "x::int" and CAST give Cast.Trap, and adding OR NULL inside CAST gives Cast.Mask.
INSTANTIATE_TEST_SUITE_P(Grammar, Expressions, ::testing::ValuesIn(expressionCases));

// Each case pins how the grammar settles one of its ambiguities.
INSTANTIATE_TEST_SUITE_P(Precedence, Statements, ::testing::Values<TreeCase>(
   // A word after UPDATE's table is an alias unless it is SET.
   TreeCase{"UPDATE t SET a = 1",
      "UpdateStatement(relation: RelationAlias(relation: QualifiedName(name: t)), target: [UpdateSet.Single(target: "
      "Target(name: a), value: Literal.Integer(value: 1))])"},
   TreeCase{"UPDATE t x SET a = 1",
      "UpdateStatement(relation: RelationAlias(relation: QualifiedName(name: t), alias: x), target: [UpdateSet.Single("
      "target: Target(name: a), value: Literal.Integer(value: 1))])"},
   // PARTITION, RANGE, ROWS and GROUPS right after the '(' of a window open its clauses.
   TreeCase{"SELECT 1 WINDOW w AS (PARTITION BY a), v AS (ROWS UNBOUNDED PRECEDING)",
      "Select(target: [Target(value: Literal.Integer(value: 1))], window: [WindowDefinition.Definition(name: w, spec: "
      "WindowDefinition.Spec(partition: [ColumnRef(name: a)])), WindowDefinition.Definition(name: v, spec: "
      "WindowDefinition.Spec(frame: WindowFrame.Rows(extent: WindowExtent.HalfRange(value1: "
      "FrameBound.UnboundedPreceding()))))])"},
   // BETWEEN after a frame word starts the two bounds.
   TreeCase{"SELECT 1 WINDOW w AS (RANGE BETWEEN UNBOUNDED PRECEDING AND 2 FOLLOWING)",
      "Select(target: [Target(value: Literal.Integer(value: 1))], window: [WindowDefinition.Definition(name: w, spec: "
      "WindowDefinition.Spec(frame: WindowFrame.Range(extent: WindowExtent.FullRange(value1: "
      "FrameBound.UnboundedPreceding(), value2: FrameBound.Following(value: Literal.Integer(value: 2))))))])"},
   // Set operations associate to the left; INTERSECT binds tighter.
   TreeCase{"SELECT 1 EXCEPT SELECT 2 UNION SELECT 3",
      "SetOperation.Union(left: SetOperation.Except(left: Select(target: [Target(value: Literal.Integer(value: 1))]), "
      "right: Select(target: [Target(value: Literal.Integer(value: 2))])), right: Select(target: [Target(value: "
      "Literal.Integer(value: 3))]))"},
   TreeCase{"SELECT 1 INTERSECT SELECT 2 INTERSECT SELECT 3",
      "SetOperation.Intersect(left: SetOperation.Intersect(left: Select(target: [Target(value: Literal.Integer(value: "
      "1))]), right: Select(target: [Target(value: Literal.Integer(value: 2))])), right: Select(target: [Target(value: "
      "Literal.Integer(value: 3))]))"},
   // Joins without a join condition associate to the left as well.
   TreeCase{"SELECT * FROM a NATURAL JOIN b NATURAL LEFT JOIN c",
      "Select(target: [Target()], from: [TableRef.SubQuery(table: Join.Natural(left: TableRef.SubQuery(table: "
      "Join.Natural(left: TableRef.Normal(table: QualifiedName(name: a)), right: TableRef.Normal(table: "
      "QualifiedName(name: b)))), right: TableRef.Normal(table: QualifiedName(name: c)), type: JoinType.LeftOuter()))])"},
   // EXTERNAL before STREAM names a stream, not a table called external.
   TreeCase{"SELECT * FROM EXTERNAL STREAM s",
      "Select(target: [Target()], from: [TableRef.Stream(table: ExternalStream(from: QualifiedName(name: s)))])"},
   TreeCase{"SELECT * FROM external",
      "Select(target: [Target()], from: [TableRef.Normal(table: QualifiedName(name: external))])"}));

// Values cannot deduce a type from bare braces, so each row names TreeCase. In "a ! ! b" the first
// operator joins a with what follows and the second is a prefix of b. In "a ! = b" the '=' can't
// begin an operand, so '!' closes a as a postfix and Equals becomes the root. The AND in "x
// BETWEEN a + 1 AND b" belongs to BETWEEN and not to the logic, and "a + 1" stays whole as the
// lower bound. "-a ^ b::int" shows three levels at once: the cast and the sign are both done
// before the power.
INSTANTIATE_TEST_SUITE_P(Precedence, Expressions, ::testing::Values<TreeCase>(
   // OPERATOR followed by '(' is a qualified operator, not a column named operator.
   TreeCase{"a OPERATOR(+) b",
      "BinaryExpression.GenericOp(left: ColumnRef(name: a), right: ColumnRef(name: b), info: [+])"},
   // A user operator before something that can begin an operand is binary, else postfix.
   TreeCase{"a ! b", "BinaryExpression.GenericOp(left: ColumnRef(name: a), right: ColumnRef(name: b), info: !)"},
   TreeCase{"a ! ! b",
      "BinaryExpression.GenericOp(left: ColumnRef(name: a), right: UnaryExpression.PrefixOp(value: ColumnRef(name: b), "
      "info: !), info: !)"},
   TreeCase{"a ! = b",
      "BinaryExpression.Equals(left: UnaryExpression.PostfixOp(value: ColumnRef(name: a), info: !), right: "
      "ColumnRef(name: b))"},
   TreeCase{"a ! b ! c",
      "BinaryExpression.GenericOp(left: BinaryExpression.GenericOp(left: ColumnRef(name: a), right: ColumnRef(name: b), "
      "info: !), right: ColumnRef(name: c), info: !)"},
   TreeCase{"a * b ! c",
      "BinaryExpression.GenericOp(left: BinaryExpression.Mul(left: ColumnRef(name: a), right: ColumnRef(name: b)), "
      "right: ColumnRef(name: c), info: !)"},
   TreeCase{"a - b - c",
      "BinaryExpression.Minus(left: BinaryExpression.Minus(left: ColumnRef(name: a), right: ColumnRef(name: b)), right: "
      "ColumnRef(name: c))"},
   TreeCase{"a OR b OR c",
      "BinaryExpression.Or(left: BinaryExpression.Or(left: ColumnRef(name: a), right: ColumnRef(name: b)), right: "
      "ColumnRef(name: c))"},
   TreeCase{"NOT a AND b",
      "BinaryExpression.And(left: UnaryExpression.Not(value: ColumnRef(name: a)), right: ColumnRef(name: b))"},
   TreeCase{"NOT a IN (1)",
      "UnaryExpression.Not(value: BinaryExpression.In(left: ColumnRef(name: a), right: [Literal.Integer(value: 1)]))"},
   TreeCase{"a NOT IN (1) OR b IS TRUE",
      "BinaryExpression.Or(left: BinaryExpression.NotIn(left: ColumnRef(name: a), right: [Literal.Integer(value: 1)]), "
      "right: UnaryExpression.IsTrue(value: ColumnRef(name: b)))"},
   TreeCase{"a SIMILAR TO b AND c",
      "BinaryExpression.And(left: BinaryExpression.Similar(left: ColumnRef(name: a), right: ColumnRef(name: b)), "
      "right: ColumnRef(name: c))"},
   TreeCase{"a AT TIME ZONE b + c",
      "BinaryExpression.Plus(left: BinaryExpression.AtTimeZone(left: ColumnRef(name: a), right: ColumnRef(name: b)), "
      "right: ColumnRef(name: c))"},
   TreeCase{"x BETWEEN a + 1 AND b", 
      "TernaryExpression.Between(value1: ColumnRef(name: x), value2: BinaryExpression.Plus(left: ColumnRef(name: a), "
      "right: Literal.Integer(value: 1)), value3: ColumnRef(name: b))"},
   TreeCase{"-a ^ b::int",
      "BinaryExpression.Power(left: UnaryExpression.Minus(value: ColumnRef(name: a)), right: Cast.Trap(value: "
      "ColumnRef(name: b), type: Type.Normal(type: Type.Integer(type: int))))"}));

// The result is a plain list of the parts in source order, without the ColumnRef node that
// expression mode puts around a name, as in the row for "t.*". One fixed input needs no table, so
// this is a simple TEST. Its suite is called just Grammar and doesn't clash with the parameterised
// suites, whose names go on after a slash. The failing counterpart is "a b" in the SyntaxErrors
// list.
TEST(Grammar, NameModeParsesOneDottedName) { EXPECT_EQ(parseText("a.b.c", nameMode), "[a, b, c]"); }

// Empty statements before and after the real one are skipped, so a client may send stray
// semicolons. The limit of this rule is pinned by two error cases: "SELECT 1; SELECT 2" is
// rejected at character 11, where the second SELECT begins, because one statement per input is
// allowed, and an empty text is rejected at position 1, because there has to be something to
// parse.
TEST(Grammar, SemicolonsMaySurroundOneStatement) {
   // The expected text is the same as for a bare "SELECT 1": no list surrounds the statement and
   // no node stands for the semicolons. Two are used on each side so that the test covers
   // repetition and not just a single optional semicolon.
   EXPECT_EQ(parseText(";;SELECT 1;;"), "Select(target: [Target(value: Literal.Integer(value: 1))])");
}

// One input that must fail, with the error it must give. Rows are filled by position in braces, so
// the fields have to keep their order of text, mode, message, position; a new field in between
// would shift the values of all existing rows. The SQLSTATE is not a field because the test body
// expects the same one for each row.
struct ErrorCase {
   // The input up to and beyond the point of failure. It may be empty, which is a case of its own:
   // the parser then sees end-of-file first and lists what a statement can begin with. It may also
   // hold characters outside ASCII, as 'ä' does in one row, which is what makes counting
   // characters differ from counting bytes.
   const char* text;
   // Unlike TreeCase, a row here carries its mode, so one fixture can mix statements, expressions
   // and names. 0 stands for statement mode, and the other two values are the constants at the
   // top. The mode also affects the message: end-of-file is a valid continuation after "a b" in
   // name mode, whereas "a b" can't even start a statement.
   uint32_t mode;
   // The complete message, in the form "syntax error: got X, expected Y, Z". Keywords appear in
   // lower case within double quotes however the input spells them, so FROM is reported as "from".
   // Single characters and '::' stand in single quotes, and token classes such as identifier are
   // bare words. The order of the expected tokens counts and is not alphabetical throughout:
   // "unload" comes after "with ". That entry with the trailing space is a token of its own beside
   // "with", so the space must not be trimmed.
   const char* message;
   // The 1-based character position.
   uint64_t position;
};

// This overload is chosen by the parameter type and must sit in ErrorCase's namespace for the same
// reason as the one for TreeCase. Neither mode nor position is printed, so two rows with the same
// text in different modes would look alike in a report and could be told apart just by their
// index. For the row with the empty text it prints nothing.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.text; }

// The rows for this fixture come from the single inline list at the end. It is separate from the
// tree fixtures because the outcome is of another kind: they compare a printed tree, whereas here
// the parse has to fail and the error object itself is examined. An input that becomes valid after
// a grammar change must move from that list to one of the tree tables.
class SyntaxErrors : public ::testing::TestWithParam<ErrorCase> {};

// Three properties of one error are checked with EXPECT and not ASSERT, so a wrong message doesn't
// hide a wrong position and a single run shows all that has changed. This matters when the grammar
// is edited, since a new token usually alters the expected lists but leaves the positions as they
// were.
TEST_P(SyntaxErrors, NameTheUnexpectedAndTheExpectedTokens) {
   // parseError hands the failure back as a value instead of letting it propagate, which lets the
   // test look into it without a try block. The input is parsed once and the result kept in a
   // local, so the three checks below are certain to speak of the same error.
   RuntimeException error = parseError(GetParam().text, GetParam().mode);
   // The state is the same whether the grammar or the lexer gives up. An unterminated string as in
   // "SELECT 'abc" and a character with no meaning as in "SELECT {" are reported through the
   // parser as the unexpected tokens Error and $undefined, and so carry this state like any
   // misplaced keyword. Clients can thus recognise a syntax error without reading the message.
   EXPECT_EQ(error.state, makeSqlstate("42601"));
   // EXPECT_STREQ compares the characters. EXPECT_EQ on two C strings would compare their
   // addresses and fail even for equal text. The match is exact over the full list of expected
   // tokens, so a keyword added to the grammar breaks each row whose list should now contain it; a
   // new kind of statement, for example, changes the long list for the empty input.
   EXPECT_STREQ(error.message.original(), GetParam().message);
   // The position is that of the first character of the unexpected token, or one past the end when
   // the input stops too early: "SELECT 1 +" has 10 characters and reports 11. In "SELECT 'ä' FROM
   // FROM" the second FROM is at character 17, although ä takes two bytes in UTF-8 and a count of
   // bytes would give 18. An unterminated string is reported where its quote opens, so "SELECT
   // 'abc" gives 8 and not the end of the text.
   EXPECT_EQ(error.position, GetParam().position);
}

// Where identifier is expected, only the symbols up to mode any_name are listed.
constexpr const char* operandExpected =
   "expected identifier, floatliteral, stringliteral, bitliteral, hexbitliteral, <operator>, intliteral, '?'";

// Many rows are the failing side of something accepted in the tables above. "a = b = c" stops at
// character 7, the second '=', because comparisons don't chain, and "a LIKE b IN (1)" stops at IN,
// while "a IN (1) IN (2)" and "a IS NULL IS NULL" do parse. "SELECT left FROM t" fails at FROM and
// not at left, since left could still begin a call like left(1); as a label in "SELECT 1 AS left"
// the word is fine. "nth_value(x, 2)" is 15 characters long, so the missing OVER is reported at
// 16.
INSTANTIATE_TEST_SUITE_P(Grammar, SyntaxErrors, ::testing::Values(
   ErrorCase{"SELECT 1; SELECT 2", 0, "syntax error: got \"select\", expected end-of-file", 11},
   ErrorCase{"", 0,
      "syntax error: got end-of-file, expected mode expression, mode any_name, \"abort\", \"alter\", \"analyse\", "
      "\"analyze\", \"attach\", \"begin\", \"call\", \"close\", \"comment\", \"commit\", \"copy\", \"create\", "
      "\"deallocate\", \"declare\", \"delete\", \"detach\", \"drop\", \"end\", \"execute\", \"explain\", \"fetch\", "
      "\"grant\", \"insert\", \"move\", \"prepare\", \"release\", \"reset\", \"revoke\", \"rollback\", \"savepoint\", "
      "\"select\", \"set\", \"show\", \"start\", \"table\", \"truncate\", \"update\", \"validate\", \"values\", "
      "\"with\", \"with \", \"unload\", ';', '('",
      1},
   ErrorCase{"SELECT 'abc", 0,
      "syntax error: got Error, expected end-of-file, identifier, floatliteral, stringliteral, bitliteral, "
      "hexbitliteral, <operator>, intliteral, '?'",
      8},
   ErrorCase{"SELECT {", 0,
      "syntax error: got $undefined, expected end-of-file, identifier, floatliteral, stringliteral, bitliteral, "
      "hexbitliteral, <operator>, intliteral, '?'",
      8},
   ErrorCase{"SELECT 1 +", 0, "syntax error: got end-of-file, expected identifier, floatliteral, stringliteral, "
      "bitliteral, hexbitliteral, <operator>, intliteral, '?'", 11},
   ErrorCase{"a +", expressionMode, "syntax error: got end-of-file, expected identifier, floatliteral, stringliteral, "
      "bitliteral, hexbitliteral, <operator>, intliteral, '?'", 4},
   ErrorCase{"SELECT 'ä' FROM FROM", 0, "syntax error: got \"from\", expected identifier, stringliteral", 17},
   ErrorCase{"a b", nameMode, "syntax error: got identifier, expected end-of-file", 3},
   // Precedence levels without associativity and forms that cannot be extended.
   ErrorCase{"a = b = c", expressionMode, "syntax error: got '=', expected end-of-file, identifier, <operator>, '::'", 7},
   ErrorCase{"a < b < c", expressionMode, "syntax error: got '<', expected end-of-file, identifier, <operator>, '::'", 7},
   ErrorCase{"a IS DISTINCT FROM b IS NULL", expressionMode,
      "syntax error: got \"is\", expected end-of-file, identifier, <operator>, '::'", 22},
   ErrorCase{"a LIKE b IN (1)", expressionMode, "syntax error: got \"in\", expected end-of-file, identifier, <operator>, '::'", 10},
   ErrorCase{"a BETWEEN b AND c BETWEEN d AND e", expressionMode,
      "syntax error: got \"between\", expected end-of-file, identifier, <operator>, '::'", 19},
   // Keyword classes: a type or function keyword is no column name, PERCENT no name at all.
   ErrorCase{"SELECT left FROM t", 0, "syntax error: got \"from\", expected stringliteral, '('", 13},
   ErrorCase{"SELECT percent FROM t", 0, "syntax error: got \"percent\", expected end-of-file, identifier, "
      "floatliteral, stringliteral, bitliteral, hexbitliteral, <operator>, intliteral, '?'", 8},
   // NTH_VALUE needs OVER; TIMESTAMP takes no precision.
   ErrorCase{"nth_value(x, 2)", expressionMode,
      "syntax error: got end-of-file, expected \"from\", \"ignore\", \"over\", \"respect\"", 16},
   ErrorCase{"CREATE TABLE t (LIKE s INCLUDING DEFAULTS)", 0, "syntax error: got \"defaults\", expected \"all\", "
      "\"comments\", \"constraints\", \"default\", \"indexes\", \"storage\"", 34},
   // The options of an external table's file are written in two pairs of parentheses or without any.
   ErrorCase{"CREATE EXTERNAL TABLE e FOR 'f.csv' (FORMAT csv)", 0, "syntax error: got identifier, expected "
      "\"binary\", \"csv\", \"delimiter\", \"encoding\", \"escape\", \"force\", \"freeze\", \"header\", \"null\", "
      "\"oids\", \"quote\", \"sanitize\", \"with\", \"with \", '(', ')'", 38},
   ErrorCase{"CREATE EXTERNAL STREAM s", 0, "syntax error: got end-of-file, expected \"like\", '('", 25},
   ErrorCase{"CAST(x AS timestamp(3))", expressionMode, "syntax error: got '(', expected end-of-file, identifier, <operator>, '::'",
      20}));

}
}
