// The pg_stat_activity system table: its columns, and the rows it makes of the installed provider's records.
#include "cts/infra/PgStatActivityTable.hpp"

#include "cts/infra/Schema.hpp"
#include "cts/infra/VirtualTable.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/transaction/Transaction.hpp"
#include "test/rts/transaction/TransactionTestSupport.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace norda {
namespace {

using Bytes = std::vector<uint8_t>;

class PgStatActivity : public testing::Test {
   protected:
   ~PgStatActivity() override { PgStatActivityTable::setActivityProvider({}); }

   const VirtualTableBase& table() {
      for (const VirtualTableBase* table = VirtualTableBase::first(); table; table = table->getNext())
         if (table->getName() == "pg_stat_activity") return *table;
      throw std::logic_error("pg_stat_activity is not registered");
   }
   // The number of rows of a scan of the columns, and the bytes of its first row when it has
   // two or more (a row ends where the next begins).
   std::pair<uint64_t, Bytes> scan(std::vector<uint32_t> columns) {
      Transaction sql(session);
      VirtualTableBase::Configuration configuration(std::move(columns));
      VirtualTable scan(resources, sql, schema, configuration, table().getId());
      if (scan.getSize() < 2) return {scan.getSize(), {}};
      return {scan.getSize(), Bytes(scan.getRow(0), scan.getRow(1))};
   }

   test::TransactionEnvironment environment;
   test::TestGlobals globals{environment};
   Session session{globals, SessionId{5}};
   TransactionBase transaction{&session};
   QueryResourcesWithBuffer<shortEvaluationBufferSize> resources{transaction};
   std::unique_ptr<Database> database = environment.makeDatabase();
   Schema schema{"activity_schema", SchemaKind::Session};
};

TEST_F(PgStatActivity, PresentsEighteenNullableListedColumnsAsAView) {
   std::vector<std::string> names;
   std::vector<Type> types;
   std::vector<bool> hidden;
   bool isView = false;
   VirtualTable::getTableSchema(table().getId(), names, types, hidden, isView);
   ASSERT_EQ(names.size(), 18u);
   EXPECT_EQ(names.front(), "datid");
   EXPECT_EQ(names[9], "backend_start");
   EXPECT_EQ(names.back(), "current_query");
   EXPECT_EQ(types[9].getTag(), TypeTag::TimestampTZ);
   for (const Type& type : types) EXPECT_TRUE(type.isNullable());
   EXPECT_EQ(hidden, std::vector<bool>(18, false));
   EXPECT_TRUE(isView);
}

TEST_F(PgStatActivity, WithoutAProviderThereAreNoRows) {
   PgStatActivityTable::setActivityProvider({});
   EXPECT_EQ(scan({0, 17}).first, 0u);
}

TEST_F(PgStatActivity, AnIdleConnectionsRowHasItsNullsWhereTheRecordHasNoValue) {
   PgStatActivityTable::setActivityProvider([](const PgStatActivityTable::Viewer&, auto& activities) {
      PgStatActivityTable::Activity idle;
      idle.datid = 10000;
      idle.procpid = 77;
      idle.applicationName = "psql";
      idle.backendStart = 5;
      idle.state = "idle";
      activities.push_back(idle);
      activities.push_back(idle);
   });
   // datid (qualified in the session catalog), client_addr (empty), client_port (-1),
   // query_start (0), waiting, backend_xid, procpid: in the order the query lists them.
   EXPECT_EQ(scan({0, 6, 8, 11, 13, 15, 2}),
      std::make_pair(uint64_t{2}, Bytes{0, 0x10, 0x27, 0, 0x80, 1, 1, 1, 0, 0, 1, 0, 77, 0, 0, 0}));
   // state and current_query, in the query's own order.
   EXPECT_EQ(scan({17, 14}), std::make_pair(uint64_t{2}, Bytes{0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 'i', 'd', 'l', 'e'}));
}

TEST_F(PgStatActivity, TheProviderLearnsWhoIsLooking) {
   std::vector<PgStatActivityTable::Viewer> seen;
   PgStatActivityTable::setActivityProvider(
      [&](const PgStatActivityTable::Viewer& viewer, auto&) { seen.push_back(viewer); });
   EXPECT_EQ(scan({17}).first, 0u);
   ASSERT_EQ(seen.size(), 1u);
   EXPECT_EQ(seen[0].user, session.getAuthenticatedUser().name);
   EXPECT_EQ(seen[0].superuser, session.getAuthenticatedUser().superuser);
}

}
}
