// Tests of CREATE TABLE compiled from SQL text: the record it builds, the table it creates when
// it executes, the WITH options, every refusal with its SQL state, and the replay of its record.
#include "cts/compiler/CompilationOptions.hpp"
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/CreateTableSelect.hpp"
#include "cts/compiler/DdlSettings.hpp"
#include "cts/compiler/TableStatements.hpp"

#include "cts/parser/ParseTree.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "rts/runtime/session/Session.hpp"
#include "test/cts/compiler/DdlCompilerTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

// Fixture for statements given as SQL text. compile() stops at the statement object, whose fields
// show what was understood, while execute() also runs it, after which the catalog shows what was
// stored. Tests choose between the two by which of these they check.
class CreateTableCompiler : public test::DdlCompilerTest {
   protected:
   // The schema is a parameter because the same lookup serves the main catalog and the replica
   // that records are replayed into. A missing table is reported under its name.
   const Relation& table(Schema& schema, SchemaObjectId ns, const std::string& name) {
      SchemaObjectId id = tableId(schema, ns, name);
      EXPECT_NE(id, noSchemaObjectId) << name;
      return schema.getRelations()[id];
   }
};

TEST_F(CreateTableCompiler, ColumnsGetTheirTypesNullabilityDefaultsAndKeys) {
   // DEFAULT NULL counts as no default, so d may state a second one and ends with -1.5. The
   // reverse order, or two real values, is refused as multiple defaults.
   execute("CREATE TABLE t (a integer NOT NULL, b varchar(20) DEFAULT 'x' COLLATE \"de_DE\", c bigint NULL ASSUMED UNIQUE, "
           "d double precision DEFAULT NULL DEFAULT -1.5, e boolean ASSUMED PRIMARY KEY NULL, ASSUMED UNIQUE (d, a, d))");
   const Relation& t = table(catalog(), Schema::userNamespaceId, "t");
   // The loop below indexes by position, so a wrong column count has to end the test here.
   ASSERT_EQ(t.attributes.size(), 5u);
   struct Expected {
      const char* name;
      Type type;
      const char* defaultValue;
   };
   // An empty default text stands for no default. The flag in Type is nullability: a has false
   // from NOT NULL, and c has true from NULL.
   const Expected columns[] = {
      {"a", Type(TypeTag::Integer, false), ""},
      {"b", Type(TypeTag::Varchar, true, 20), "'x'"},
      {"c", Type(TypeTag::BigInt, true), ""},
      {"d", Type(TypeTag::Double, true), "-1.5"},
      // The column form of a primary key makes its column NOT NULL whatever NULL says.
      {"e", Type(TypeTag::Bool, false), ""},
   };
   for (size_t i = 0; i < std::size(columns); ++i) {
      EXPECT_EQ(t.attributes[i].name, columns[i].name);
      EXPECT_EQ(t.attributes[i].type, columns[i].type) << columns[i].name;
      EXPECT_EQ(t.attributes[i].defaultValue, columns[i].defaultValue) << columns[i].name;
   }
   // The collation is kept by name as written.
   EXPECT_EQ(t.attributes[1].collate, "de_DE");
   // The fixture keeps the statement it compiled last. The record is checked besides the table
   // because it shows the keys as column positions and whether each is only assumed.
   auto* created = dynamic_cast<CreateTable*>(compiled.get());
   ASSERT_NE(created, nullptr);
   // Positions count from 0, so 4 is column e.
   EXPECT_EQ(created->constraints.primaryKey.attributes, std::vector<uint32_t>{4});
   EXPECT_TRUE(created->constraints.primaryKey.assumed);
   // Unique keys in column order, the table form's columns sorted and taken once.
   ASSERT_EQ(created->constraints.unique.size(), 2u);
   // UNIQUE (d, a, d) gives the positions 3, 0, 3, which become {0, 3}. Keys are then ordered by
   // their columns, so this one precedes c's {2} although c's was written first.
   EXPECT_EQ(created->constraints.unique[0].attributes, (std::vector<uint32_t>{0, 3}));
   EXPECT_EQ(created->constraints.unique[1].attributes, std::vector<uint32_t>{2});
   EXPECT_TRUE(created->constraints.unique[0].assumed);
   EXPECT_EQ(created->currentUser, static_cast<uint32_t>(session.getCurrentRoleId(catalog())));
}

