// The generated access code of a table as the catalog holds it: the table's partition objects and the
// functions through which undo logs and redo replay reach its rows. The code generator lies above the
// catalog, so it installs the function that makes a table's code.
#pragma once

#include "rts/database/TablePartitions.hpp"
#include "rts/log/RelationCode.hpp"

#include <memory>

namespace norda {

class Database;
class Relation;
class Transaction;
namespace codegen {
class Partition;
struct SchemaChangeInfo;
}

class TableCode : public TablePartitions {
   public:
   // Generates and compiles the code of the table in the database; null for a table whose layout has no
   // code generator. With a change, the table's partition objects, made by the previous code, are migrated
   // to the new code; a failed migration leaves them as they were (the partitions migrated before the
   // failing one excepted). The table is left unchanged; errors of generation and compilation propagate.
   using Generator = std::unique_ptr<TableCode> (*)(Transaction& transaction, const Relation& table, Database& database,
      codegen::SchemaChangeInfo* change, TableCode* previous);

   // The functions of the compiled code that undo logs and redo replay call; a read-only database's code
   // has none that write.
   virtual RelationCode getVersionFunctions() const = 0;
   // The partition code generator of the table's code, whose generated functions the code of other tables
   // calls (foreign-key validation probes the referenced table's primary key).
   virtual const codegen::Partition& getPartitionGenerator() const = 0;

   // Installed by the code generator's start-up; returns the generator it replaces, so that a test that
   // installs one can put the previous one back. Without one, tables get no code.
   static Generator installGenerator(Generator generator) noexcept;
   static Generator getGenerator() noexcept;
};

}
