// Tests of INSERT plans compiled to code and run in the VM over a column-layout table whose code the test
// builds: the rows and their values, the NOT NULL check, the null counts, rollback, the row count and the
// binding of the new rows' tuple ids and table oid.
#include "cts/codegen/operator/InsertTranslator.hpp"

#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Insert.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/builder/CodeContainer.hpp"
#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "cts/codegen/relation/RelationColumnDynamic.hpp"
#include "cts/infra/Relation.hpp"
#include "ir/VMBackend.hpp"
#include "rts/database/Database.hpp"
#include "rts/partition/DataPartition.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/statement/ExecutionGraph.hpp"
#include "rts/statement/Statement.hpp"
#include "rts/transaction/Transaction.hpp"
#include "test/cts/codegen/partition/ColumnTableTestSupport.hpp"
#include "test/cts/codegen/querycompilation/QueryRunSupport.hpp"
#include "test/ir/IRTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using test::bigint;
using test::nullText;
using test::text;

// Keys the partition slots, the catalog's null counts and the compiled inserts alike. The last
// test aims an insert at tableId + 1 = 7, an id for which no functions were generated.
constexpr uint32_t tableId = 6;
constexpr uint32_t tableOid = 4711;
// At 42 bytes it does not fit into the string value itself, so a row holding it refers to text
// stored elsewhere. The short texts of the other rows take the inline path.
const std::string longText = "a text longer than the twelve inline bytes";

// The column-layout catalog of the test table, which keeps the committed null counts of its columns.
class CountingCatalog final : public DatabaseCatalog {
   public:
   // Only clears the slots. The partition's data is taken down separately, by the
   // destroyPartitionData call in the fixture's destructor.
   void destroyTablePartitions(uint32_t tableSlot, Database& database) override {
      for (uint32_t p = 0; p < database.getPartitionCount(); ++p) *database.getPartitionSlot(p, tableSlot) = nullptr;
   }
   // The id is ignored, so tableId + 1 gets code here too. The refusals in the last test therefore
   // do not come from this lookup.
   const RelationCode* findRelationCode(uint32_t) const override { return &test::columnTableCode(); }
   int32_t findRoleId(std::string_view) const override { return 1; }
   const RoleEntry* findRole(int32_t, const TransactionBase*) const override { return nullptr; }
   // An empty committed makes the column test fail for column 0 already, so a table opened without
   // counting answers nullopt, which is different from a count of 0. The snapshot argument is
   // ignored: the answer is the latest committed count.
   std::optional<uint64_t> findCommittedNullCount(uint32_t table, uint32_t column, uint64_t) const override {
      if (table != tableId || column >= committed.size()) return std::nullopt;
      return committed[column];
   }
   // The cast keeps negative deltas right, because unsigned addition wraps: -1 becomes 2^64 - 1,
   // and 5 plus that is 4. The column must lie below committed.size(), which open() ensures when
   // it is asked to count.
   void addCommittedNullCount(uint32_t, uint32_t column, int64_t delta) override { committed[column] += static_cast<uint64_t>(delta); }

   // Empty for a table that keeps no null counts.
   std::vector<uint64_t> committed;
};

// A plain function, as installMaker takes its address. Kind and name do not matter here: each
// database made while it is installed gets a CountingCatalog.
std::unique_ptr<DatabaseCatalog> makeCountingCatalog(DatabaseCatalog::Kind, const std::string&) { return std::make_unique<CountingCatalog>(); }

// A nullable bigint constant, or NULL.
std::string nullableBigint(std::optional<int64_t> value) {
   // A NULL has the flag in place of a value but keeps the nullable type, so the constants of one
   // column have the same type in all rows.
   if (!value) return R"({"expression": "const", "value": {"type": ["BigInt", "nullable"], "null": true}})";
   return R"({"expression": "const", "value": {"type": ["BigInt", "nullable"], "value": )" + std::to_string(*value) + "}}";
}