TEST_F(CreateTableCompiler, ExpressionDefaultsKeepTheirText) {
   // The default is stored as the text of the expression and not as its value: abs(-2) + 1 stays
   // as written instead of becoming 3. That matters for current_date, whose value depends on when
   // it is evaluated.
   execute("CREATE TABLE t (a int DEFAULT abs(-2) + 1, d date DEFAULT current_date, s text DEFAULT upper('x') || 'y', "
           "b bytea DEFAULT 'ab')");
   const Relation& t = table(catalog(), Schema::userNamespaceId, "t");
   ASSERT_EQ(t.attributes.size(), 4u);
   EXPECT_EQ(t.attributes[0].defaultValue, "abs(-2) + 1");
   EXPECT_EQ(t.attributes[1].defaultValue, "current_date");
   EXPECT_EQ(t.attributes[2].defaultValue, "upper('x') || 'y'");
   // A constant whose conversion makes a new value.
   EXPECT_EQ(t.attributes[3].defaultValue, "'ab'");
}

TEST_F(CreateTableCompiler, TheTablePrimaryKeyTakesEachColumnOnceAndEqualKeysAreStoredOnce) {
   // The two kinds of key treat column order differently. PRIMARY KEY (b, a, b) keeps the order
   // written and drops the repeat, giving {1, 0}. The unique keys are sorted, so (a, b) and (b, a)
   // both become {0, 1} and one of them is dropped.
   execute("CREATE TABLE t (a int, b int, ASSUMED PRIMARY KEY (b, a, b), ASSUMED UNIQUE (a, b), ASSUMED UNIQUE (b, a))");
   auto* created = dynamic_cast<CreateTable*>(compiled.get());
   ASSERT_NE(created, nullptr);
   EXPECT_EQ(created->constraints.primaryKey.attributes, (std::vector<uint32_t>{1, 0}));
   ASSERT_EQ(created->constraints.unique.size(), 1u);
   EXPECT_EQ(created->constraints.unique[0].attributes, (std::vector<uint32_t>{0, 1}));
}

// The table form of a primary key makes its columns NOT NULL, as the column form does; others keep theirs.
TEST_F(CreateTableCompiler, TheTablePrimaryKeyMakesItsColumnsNotNull) {
   // Column b says NULL outright and still ends up NOT NULL, since the key wins over the
   // declaration. Column a is outside the key and stays nullable.
   execute("CREATE TABLE t (a int, b int NULL, c int, ASSUMED PRIMARY KEY (c, b))");
   const Relation& t = table(catalog(), Schema::userNamespaceId, "t");
   ASSERT_EQ(t.attributes.size(), 3u);
   EXPECT_TRUE(t.attributes[0].type.isNullable());
   EXPECT_FALSE(t.attributes[1].type.isNullable());
   EXPECT_FALSE(t.attributes[2].type.isNullable());
}

TEST_F(CreateTableCompiler, NamesFindTheirNamespaceAndIfNotExistsKeepsTheTable) {
   // The schema must exist before a qualified name is compiled, because an unknown one is refused
   // with 3F000.
   run(*createSchema("sales"));
   SchemaObjectId sales = namespaceId(catalog(), "sales");
   execute("CREATE TABLE sales.orders (id int)");
   // In a three-part name the first part is the database, which has to match: db is accepted here,
   // while nodb is refused in the list of malformed definitions.
   execute("CREATE TABLE db.sales.items (id int)");
   execute("CREATE TABLE plain (x int)");
   EXPECT_EQ(table(catalog(), sales, "orders").attributes.size(), 1u);
   EXPECT_EQ(table(catalog(), sales, "items").attributes.size(), 1u);
   EXPECT_EQ(table(catalog(), Schema::userNamespaceId, "plain").attributes.size(), 1u);

   // The statement names two columns where the stored table has one, so a size of 1 afterwards
   // proves that the old table was neither replaced nor altered.
   execute("CREATE TABLE IF NOT EXISTS sales.orders (a int, b int)");
   EXPECT_EQ(table(catalog(), sales, "orders").attributes.size(), 1u);
   test::Failure duplicate = failureOfExecuting("CREATE TABLE sales.orders (a int)");
   EXPECT_EQ(duplicate.state, "42P07") << duplicate.message;
   // Names differing in case are different tables.
   execute("CREATE TABLE sales.\"Orders\" (a int)");
   EXPECT_EQ(table(catalog(), sales, "Orders").attributes.size(), 1u);
}

