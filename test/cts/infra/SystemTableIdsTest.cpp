// The registered system tables: every one has an id of its own, so that a scan by id reaches the table named.
#include "cts/infra/VirtualTable.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace norda {
namespace {

TEST(SystemTableIds, EveryCatalogTableHasItsOwnId) {
   std::map<VirtualTableBase::Id, std::string> seen;
   for (const VirtualTableBase* table = VirtualTableBase::first(); table; table = table->getNext()) {
      const std::string& name = table->getName();
      if (!name.starts_with("pg_") && !name.starts_with("norda_")) continue;
      auto [position, inserted] = seen.emplace(table->getId(), name);
      EXPECT_TRUE(inserted) << name << " shares the id " << table->getId() << " with " << position->second;
      EXPECT_EQ(VirtualTable::getTableName(table->getId()), name);
   }
   const std::map<std::string, VirtualTableBase::Id> fixed = {{"pg_stat_activity", 8001}, {"pg_am", 2601}, {"pg_attrdef", 2604},
      {"pg_attribute", 1249}, {"pg_authid", 8007}, {"pg_class", 1259}, {"pg_constraint", 2606}, {"pg_description", 8011},
      {"pg_index", 2610}, {"pg_namespace", 2615}, {"pg_roles", 8015}, {"pg_type", 1247}};
   for (const auto& [name, id] : fixed) {
      ASSERT_TRUE(seen.contains(id)) << name;
      EXPECT_EQ(seen[id], name);
   }
}

}
}