// A test calls open() once, then compile() and run() as often as it likes. All inserts run in the
// one transaction that open() starts, so a later statement adds to the rows of the earlier ones.
class InsertTranslatorTest : public ::testing::Test {
   protected:
   // After the environment's members, whose own catalog maker this one replaces.
   InsertTranslatorTest() { previousMaker = DatabaseCatalog::installMaker(&makeCountingCatalog); }
   // Takes things down in reverse order of use: the query first, then the resources, which were
   // built on the transaction, then the transaction. The rollback also runs after a test has
   // itself committed or rolled back, so ending a transaction twice has to be accepted.
   ~InsertTranslatorTest() override {
      query.reset();
      if (transaction) transaction->rollback();
      resources.reset();
      transaction.reset();
      // A test that never called open() has no database and no relation to clean up. The ended
      // transactions are cleared while the rows they wrote still exist, and the partition data
      // goes afterwards.
      if (database) {
         database->getTransactionManager().clearTransactions();
         test::runOnVMThread([&] { relation->destroyPartitionData(); });
      }
      // Later tests would otherwise get a CountingCatalog for their own databases.
      DatabaseCatalog::installMaker(previousMaker);
   }

   // The table "t" of the columns, keeping null counts when asked, with its code compiled and its partition
   // object made; then the transaction of the statements.
   void open(std::vector<Column> columns, bool countNulls) {
      // Has to come after the constructor installed the maker, because catalog() casts this
      // database's catalog to CountingCatalog without a check.
      database = std::make_unique<Database>(environment.tracker, "alice", DatabaseAccessMode::ReadWrite, true, 1);
      // Counting needs both this and table.nullCounts below. The size is read here, before the
      // columns are moved into the table.
      if (countNulls) catalog().committed.assign(columns.size(), 0);
      session.attachDatabase(DatabaseAttachment("d", *database, database->getCatalog()));
      database->initRelationData(tableId);
      table = norda::Relation{tableId, tableOid, 1, "t", 0};
      table.attributes = std::move(columns);
      table.type = RelationType::ColumnDynamic;
      if (countNulls) table.nullCounts.assign(table.attributes.size(), 0);
      relation = std::make_unique<RelationColumnDynamic>(*database, tableId);
      // The order of the next steps is fixed: setup describes the table, generateFunctions adds
      // its code to the container, compile turns that into runnable code, and the fetch hands the
      // compiled functions to the relation.
      relation->setup(container, table);
      {
         // Needed for the generation alone. The block ends it before the transaction of the
         // statements begins.
         Transaction generating(session);
         relation->generateFunctions(generating, table, container);
      }
      container.compile(std::make_unique<VMBackend>(Backend::nullResolver));
      relation->fetchCompiledFunctions(container);
      test::runOnVMThread([&] { relation->initPartitionData(); });
      transaction = std::make_unique<Transaction>(session);
      resources = std::make_unique<norda::test::SmallQueryResources>(*transaction);
   }

   // Holds because the maker installed by the constructor made the catalog.
   CountingCatalog& catalog() { return static_cast<CountingCatalog&>(database->getCatalog()); }
   DataPartition& partition() {
      // The slot holds an untyped pointer, which is set only once initPartitionData has run. The
      // table's rows are looked for in its home partition alone.
      return *reinterpret_cast<DataPartition*>(*database->getPartitionSlot(relation->getHomePartition(), tableId & 0x3FFFFFFF));
   }