TEST_F(CreateTableCompiler, ATemporaryTableGoesToTheSessionsTemporaryNamespace) {
   // The three spellings cover TEMPORARY and TEMP, the GLOBAL and LOCAL words, and an explicit
   // pg_temp. The int[] column also shows that a temporary table takes a type that is refused for
   // a stored one.
   for (const char* text : {"CREATE TEMPORARY TABLE t1 (a int[])", "CREATE GLOBAL TEMP TABLE t2 (a int) ON COMMIT PRESERVE ROWS",
           "CREATE LOCAL TEMP TABLE pg_temp.t3 (a int)"}) {
      execute(text);
   }
   // The session hands out its schema as a const RoleCatalog, but the lookup helper takes a
   // Schema&. The casts serve that signature; the schema is only read here.
   Schema& temporary = static_cast<Schema&>(const_cast<RoleCatalog&>(session.getSessionSchema()));
   // Temporary tables sit under the same namespace id as public tables but in the session's own
   // schema. The schema object tells them apart, not the id, so the main catalog is searched as
   // well to show that t1 is not there.
   for (const char* name : {"t1", "t2", "t3"}) EXPECT_NE(tableId(temporary, Schema::userNamespaceId, name), noSchemaObjectId) << name;
   EXPECT_EQ(tableId(catalog(), Schema::userNamespaceId, "t1"), noSchemaObjectId);
}

TEST_F(CreateTableCompiler, WithOptionsSetTheTablesPhysicalOptions) {
   // Each switch opens one group of options: WITH itself, the partition options, and layout =
   // columndynamic. With its switch off, each group is refused with 0A000 before its value counts.
   test::ScopedSetting<bool> storage(storageOptionsFeature, true);
   test::ScopedSetting<bool> partitions(tablePartitionedFeature, true);
   test::ScopedSetting<bool> columnDynamic(layoutColumnDynamicFeature, true);
   // The partition key is a column position, with noSchemaObjectId for none. The partition count
   // has no field here, so the cases that set it show only that the value is accepted.
   struct Case {
      const char* options;
      RelationType layout;
      PhysicalIndexType indexType;
      uint32_t partitionKey;
      bool trackNullCounts;
      bool constraintsAssumed;
   };
   // Values are read leniently in places: ' On ' is trimmed and matched without regard to case,
   // '3abc' passes as a count by its leading digits, and btree yields the RadixTree index. '
   // +2147483647' is the largest count accepted. An option left out keeps its default, as
   // fillfactor alone shows. Partition key 'b' is position 1.
   const Case cases[] = {
      {"fillfactor = 70", RelationType::Block, PhysicalIndexType::RadixTree, noSchemaObjectId, true, false},
      {"layout = columndynamic, countnulls = ' On '", RelationType::ColumnDynamic, PhysicalIndexType::RadixTree,
         noSchemaObjectId, true, false},
      {"layout = 'block', countnulls = '0', keyindextype = 'btree'", RelationType::Block, PhysicalIndexType::RadixTree,
         noSchemaObjectId, false, false},
      {"keyindextype = oahash, constraints = 'assumed'", RelationType::Block, PhysicalIndexType::OaHash, noSchemaObjectId,
         true, true},
      {"partitionkey = 'b', partitioncount = '3abc', countnulls = off", RelationType::Block, PhysicalIndexType::RadixTree, 1,
         false, false},
      {"partitioncount = ' +2147483647'", RelationType::Block, PhysicalIndexType::RadixTree, noSchemaObjectId, true, false},
   };
   int number = 0;
   for (const Case& c : cases) {
      // All cases run in one catalog, so each needs a table name of its own; otherwise the second
      // would fail as a duplicate.
      std::string name = "t" + std::to_string(number++);
      SCOPED_TRACE(c.options);
      // The cast is to a reference, so a statement of another kind throws instead of giving null.
      // The fields are checked before the statement runs, and the stored layout after.
      auto& created = dynamic_cast<CreateTable&>(compile("CREATE TABLE " + name + " (a int, b text) WITH (" + c.options + ")"));
      EXPECT_EQ(created.layout, c.layout);
      EXPECT_EQ(created.indexType, c.indexType);
      EXPECT_EQ(created.partitionKey, c.partitionKey);
      EXPECT_EQ(created.trackNullCounts, c.trackNullCounts);
      EXPECT_EQ(created.constraintsAssumed, c.constraintsAssumed);
      run(created);
      EXPECT_EQ(table(catalog(), Schema::userNamespaceId, name).type, c.layout);
   }
}

