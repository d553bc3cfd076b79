// Makes the catalog the databases' catalog and installs the table code generator for the whole test
// program, as the server does at start-up, so that sessions get their session databases and tables of
// the column layout get their code.
#include "cts/codegen/tablecode/CompiledTableCode.hpp"
#include "cts/infra/Schema.hpp"

#include <gtest/gtest.h>

namespace server::test {
namespace {

class CatalogInstallation final : public testing::Environment {
   public:
   void SetUp() override {
      norda::Schema::installAsDatabaseCatalog();
      norda::codegen::installTableCodeGenerator();
   }
};

testing::Environment* const catalogInstallation = testing::AddGlobalTestEnvironment(new CatalogInstallation);

}
}
