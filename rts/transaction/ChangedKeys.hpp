// The primary keys that the running statement changed in tables whose keys other tables follow: per
// table, the old and the new key of every changed row as text, handed from the generated update to the
// statement's end, which applies ON UPDATE CASCADE and checks RESTRICT with them.
#pragma once

#include "rts/types/RuntimeString.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace norda {

class Database;
class Transaction;

class ChangedKeys {
   public:
   // The values one statement logged for one table: per changed row its old key's values, then its new
   // key's, each in key order.
   struct Table {
      const Database* database;
      uint32_t tableId;
      std::vector<std::string> values;
   };

   // Called by generated code for each value of a row, in the order above; the text is copied.
   [[gnu::visibility("default")]] static void logValue(Transaction& transaction, const Database& database, uint32_t tableId,
                                                       RuntimeString text);

   // What was logged since the last take or clear, which leaves nothing logged.
   std::vector<Table> take();
   void clear() noexcept { tables.clear(); }

   private:
   std::vector<Table> tables;
};

}