TEST_F(CreateTableCompiler, WithoutOptionsTheTableTakesTheDefaultSettings) {
   // The layout comes from the setting when no option names one. The feature switch that guards
   // layout = columndynamic in a WITH list is not needed on this path, nor is the one for storage
   // options.
   test::ScopedSetting<RelationType> layout(defaultRelationLayout, RelationType::ColumnDynamic);
   auto& created = dynamic_cast<CreateTable&>(compile("CREATE TABLE t (a int)"));
   EXPECT_EQ(created.layout, RelationType::ColumnDynamic);
   EXPECT_EQ(created.indexType, PhysicalIndexType::RadixTree);
   EXPECT_EQ(created.partitionKey, noSchemaObjectId);
   EXPECT_TRUE(created.trackNullCounts);
}

TEST_F(CreateTableCompiler, MalformedAndUnsupportedDefinitionsAreRefusedWithTheirStates) {
   // Some rows fix which error wins when a statement has several. A repeated column is reported
   // before the LIKE clause, and an unknown key column before the missing index support. ASSUMED
   // UNIQUE (a) written ahead of column a is refused, because a key sees only the columns defined
   // before it.
   const std::vector<test::Refusal> refusals = {
      {"CREATE TABLE t (a int, a int)", "42701", "column 'a' specified more than once"},
      {"CREATE TABLE t (ctid int)", "42701", "column name 'ctid' conflicts with a system column name"},
      {"CREATE TABLE nosuch.t (a int)", "3F000", "schema \"nosuch\" does not exist"},
      {"CREATE TABLE nodb.s.t (a int)", "3F000", "schema \"nodb\".\"s\" does not exist"},
      {"CREATE TABLE t (a nosuchtype)", "42704", "type \"nosuchtype\" does not exist"},
      {"CREATE TEMP TABLE public.t (a int)", "42P16", "cannot create temporary object in non-temporary schema"},
      {"CREATE TABLE t (a int) ON COMMIT PRESERVE ROWS", "42P16", "ON COMMIT can only be used on temporary tables"},
      {"CREATE TEMP TABLE t (a int) ON COMMIT DROP", "0A000", "ON COMMIT DROP not supported"},
      {"CREATE TEMP TABLE t (a int) ON COMMIT DELETE ROWS", "0A000", "ON COMMIT DELETE ROWS not yet supported"},
      {"CREATE TABLE t (a int, LIKE s)", "0A000", "like clause not implemented yet"},
      {"CREATE TABLE t (a int, b int, a int, LIKE s)", "42701", "column 'a' specified more than once"},
      {"CREATE TABLE t (a int NOT NULL NULL)", "42601", "conflicting NULL/NOT NULL declarations for column \"a\""},
      {"CREATE TABLE t (a int NULL NULL)", "42601", "conflicting NULL/NOT NULL declarations for column \"a\""},
      {"CREATE TABLE t (a int NOT NULL NOT NULL)", "42601", "conflicting NULL/NOT NULL declarations for column \"a\""},
      {"CREATE TABLE t (a int PRIMARY KEY)", "0A000", "Index support is disabled."},
      {"CREATE TABLE t (a int UNIQUE)", "0A000", "Index support is disabled."},
      {"CREATE TABLE t (a int, UNIQUE (a))", "0A000", "Index support is disabled."},
      {"CREATE TABLE t (a int, PRIMARY KEY (a))", "0A000", "Index support is disabled."},
      {"CREATE TABLE t (a int, PRIMARY KEY (z))", "42601", "unknown key column 'z'"},
      {"CREATE TABLE t (a int ASSUMED PRIMARY KEY, b int ASSUMED PRIMARY KEY)", "42601", "multiple primary key constraints"},
      {"CREATE TABLE t (a int ASSUMED PRIMARY KEY ASSUMED PRIMARY KEY)", "42601", "multiple primary key constraints"},
      {"CREATE TABLE t (a int ASSUMED PRIMARY KEY, ASSUMED PRIMARY KEY (a))", "42601", "multiple primary key constraints"},
      {"CREATE TABLE t (ASSUMED UNIQUE (a), a int)", "42601", "unknown key column 'a'"},
      {"CREATE TABLE t (a int CHECK (a > 0))", "0A000", "check constraints not implemented yet"},
      {"CREATE TABLE t (a int, CHECK (a > 0))", "0A000", "check constraints not implemented yet"},
      {"CREATE TABLE t (a int CONSTRAINT c NOT NULL)", "0A000", "named constraints not implemented yet"},
      {"CREATE TABLE t (a int, CONSTRAINT c ASSUMED UNIQUE (a))", "0A000", "named constraints not implemented yet"},
      {"CREATE TABLE t (a int DEFERRABLE)", "0A000", "constraint options not implemented yet"},
      {"CREATE TABLE t (a int INITIALLY DEFERRED)", "0A000", "constraint options not implemented yet"},
      {"CREATE TABLE t (a int, ASSUMED UNIQUE (a) DEFERRABLE)", "42601", "constraint option 'DEFERRABLE' not implemented"},
      {"CREATE TABLE t (a int DEFAULT 1 DEFAULT 2)", "42601", "multiple default values specified for column 'a'"},
      {"CREATE TABLE t (a int DEFAULT 1 DEFAULT NULL)", "42601", "multiple default values specified for column 'a'"},
      {"CREATE TABLE t (a date DEFAULT 1)", "42601", "incompatible data type in default value for column 'a'"},
      {"CREATE TABLE t (a int DEFAULT 'abc')", "42601", "incompatible data type in default value for column 'a'"},
      {"CREATE TABLE t (a int DEFAULT now())", "42601", "incompatible data type in default value for column 'a'"},
      {"CREATE TABLE t (a int COLLATE \"C\")", "42601", "COLLATE not supported for data type 'int'"},
      {"CREATE TABLE t (a text COLLATE s.c)", "0A000", "qualified COLLATE names are not supported yet"},
      {"CREATE TABLE t (a text COLLATE nosuch)", "42601", "unknown collation \"nosuch\""},
      {"CREATE TABLE t (a text COLLATE root COLLATE root)", "42601", "multiple COLLATE clauses"},
      {"CREATE TABLE t (a int REFERENCES s)", "42601", "unknown table \"s\""},
      {"CREATE TABLE t (a int, FOREIGN KEY (z) REFERENCES s)", "42601", "unknown key column 'z'"},
      {"CREATE TABLE t (a int OPTIONS (x 'y'))", "0A000", "column options not implemented yet"},
      {"CREATE TABLE t (a int[])", "0A000", "Creation of non-temporary tables not allowed with the given data type."},
      {"CREATE UNLOGGED TABLE t (a int[])", "0A000", "Creation of non-temporary tables not allowed with the given data type."},
      {"CREATE TABLE t (a int2vector)", "0A000", "Creation of non-temporary tables not allowed with the given data type."},
      {"CREATE UNLOGGED TABLE t (a oidvector)", "0A000", "Creation of non-temporary tables not allowed with the given data type."},
      {"CREATE TABLE t (a int) WITH (fillfactor = 70)", "0A000", "Support for storage options is disabled."},
      {"SELECT 1 AS a INTO t", "0A000", "SELECT INTO is deprecated."},
   };
   // These rows rely on the feature switches being at their defaults. Turning one on in this test
   // would change rows such as "Index support is disabled." or the refusal of int[].
   expectCompileRefusals(refusals);
}