   // INSERT INTO t of the VALUES list (JSON), every value its column's. The root over the insert counts the
   // rows; with the system columns it also requires the new rows' tid, table oid and first column.
   void compile(const std::string& values, bool withSystemColumns = false) {
      // The VALUES list is read as a complete plan. Only the table construction below its root is
      // kept, and the root is dropped.
      std::unique_ptr<algebra::ExecutionTarget> list = test::planOf(values, {});
      std::unique_ptr<algebra::Operator> construction = std::move(list->getInput());
      std::vector<std::unique_ptr<algebra::IU>*> slots;
      // Collected before the construction moves into the insert. The references below stay valid,
      // since the IU objects remain owned by the operator and do not move with it.
      construction->getProducedIUs(slots);
      std::vector<std::unique_ptr<algebra::Expression>> expressions;
      for (auto* slot : slots) expressions.push_back(std::make_unique<algebra::IURef>(slot->get()));
      // The i-th reference supplies the i-th column of the table. The target is insertInto and not
      // tableId, so that a test can redirect the insert.
      auto insert = std::make_unique<algebra::Insert>(algebra::TableId{&database->getCatalog(), insertInto}, "t", std::move(construction),
                                                      std::move(expressions), false);
      std::vector<const algebra::IU*> ius;
      std::vector<std::string> names;
      if (withSystemColumns) {
         // The pointers must be taken now, as the insert is moved into the plan below.
         // getOutputs()[0] is the first column, k.
         ius = {insert->getTid(), insert->getTableOid(), insert->getOutputs()[0].get()};
         names = {"tid", "tableoid", "k"};
      }
      algebra::ExecutionTarget plan(std::move(insert), withSystemColumns, std::move(ius), std::move(names));
      // Kept in a member because the query is compiled against it and runs later, in run().
      target = silent.createExecutionTarget({});
      query = CompiledQuery::compile(plan, *target);
   }
   // May be called repeatedly for one compiled query. An error raised by the statement reaches the
   // caller, which the NOT NULL test depends on.
   void run() {
      test::runOnVMThread([&] { query->run(*resources, *transaction, input); });
   }

   // Row t of the table as the snapshot sees it, its columns shown as numbers, texts or NULL; nullopt when
   // the row is not visible.
   std::optional<std::string> row(uint64_t t, const Transaction& reader) {
      // Supplies the offsets at which the columns and their null bits lie in the materialized row.
      const DataPartition::Description& d = *partition().description;
      std::vector<uint8_t> out(d.materializedSize);
      if (!partition().retrieveVersion(t, out.data(), reader.getCommitInfoByDatabase(*database))) return std::nullopt;
      std::string shown;
      for (uint32_t i = 0; i < table.attributes.size(); ++i) {
         const DataPartition::AttributeEntry& a = d.attribute(i);
         std::string value;
         // A null mask of 0 means that the column has no null bit to look at. NULL is decided
         // before the value is read, because the bytes of a NULL are no value to show.
         if (a.nullMask && (out[d.materializedNullOffset + a.nullByte] & a.nullMask)) {
            value = "NULL";
         } else if (table.attributes[i].type.isDynamicString()) {
            // Copied out with memcpy, since the byte buffer promises no alignment for the type.
            // The quotes put around the text tell the text 'NULL' from a NULL.
            RuntimeString string;
            std::memcpy(&string, out.data() + a.materializedOffset, sizeof(string));
            value = "'" + std::string(string.data(), string.length()) + "'";
         } else {
            // Whatever is not a string is read as 8 bytes, so the tables of these tests may have
            // only BigInt and string columns.
            int64_t number;
            std::memcpy(&number, out.data() + a.materializedOffset, 8);
            value = std::to_string(number);
         }
         shown += (shown.empty() ? "" : " ") + value;
      }
      return shown;
   }
   std::vector<std::string> rows(const Transaction& reader) {
      std::vector<std::string> result;
      // Walks the tuple ids up to the partition's size and leaves out the rows that the reader
      // does not see. The result is thus in tuple id order, which the expectations rely on.
      for (uint64_t t = 0; t < partition().size; ++t)
         if (auto shown = row(t, reader)) result.push_back(*shown);
      return result;
   }

