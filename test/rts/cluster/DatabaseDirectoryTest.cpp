// The database directory of a server without a cluster refuses every operation.
#include "rts/cluster/DatabaseDirectory.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/cluster/DatabaseId.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace norda {
namespace {

TEST(StandaloneDatabaseDirectory, KnowsNoOwnedDatabase) {
   StandaloneDatabaseDirectory directory;
   DatabaseId id("norda.db:sales", std::nullopt);
   EXPECT_EQ(directory.getDefaultOwnedDatabaseStorageProvider(), "");
   const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { directory.registerDatabase(id, {"/x", "file"}); }, "StandaloneDatabaseDirectory cannot register databases."},
      {[&] { directory.unregisterDatabase(id); }, "StandaloneDatabaseDirectory cannot unregister databases."},
      {[&] { directory.resolveOwnedDatabase(id); },
         "StandaloneDatabaseDirectory cannot resolve owned database. Provider Database Id: \"norda.db:sales\"."},
   };
   for (const auto& [operation, message] : cases) {
      try {
         operation();
         ADD_FAILURE() << "accepted: " << message;
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), "0A000");
         EXPECT_EQ(std::string(error.message.original()), message);
      }
   }
}

}
}