TEST_F(CreateTableCompiler, TheRefusalOfAPersistedTypeNamesTheTypeAndGoesWithTheFeature) {
   try {
      // The hint is what matters here, so the exception is caught directly. The type in it is
      // spelled with its nullability, hence "not null" at the end.
      compile("CREATE TABLE t (a int2vector NOT NULL)");
      FAIL() << "accepted";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(std::string(error.hint.original()), "Persistence of data type 'int2vector not null' not allowed.");
   }
   // With the switch on, the same type goes into an ordinary table, so the refusal is a matter of
   // the setting and not of the type being unknown.
   test::ScopedSetting<bool> persistence(dataTypePersistenceFeature, true);
   execute("CREATE TABLE t (a int2vector)");
   EXPECT_NE(tableId(catalog(), Schema::userNamespaceId, "t"), noSchemaObjectId);
}

TEST_F(CreateTableCompiler, ArrayColumnsGoIntoEveryTableWithTheFeature) {
   test::ScopedSetting<bool> persistence(dataTypePersistenceFeature, true);
   // The int[] definitions are refused for both ordinary and unlogged tables while the switch is
   // off. The cases here add element types with a length and a NOT NULL array.
   execute("CREATE TABLE a (x int[] NOT NULL, y text[])");
   execute("CREATE UNLOGGED TABLE b (x varchar(3)[])");
   EXPECT_NE(tableId(catalog(), Schema::userNamespaceId, "a"), noSchemaObjectId);
   EXPECT_NE(tableId(catalog(), Schema::userNamespaceId, "b"), noSchemaObjectId);
}

