// Unique keys of catalog tables as functional dependencies of the leaves reading them.
#include "cts/algebra/operator/TableKeys.hpp"

#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/Scan.hpp"
#include "cts/infra/Relation.hpp"

#include <algorithm>

namespace norda::algebra {

// Turns the unique keys of a table into functional dependencies among a leaf's IUs. getUniqueKeys
// selects the keys, and addTableKeyFDs translates each from attribute numbers to IUs. Both use an
// attribute number as a position in values, so values must keep the table's column order. The
// returned pointers lead into the Relation and hold only while it lives unchanged.
std::vector<const std::vector<uint32_t>*> getUniqueKeys(const Relation& table, const std::vector<ValueColumn>& values) {
   // A unique constraint lets NULLs repeat: a column the leaf may read NULL from makes it no key.
   auto readsNoNull = [&](const std::vector<uint32_t>& key) {
      return std::all_of(key.begin(), key.end(), [&](uint32_t attribute) { return attribute < values.size() && !values[attribute].type.isNullable(); });
   };
   std::vector<const std::vector<uint32_t>*> keys;
   if (table.hasPrimaryKey()) keys.push_back(&table.primaryKey.attributes);
   for (auto& constraint : table.constraints)
      if (constraint.type == Relation::ConstraintType::Unique && readsNoNull(constraint.attributes)) keys.push_back(&constraint.attributes);
   return keys;
}

void addTableKeyFDs(const Relation& table, const std::vector<ValueColumn>& values, FDInfo& fds) {
   for (const auto* key : getUniqueKeys(table, values)) {
      IUSet keyIUs;
      bool complete = true;
      for (uint32_t attribute : *key) {
         if (attribute >= values.size() || !values[attribute].iu) {
            complete = false;
            break;
         }
         keyIUs.insert(values[attribute].iu.get());
      }
      // A key with a column that has no IU is skipped, as its other columns may repeat: of a key
      // (a, b) without b, a alone is not unique.
      if (!complete) continue;
      IUSet determined;
      for (auto& column : values)
         if (column.iu && !keyIUs.contains(column.iu.get())) determined.insert(column.iu.get());
      fds.addKey(keyIUs, determined);
   }
}

}
