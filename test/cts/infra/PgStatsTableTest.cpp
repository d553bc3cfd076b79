// pg_stats refuses a column it does not have before it reads any sample.
#include "cts/infra/Schema.hpp"
#include "cts/infra/VirtualTable.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/transaction/Transaction.hpp"
#include "test/rts/transaction/TransactionTestSupport.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

// Asks pg_stats for column positions past its list and expects the internal error XX000 each time.
// The session, transaction and schema are set up once, and each position gets its own
// configuration and scan.
TEST(PgStatsTable, AColumnPastTheListIsAnInternalError) {
   test::TransactionEnvironment environment;
   test::TestGlobals globals{environment};
   Session session{globals, SessionId{6}};
   TransactionBase transaction{&session};
   QueryResourcesWithBuffer<shortEvaluationBufferSize> resources{transaction};
   Schema schema{Schema::PersistedSchemaConstructTag{}, "alice"};
   constexpr VirtualTableBase::Id pgStats = 8098;
   Transaction sql(session);
   for (uint32_t column : {11u, 12u, 1000u}) {
      VirtualTableBase::Configuration configuration({column});
      try {
         // The constructor itself has to throw: no row or size is asked for, and reaching the next
         // line is the failure.
         VirtualTable scan(resources, sql, schema, configuration, pgStats);
         ADD_FAILURE() << column;
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), "XX000") << column;
      }
   }
}

}
}