TEST_F(CreateTableCompiler, SelectIntoIsRefusedAsDeprecatedUntilItIsEnabled) {
   try {
      compile("SELECT 1 AS a INTO TEMP t");
      // FAIL leaves the test at once, so the enabled half below runs only when the refusal came as
      // expected.
      FAIL() << "accepted";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(std::string(error.message.original()), "SELECT INTO is deprecated.");
      EXPECT_EQ(std::string(error.hint.original()), "Use `CREATE TABLE ... AS` instead.");
   }
   test::ScopedSetting<bool> selectInto(enableSelectInto, true);
   // The arena is declared before the compiler and the statement, so the parse result outlives
   // both of them.
   sqlparser::ParserArena arena;
   Compiler::parse("SELECT 1 AS a INTO TEMP t", arena);
   Compiler compiler(&transaction, arena.getParseResult());
   // Neither a plan cache nor a client stream plays a part in this statement, so a null cache and
   // flags 0 are enough.
   CompilationOptions options(nullptr, 0);
   // This local hides the fixture's member of the same name. The statement is only compiled, so no
   // table t is made.
   std::unique_ptr<Statement> compiled = compiler.compile(options);
   auto* created = dynamic_cast<CreateTableSelect*>(compiled.get());
   ASSERT_NE(created, nullptr);
   ASSERT_EQ(created->getCreateTable().attributes.size(), 1u);
   EXPECT_EQ(created->getCreateTable().attributes[0].name, "a");
   // The column is nullable although its value is the constant 1, which is never null.
   EXPECT_TRUE(created->getCreateTable().attributes[0].type.isNullable());
}

