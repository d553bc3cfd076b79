// What a DROP ... CASCADE takes with it besides the objects it names, told to the client once the statement is
// done: one notice naming the only such object, or their count with one line for each in its detail.
#pragma once

#include "cts/infra/SchemaTypes.hpp"

#include <string>
#include <vector>

namespace norda {

class Schema;
class Transaction;

class CascadedDrops {
   public:
   // Called before the objects are dropped (their names go with them), in the order they are dropped.
   void add(const Schema& schema, const std::vector<SchemaDependency>& dropped);
   // The notice; none when nothing went with the statement's objects.
   void tell(Transaction& transaction) const;

   private:
   // Each object as "view v", or "view s.v" outside the public namespace, in drop order.
   std::vector<std::string> objects;
};

}
