// What a DROP ... CASCADE takes with it besides the objects it names, told to the client once the statement is
// done: one notice naming the only such object, or their count with one line for each in its detail; and the
// refusal of a DROP without CASCADE that would take such objects.
#pragma once

#include "cts/infra/SchemaTypes.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"

#include <string>
#include <vector>

namespace norda {

class Schema;
class Transaction;

class CascadedDrops {
   public:
   // Called before the objects are dropped (their names go with them), in the order they are dropped.
   void add(const Schema& schema, const std::vector<SchemaDependency>& dropped);
   // The foreign keys of the table, which stays, that went with the table they reference.
   void addForeignKeys(const Schema& schema, SchemaObjectId table, const std::vector<std::string>& keys);
   // The defaults of the named columns of the table, which stays, that went with the object they call.
   void addDefaults(const Schema& schema, SchemaObjectId table, const std::vector<std::string>& columns);
   // The notice; none when nothing went with the statement's objects.
   void tell(Transaction& transaction) const;

   private:
   // Each object as describeSchemaObject gives it, in drop order.
   std::vector<std::string> objects;
};

// The object as "view v", or "view s.v" outside the public namespace, a function with its argument types;
// empty when the schema no longer holds it.
std::string describeSchemaObject(const Schema& schema, const SchemaDependency& object);

// A column's default as "default value for column a of table t".
std::string describeDefault(const Schema& schema, SchemaObjectId table, const std::string& column);

// The refusal (2BP01) with the detail's lines (none when empty) and the hint to add CASCADE.
RuntimeException dependantsRefusal(LocalizedString&& message, const std::string& detail);

// The lines that tell why `dependants` (everything that depends on `dropped`, described as `object` ("table t"), in
// drop order) stop its drop: one as "view v depends on table t" for each, nearest first, a table named by what of it
// uses the object ("column c of table t", "default value for column c of table t"). A namespace's own objects depend
// on it.
std::string describeDependants(Transaction& transaction, const Schema& schema, SchemaDependency dropped, const std::string& object,
   const std::vector<SchemaDependency>& dependants);

// The refusal (2BP01) to drop `dropped` without CASCADE while `dependants` depend on it: those lines as its detail,
// and the hint to add CASCADE.
RuntimeException dependantsRefusal(Transaction& transaction, const Schema& schema, LocalizedString&& message,
   SchemaDependency dropped, const std::string& object, const std::vector<SchemaDependency>& dependants);

}