TEST_F(CreateTableCompiler, KeysThatNeedAnIndexPassWithIndexCreation) {
   // Without ASSUMED a key has to be enforced, which needs an index. This switch lifts the "Index
   // support is disabled." refusal, and the keys then carry assumed = false.
   test::ScopedSetting<bool> indexes(indexCreationFeature, true);
   auto& created = dynamic_cast<CreateTable&>(compile("CREATE TABLE t (a int PRIMARY KEY, b int UNIQUE)"));
   EXPECT_FALSE(created.constraints.primaryKey.assumed);
   ASSERT_EQ(created.constraints.unique.size(), 1u);
   EXPECT_FALSE(created.constraints.unique[0].assumed);
}

TEST_F(CreateTableCompiler, OptionListsAreRefusedWithTheirStates) {
   // Only the storage options are switched on at first. The partition options and the
   // columndynamic layout must still be off for their "disabled" rows to hold.
   test::ScopedSetting<bool> storage(storageOptionsFeature, true);
   // Layout and constraint words are matched exactly, so 'Block' and 'Assumed' are unknown, unlike
   // the lenient countnulls. The last row shows that options are not evaluated in the order
   // written: countnulls = 'maybe' comes first, yet the bad layout is reported.
   const std::vector<test::Refusal> refusals = {
      {"CREATE TABLE t (a int) WITH (a.b = 1, a.b = 2)", "42601", "option 'a.b' specified multiple times"},
      {"CREATE TABLE t (a int) WITH (layout = 'Block')", "42P16", "unknown layout type 'Block'"},
      {"CREATE TABLE t (a int) WITH (layout = columndynamic)", "0A000", "Layout 'columndynamic' is disabled."},
      {"CREATE TABLE t (a int) WITH (layout = numeric(3))", "42601", "invalid option argument"},
      // A type name that carries nothing but its name is read as that word.
      {"CREATE TABLE t (a int) WITH (layout = smallint)", "42P16", "unknown layout type 'smallint'"},
      {"CREATE TABLE t (a int) WITH (layout = timestamp)", "42P16", "unknown layout type 'timestamp'"},
      {"CREATE TABLE t (a int) WITH (layout = time)", "42P16", "unknown layout type 'time'"},
      {"CREATE TABLE t (a int) WITH (layout = double precision)", "42601", "invalid option argument"},
      {"CREATE TABLE t (a int) WITH (countnulls)", "22P02", "invalid character in input string"},
      {"CREATE TABLE t (a int) WITH (countnulls = 'o')", "22P02", "invalid character in input string"},
      {"CREATE TABLE t (a int) WITH (partitionkey = 'a')", "0A000", "Partition options are disabled for CREATE TABLE."},
      {"CREATE TABLE t (a int) WITH (partitioncount = 2)", "0A000", "Partition options are disabled for CREATE TABLE."},
      {"CREATE TABLE t (a int) WITH (constraints = 'Assumed')", "42P16", "unknown constraint option 'Assumed'"},
      {"CREATE TABLE t (a int) WITH (keyindextype = 'bogus')", "42602", "`bogus` is not a valid index type."},
      {"CREATE TABLE t (a int) WITH (constraints = 'assumed', countnulls = 'maybe')", "22P02",
         "invalid character in input string"},
      {"CREATE TABLE t (a int) WITH (countnulls = 'maybe', layout = 'x')", "42P16", "unknown layout type 'x'"},
   };
   // This has to run before the next switch is set, because the rows on disabled partition options
   // would otherwise get different answers.
   expectCompileRefusals(refusals);

   test::ScopedSetting<bool> partitions(tablePartitionedFeature, true);
   // The rows with a plain PRIMARY KEY or UNIQUE need index creation enabled, or they would stop
   // at the missing index support and never reach the partition rules.
   test::ScopedSetting<bool> indexes(indexCreationFeature, true);
   // The large counts are picked for what they would wrap to. 4294967297 is 2^32 + 1 and
   // -4294967295 is 1 - 2^32, both 1 in 32 bits; 18446744073709551617 is 2^64 + 1, which is 1 in
   // 64 bits. 2147483648 is just one above the largest count accepted.
   const std::vector<test::Refusal> partitionRefusals = {
      {"CREATE TABLE t (a int) WITH (partitionkey = 'z')", "42703", "unknown attribute 'z'"},
      {"CREATE TABLE t (a int ASSUMED PRIMARY KEY, b int) WITH (partitionkey = 'b')", "42703",
         "the partition key must be part of the primary key"},
      {"CREATE TABLE t (a int) WITH (partitioncount = '0')", "42P16", "invalid partition count"},
      {"CREATE TABLE t (a int) WITH (partitioncount = '-2')", "42P16", "invalid partition count"},
      {"CREATE TABLE t (a int) WITH (partitioncount = 'abc')", "42P16", "invalid partition count"},
      // Counts beyond 32 bits are refused instead of wrapping into a valid-looking count.
      {"CREATE TABLE t (a int) WITH (partitioncount = '2147483648')", "42P16", "invalid partition count"},
      {"CREATE TABLE t (a int) WITH (partitioncount = '4294967297')", "42P16", "invalid partition count"},
      {"CREATE TABLE t (a int) WITH (partitioncount = '18446744073709551617abc')", "42P16", "invalid partition count"},
      {"CREATE TABLE t (a int) WITH (partitioncount = '-4294967295')", "42P16", "invalid partition count"},
      // Rows are placed by the key's bytes, so its column compares bytes.
      {"CREATE TABLE t (s text COLLATE en, a int) WITH (partitionkey = 's')", "0A000",
         "the partition key column \"s\" cannot have the collation \"en\": a partition key compares bytes"},
      // A unique key checks one partition's rows only: it holds the partition key, as a primary key does.
      {"CREATE TABLE t (a int UNIQUE, b int) WITH (partitionkey = 'b')", "0A000",
         "unique constraint on partitioned table must include all partitioning columns"},
      {"CREATE TABLE t (a int PRIMARY KEY, b int, c int, UNIQUE (b, c)) WITH (partitionkey = 'a')", "0A000",
         "unique constraint on partitioned table must include all partitioning columns"},
   };
   expectCompileRefusals(partitionRefusals);
}

