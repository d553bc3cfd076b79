// System tables: their ids and list, the byte layout of their rows, scans into the query's memory, and the built-in type names.
#include "cts/infra/VirtualTable.hpp"

#include "cts/infra/Schema.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/transaction/Transaction.hpp"
#include "test/rts/transaction/TransactionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace norda {
namespace {

using namespace virtualtable;

// A table whose rows the test decides: an integer key and a nullable name per row.
class NumbersTable final : public VirtualTableBase {
   public:
   using VirtualTableBase::VirtualTableBase;

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"oid", "name"};
      types = {Type(TypeTag::Integer, false), Type(TypeTag::Varchar, true)};
      hidden = {true, false};
      isView = false;
   }
   void produce(Transaction&, Schema&, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      if (fail) throw RuntimeException(makeSqlstate("53200"), LocalizedString("test", "out of memory"));
      for (int32_t i = 1; i <= rowCount; ++i) {
         beginRow(rows, offsets);
         for (uint32_t column : configuration.columns) {
            if (column == 0) writeInteger(rows, i);
            else if (i % 2 == 0) writeNull(rows);
            else writeNullableText(rows, "row" + std::to_string(i));
         }
      }
   }

   int32_t rowCount = 3;
   bool fail = false;
};

NumbersTable counted("test_counted", VirtualTableBase::AccessScope::None);
NumbersTable mirrored("test_mirrored", 4711, VirtualTableBase::AccessScope::Namespaces);

TEST(VirtualTableBase, TablesAreFoundByTheirIdsAndNamesFromTheList) {
   EXPECT_EQ(VirtualTable::findTable(4711), &mirrored);
   EXPECT_EQ(VirtualTable::findTable(counted.getId()), &counted);
   EXPECT_EQ(VirtualTable::findTable(0), nullptr);
   EXPECT_EQ(VirtualTable::findTable(4712), nullptr);
   EXPECT_STREQ(VirtualTable::getTableName(4711), "test_mirrored");
   EXPECT_EQ(VirtualTable::getTableName(4712), nullptr);
   // The newest table stands first; counter ids count every table made before.
   EXPECT_EQ(VirtualTableBase::first(), &mirrored);
   EXPECT_EQ(mirrored.getNext(), &counted);
   EXPECT_GE(counted.getId(), 1u);
   EXPECT_EQ(mirrored.getAccessScope(), VirtualTableBase::AccessScope::Namespaces);

   std::vector<std::string> names;
   std::vector<Type> types;
   std::vector<bool> hidden;
   bool isView = true;
   VirtualTable::getTableSchema(4711, names, types, hidden, isView);
   EXPECT_EQ(names, (std::vector<std::string>{"oid", "name"}));
   EXPECT_EQ(hidden, (std::vector<bool>{true, false}));
   EXPECT_FALSE(isView);
   EXPECT_THROW(VirtualTable::getTableSchema(4712, names, types, hidden, isView), RuntimeException);
}

TEST(VirtualTableBase, ADestroyedTableLeavesTheList) {
   const VirtualTableBase* before = VirtualTableBase::first();
   uint32_t id = 0;
   {
      NumbersTable temporary("test_temporary", VirtualTableBase::AccessScope::None);
      id = temporary.getId();
      EXPECT_EQ(VirtualTable::findTable(id), &temporary);
   }
   EXPECT_EQ(VirtualTable::findTable(id), nullptr);
   EXPECT_EQ(VirtualTableBase::first(), before);
}

// The bytes a writer appends, in a buffer of a region of its own.
class RowBytes : public testing::Test {
   protected:
   std::vector<uint8_t> write(const std::function<void(VirtualTableRowData&)>& writer) {
      VirtualTableRowData rows(RegionAllocator<uint8_t>(&resources.memory));
      writer(rows);
      return std::vector<uint8_t>(rows.begin(), rows.end());
   }