   DatabaseCatalog::Maker previousMaker = nullptr;
   // The table the compiled inserts write.
   uint32_t insertInto = tableId;
   // Members are destroyed from the last to the first: the session goes before the database
   // attached to it, and the globals before the environment they were built on.
   norda::test::TransactionEnvironment environment;
   norda::test::TestGlobals globals{environment};
   std::unique_ptr<Database> database;
   Session session{globals, SessionId{7}};
   norda::Relation table;
   // Declared before the relation, so the compiled code outlives the object that fetched functions
   // from it.
   CodeContainer container;
   std::unique_ptr<RelationColumnDynamic> relation;
   std::unique_ptr<Transaction> transaction;
   std::unique_ptr<norda::test::SmallQueryResources> resources;
   ExecutionInputInfo input;
   // Takes the result rows without printing them. The tests look at the row count and at the table
   // instead.
   DebugConsumer silent{true};
   std::unique_ptr<ExecutionTarget> target;
   std::unique_ptr<CompiledQuery> query;
};

const std::vector<Column> keyAndText = {Column("k", Type(TypeTag::BigInt, false)), Column("v", Type(TypeTag::Varchar, true))};

struct RowsCase {
   const char* name;
   // JSON constants for k and v, one pair for each row, in the order of keyAndText.
   std::vector<std::pair<std::string, std::string>> values;
   std::vector<std::string> stored;
};

// The key 9000000000 lies beyond 32 bits, so a value cut to an integer would show. The empty list
// checks that a statement without rows succeeds and counts 0.
const RowsCase rowsCases[] = {
   {"one row", {{bigint(42), text("x")}}, {"42 'x'"}},
   {"several rows with NULL and a long text",
    {{bigint(1), text("short")}, {bigint(-7), nullText()}, {bigint(9000000000), text(longText)}},
    {"1 'short'", "-7 NULL", "9000000000 '" + longText + "'"}},
   {"no rows", {}, {}},
};

// The cases share one table and one transaction, so the expected rows pile up: 1 after the first
// case, 4 after the second and still 4 after the third.
TEST_F(InsertTranslatorTest, EveryRowIsInsertedWithItsValuesAndCounted) {
   open(keyAndText, false);
   std::vector<std::string> stored;
   for (const RowsCase& c : rowsCases) {
      SCOPED_TRACE(c.name);
      compile(test::valuesOf(c.values));
      run();
      // Counts the rows of this statement, not those of the table: 3 for the second case, although
      // 4 rows are stored by then.
      EXPECT_EQ(query->getResultCount(), c.values.size());
      stored.insert(stored.end(), c.stored.begin(), c.stored.end());
      EXPECT_EQ(rows(*transaction), stored);
   }
   // Up to here the inserting transaction has seen its own rows. A transaction begun after the
   // commit must see the same ones.
   transaction->commit();
   Transaction reader(session);
   EXPECT_EQ(rows(reader), stored);
}

// The rows go in one at a time. Row 1 is stored, row 2 raises 23502 (not null violation), and row
// 3 is never reached.
TEST_F(InsertTranslatorTest, ANullForANotNullColumnIsRefusedBeforeItsRowIsInserted) {
   open({Column("k", Type(TypeTag::BigInt, false)), Column("v", Type(TypeTag::Varchar, false))}, false);
   compile(test::valuesOf({{bigint(1), text("x")}, {bigint(2), nullText()}, {bigint(3), text("z")}}));
   EXPECT_EQ(ir::test::sqlstateOf([&] { run(); }), "23502");
   // The refused row has taken no place in the partition. Row 1 stays visible, because the error
   // alone does not roll the transaction back.
   EXPECT_EQ(partition().size, 1u);
   EXPECT_EQ(rows(*transaction), (std::vector<std::string>{"1 'x'"}));
}