TEST_F(CreateTableCompiler, ARoleWithoutCreateOnTheNamespaceIsRefused) {
   // The schema is made before the role changes, so it does not belong to bob and he has no right
   // to create in it.
   run(*createSchema("sales"));
   actAsNewRole("bob");
   // The privilege comes before the columns.
   test::Failure failure = failureOfCompiling("CREATE TABLE sales.t (a int, a int)");
   EXPECT_EQ(failure.state, "42501");
   EXPECT_EQ(failure.message, "permission denied to create table \"sales\".\"t\"");
   // public belongs to the database's owner; the temporary namespace is the session's own.
   EXPECT_EQ(failureOfCompiling("CREATE TABLE t (a int)").state, "42501");
   // This one is executed and not just compiled, so it shows that the role passes both stages for
   // a temporary table.
   execute("CREATE TEMP TABLE t (a int)");
}

TEST_F(CreateTableCompiler, TheRecordReplaysIntoTheSameTable) {
   execute("CREATE TABLE t (a integer NOT NULL, b varchar(20) DEFAULT 'x', ASSUMED PRIMARY KEY (a))");
   // The records are those that the executed statements left behind. They are applied in the order
   // they were made, since a later one may build on what an earlier one created.
   for (const std::string& record : records) replay(record);
   const Relation& original = table(catalog(), Schema::userNamespaceId, "t");
   // The replica is a separate catalog that saw only the records, so whatever it holds for t must
   // have come through them.
   const Relation& replayed = table(replicaCatalog(), Schema::userNamespaceId, "t");
   // Whole attributes are compared, which takes in the default of b and the NOT NULL of a. For the
   // constraints only their number is compared.
   EXPECT_EQ(replayed.attributes, original.attributes);
   EXPECT_EQ(replayed.constraints.size(), original.constraints.size());
   EXPECT_EQ(replayed.type, original.type);
}

}
}
