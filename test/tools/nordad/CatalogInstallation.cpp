// Makes the catalog the databases' catalog for the whole test program, as the server does at start-up, so that sessions get their session databases.
#include "cts/infra/Schema.hpp"

#include <gtest/gtest.h>

namespace server::test {
namespace {

class CatalogInstallation final : public testing::Environment {
   public:
   void SetUp() override { norda::Schema::installAsDatabaseCatalog(); }
};

testing::Environment* const catalogInstallation = testing::AddGlobalTestEnvironment(new CatalogInstallation);

}
}