// Columns 0 and 2 are nullable, column 1 is not; the counts are those the transaction sees.
TEST_F(InsertTranslatorTest, TheNullsOfATableThatKeepsNullCountsAreCountedPerNullableColumn) {
   open({Column("a", Type(TypeTag::Varchar, true)), Column("b", Type(TypeTag::BigInt, false)), Column("c", Type(TypeTag::BigInt, true))}, true);
   // Spelled out because test::valuesOf builds rows of two columns, and this table has three.
   std::string values = R"({"operator": "tableconstruction", "output": [["a", ["Varchar", "nullable"]], ["b", ["BigInt"]], ["c", ["BigInt", "nullable"]]], "values": [)";
   values += "[" + text("x") + ", " + bigint(1) + ", " + nullableBigint(std::nullopt) + "], ";
   values += "[" + nullText() + ", " + bigint(2) + ", " + nullableBigint(std::nullopt) + "], ";
   values += "[" + text("y") + ", " + bigint(3) + ", " + nullableBigint(7) + "]]}";
   compile(values);
   run();
   EXPECT_EQ(rows(*transaction), (std::vector<std::string>{"'x' 1 NULL", "NULL 2 NULL", "'y' 3 7"}));
   const QualifiedSchemaObjectId<2> id{&database->getCatalog(), tableId};
   // Column a is NULL in the second row only, column c in the first two.
   EXPECT_EQ(transaction->getVisibleNullCount(id, 0), 1u);
   EXPECT_EQ(transaction->getVisibleNullCount(id, 2), 2u);
   // A second execution counts its own NULLs from 0 again.
   run();
   // The second run adds 1 and 2 once more. A counter carried over from the first run would have
   // added 2 and 4, giving 3 and 6.
   EXPECT_EQ(transaction->getVisibleNullCount(id, 0), 2u);
   EXPECT_EQ(transaction->getVisibleNullCount(id, 2), 4u);
   transaction->commit();
   // The commit moves the transaction's counts into the catalog. The NOT NULL column b stays at 0.
   EXPECT_EQ(catalog().committed, (std::vector<uint64_t>{2, 0, 4}));
}

TEST_F(InsertTranslatorTest, RollbackRemovesTheRowsAndTheirNullCounts) {
   open(keyAndText, true);
   compile(test::valuesOf({{bigint(1), nullText()}, {bigint(2), text("b")}}));
   run();
   const QualifiedSchemaObjectId<2> id{&database->getCatalog(), tableId};
   EXPECT_EQ(transaction->getVisibleNullCount(id, 1), 1u);
   transaction->rollback();
   // The same transaction object is asked before and after the rollback, so its own change of 1
   // has to be gone. The catalog's counts stay at 0 because nothing was committed.
   EXPECT_EQ(transaction->getVisibleNullCount(id, 1), 0u);
   EXPECT_TRUE(rows(*transaction).empty());
   EXPECT_EQ(catalog().committed, (std::vector<uint64_t>{0, 0}));
}

// The root evaluates what it requires, so the tuple id and the table oid are bound for it.
TEST_F(InsertTranslatorTest, TheTupleIdAndTheTableOidAreBoundWhenRequired) {
   open(keyAndText, false);
   compile(test::valuesOf({{bigint(10), text("a")}, {bigint(20), text("b")}}), true);
   run();
   // Both rows reach the root that sits above the insert, with the three columns it requires.
   EXPECT_EQ(query->getResultCount(), 2u);
   EXPECT_EQ(rows(*transaction), (std::vector<std::string>{"10 'a'", "20 'b'"}));
}

// The refusal comes while the statement is compiled, with 0A000 (feature not supported), so
// nothing is ever run. First no relation is set up under the id, then one that knows its layout
// but has no insert function.
TEST_F(InsertTranslatorTest, ATableWithoutGeneratedFunctionsIsRefused) {
   open(keyAndText, false);
   insertInto = tableId + 1;
   EXPECT_EQ(ir::test::sqlstateOf([&] { compile(test::valuesOf({{bigint(1), text("a")}})); }), "0A000");
   // A generator set up for the table's layout alone generates no insert function.
   RelationColumnDynamic layoutOnly(*database, insertInto);
   // Stays uncompiled: setup needs a container, but generateFunctions is never called for this
   // relation.
   CodeContainer unused;
   layoutOnly.setup(unused, table);
   EXPECT_EQ(ir::test::sqlstateOf([&] { compile(test::valuesOf({{bigint(1), text("a")}})); }), "0A000");
}

}
}