   test::TransactionEnvironment environment;
   test::TestGlobals globals{environment};
   Session session{globals, SessionId{9}};
   TransactionBase transaction{&session};
   QueryResourcesWithBuffer<shortEvaluationBufferSize> resources{transaction};
};

using Bytes = std::vector<uint8_t>;

TEST_F(RowBytes, EachWriterAppendsItsLayout) {
   Schema persisted("rows_persisted"), session("rows_session", SchemaKind::Session);
   struct Case {
      const char* name;
      std::function<void(VirtualTableRowData&)> writer;
      Bytes expected;
   };
   const Case cases[] = {
      {"null", [](auto& rows) { writeNull(rows); }, {1}},
      {"bool", [](auto& rows) { writeBoolean(rows, true); }, {1}},
      {"nullable bool", [](auto& rows) { writeNullableBoolean(rows, false); }, {0, 0}},
      {"smallint", [](auto& rows) { writeSmallInt(rows, -2); }, {0xFE, 0xFF}},
      {"nullable integer", [](auto& rows) { writeNullableInteger(rows, 258); }, {0, 2, 1, 0, 0}},
      {"bigint", [](auto& rows) { writeBigInt(rows, 1); }, {1, 0, 0, 0, 0, 0, 0, 0}},
      {"double", [](auto& rows) { writeDouble(rows, 1.0); }, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"empty nullable text", [](auto& rows) { writeNullableText(rows, ""); }, {0, 0, 0, 0, 0}},
      {"text", [](auto& rows) { writeText(rows, "ab"); }, {2, 0, 0, 0, 'a', 'b'}},
      // Objects of a session catalog from 10000 on carry bit 31; built-in ids never do.
      {"oid of a persisted catalog", [&](auto& rows) { writeOid(rows, persisted, 10000); }, {0x10, 0x27, 0, 0}},
      {"oid of a session catalog", [&](auto& rows) { writeOid(rows, session, 10000); }, {0x10, 0x27, 0, 0x80}},
      {"built-in oid of a session catalog", [&](auto& rows) { writeNullableOid(rows, session, 9999); },
         {0, 0x0F, 0x27, 0, 0}},
      {"empty oidvector", [&](auto& rows) { writeOidVector(rows, persisted, {}); }, {0, 0, 0, 0}},
      {"oidvector", [&](auto& rows) { writeOidVector(rows, session, {23, 10001}); },
         {8, 0, 0, 0, 23, 0, 0, 0, 0x11, 0x27, 0, 0x80}},
      {"int2vector", [](auto& rows) { writeInt2Vector(rows, {1, 3}); }, {4, 0, 0, 0, 1, 0, 3, 0}},
      {"empty smallint array", [](auto& rows) { writeNullableSmallIntArray(rows, {}); }, {1}},
      {"smallint array", [](auto& rows) { writeNullableSmallIntArray(rows, {7, 8}); },
         {0, 17, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 7, 0, 8, 0, 0}},
      {"empty text array", [](auto& rows) { writeNullableTextArray(rows, {}); }, {0, 12, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"text array", [](auto& rows) { writeNullableTextArray(rows, {"ab", "c"}); },
         {0, 24, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 23, 0, 0, 0, 24, 0, 0, 0, 0, 'a', 'b', 'c'}},
   };
   for (const Case& c : cases) EXPECT_EQ(write(c.writer), c.expected) << c.name;
}

TEST_F(RowBytes, AccessListsNameTheOwnerAsGrantorSkipRolesWithoutPrivilegesAndAreNullUntilSet) {
   Schema catalog(Schema::PersistedSchemaConstructTag{}, "alice");
   SchemaEntry entry(5, 10010, 1, "t");
   EXPECT_EQ(write([&](auto& rows) { writeNullableAclArray(rows, catalog, entry); }), Bytes{1});
   entry.permissionsSet = true;
   EXPECT_EQ(write([&](auto& rows) { writeNullableAclArray(rows, catalog, entry); }),
      (Bytes{0, 12, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
   entry.permissions = {{0, 0x5}, {1, 0x80000001u}};
   const Bytes expected{0, 45, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0,
      // grantor 1, grantee 0, then the privilege bits
      1, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0,
      1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0x80, 0, 0, 0, 0,
      // the null bitmap
      0};
   EXPECT_EQ(write([&](auto& rows) { writeNullableAclArray(rows, catalog, entry); }), expected);
   // An owner without a role slot names no grantor.
   entry.owner = 99;
   entry.permissions = {{1, 2}};
   const Bytes noGrantor{0, 29, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
   EXPECT_EQ(write([&](auto& rows) { writeNullableAclArray(rows, catalog, entry); }), noGrantor);
   // A role left without privileges has no item.
   entry.permissions = {{0, 0}, {1, 2}, {3, 0}};
   EXPECT_EQ(write([&](auto& rows) { writeNullableAclArray(rows, catalog, entry); }), noGrantor);
}

class VirtualTableScan : public RowBytes {
   protected:
   void TearDown() override {
      counted.rowCount = 3;
      counted.fail = false;
   }

   std::unique_ptr<Database> database = environment.makeDatabase();
   Schema schema{"scan_schema"};
};

TEST_F(VirtualTableScan, RowsHoldTheConfiguredColumnsInConfigurationOrder) {
   Transaction sql(session);
   VirtualTableBase::Configuration both({0, 1});
   VirtualTable table(resources, sql, schema, both, counted.getId());
   ASSERT_EQ(table.getSize(), 3u);
   const uint8_t* first = table.getRow(0);
   int32_t key = 0;
   std::memcpy(&key, first, 4);
   EXPECT_EQ(key, 1);
   EXPECT_EQ(Bytes(first + 4, first + 13), (Bytes{0, 4, 0, 0, 0, 'r', 'o', 'w', '1'}));
   // The second row starts right behind the first: its name is NULL.
   EXPECT_EQ(table.getRow(1), first + 13);
   EXPECT_EQ(Bytes(table.getRow(1) + 4, table.getRow(2)), Bytes{1});

   VirtualTableBase::Configuration none({});
   VirtualTable empty(resources, sql, schema, none, counted.getId());
   EXPECT_EQ(empty.getSize(), 3u);
   EXPECT_EQ(empty.getRow(2), empty.getRow(0));
}

TEST_F(VirtualTableScan, AFailedProductionLeavesNothingAndAnEmptyTableDestroysQuietly) {
   Transaction sql(session);
   VirtualTableBase::Configuration both({0, 1});
   counted.fail = true;
   EXPECT_THROW(VirtualTable(resources, sql, schema, both, counted.getId()), RuntimeException);
   counted.fail = false;
   counted.rowCount = 0;
   alignas(VirtualTable) unsigned char room[sizeof(VirtualTable)];
   auto* table = reinterpret_cast<VirtualTable*>(room);
   VirtualTable::init(table, resources, sql, schema, both, counted.getId());
   EXPECT_EQ(table->getSize(), 0u);
   VirtualTable::destroy(table);
   VirtualTable::destroy(table);
   table->~VirtualTable();
   EXPECT_THROW(VirtualTable(resources, sql, schema, both, 4712), RuntimeException);
}

TEST(BuiltinTypeNames, SynonymsShareATagAndClobStandsApart) {
   const auto& names = getBuiltinTypeNames();
   EXPECT_EQ(names.at("double precision"), TypeTag::Double);
   EXPECT_EQ(names.at("float8"), TypeTag::Double);
   EXPECT_EQ(names.at("text"), TypeTag::Varchar);
   EXPECT_EQ(names.at("varchar"), TypeTag::Varchar);
   EXPECT_EQ(names.at("clob"), TypeTag::Clob);
   EXPECT_EQ(names.at("timestamptz"), TypeTag::TimestampTZ);
   EXPECT_FALSE(names.contains("Text"));
}

}
}
