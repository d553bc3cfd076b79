// Copies the rows of a database's tables into the tables of its clone in a file of another format,
// each table through a compiled statement that scans the source table and inserts into the target.
#pragma once

#include "cts/infra/SchemaTypes.hpp"
#include "rts/database/TableRowCopy.hpp"

#include <memory>

namespace norda {

class CompiledQueryStatement;
class Schema;
class Transaction;

class TableRowCopying final : public TableRowCopy {
   public:
   // Tables in the order of their namespaces' dependency lists; a table whose scan or insert cannot
   // be compiled fails the copy with its 0A000. XX000 for a transaction that is not a database
   // transaction or catalogs that are not SQL catalogs.
   void copyRows(TransactionBase& transaction, Database& source, Database& target) override;

   // The statement that copies the rows of the table in the slot: a scan of the source table
   // under an insert into the target table (bulk when the target allows it). It reads the
   // source table and its rows and the target table, shared, and writes the target's rows,
   // exclusively; it latches them itself when it runs.
   static std::unique_ptr<CompiledQueryStatement> compileTableCopy(Transaction& transaction, Schema& source,
      Schema& target, SchemaObjectId id);
};

// Installs a copy for databases copied during its lifetime.
class TableRowCopyInstallation {
   public:
   TableRowCopyInstallation() : previous(TableRowCopy::install(&copying)) {}
   ~TableRowCopyInstallation() { TableRowCopy::install(previous); }
   TableRowCopyInstallation(const TableRowCopyInstallation&) = delete;
   TableRowCopyInstallation& operator=(const TableRowCopyInstallation&) = delete;

   private:
   TableRowCopying copying;
   TableRowCopy* previous;
};

}
