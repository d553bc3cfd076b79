// Unique keys of catalog tables as functional dependencies of the leaves reading them.
#include "cts/algebra/TableKeys.hpp"

#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/Scan.hpp"
#include "cts/infra/Relation.hpp"

namespace norda::algebra {

// Turns a table's primary key and unique constraints into functional dependencies between the
// columns a leaf reads. The keys are handed over as pointers into the Relation, so they must not
// outlive it or a change to its constraint list. Their attribute numbers index the leaf's column
// list.
std::vector<const std::vector<uint32_t>*> getUniqueKeys(const Relation& table) {
   std::vector<const std::vector<uint32_t>*> keys;
   if (table.hasPrimaryKey()) keys.push_back(&table.primaryKey.attributes);
   for (auto& constraint : table.constraints)
      if (constraint.type == Relation::ConstraintType::Unique) keys.push_back(&constraint.attributes);
   return keys;
}

void addTableKeyFDs(const Relation& table, const std::vector<ValueColumn>& values, FDInfo& fds) {
   for (const auto* key : getUniqueKeys(table)) {
      IUSet keyIUs;
      bool complete = true;
      for (uint32_t attribute : *key) {
         // A key counts only when all its columns are read: with key (0, 2) and no IU for column
         // 2, it is dropped, since column 0 alone may repeat.
         if (attribute >= values.size() || !values[attribute].iu) {
            complete = false;
            break;
         }
         keyIUs.insert(values[attribute].iu.get());
      }
      if (!complete) continue;
      IUSet determined;
      // With key (0) and IUs for columns 0, 1 and 3, the determined set is that of 1 and 3.
      for (auto& column : values)
         if (column.iu && !keyIUs.contains(column.iu.get())) determined.insert(column.iu.get());
      fds.addKey(keyIUs, determined);
   }
}

}
