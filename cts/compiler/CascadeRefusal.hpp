// The refusal of a drop whose CASCADE would take a table with it.
#pragma once

#include "cts/infra/Schema.hpp"

#include <functional>
#include <vector>

namespace norda {

// A table depends on an object through a part of it (a foreign key, a column's default or type), yet CASCADE
// would drop the whole table with its rows. With cascade set, a table among the dependants that is not itself
// being dropped (droppedToo) ends the statement with 2BP01, naming the dropped object and the table.
void refuseCascadeIntoTables(const Schema& catalog, SchemaDependency dropped, const std::vector<SchemaDependency>& dependants,
   bool cascade, const std::function<bool(SchemaObjectId table)>& droppedToo);

}
