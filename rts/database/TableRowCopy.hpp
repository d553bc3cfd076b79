// How a database copied into a file of another format gets its tables' rows: compiled statements
// read and write them, and the statement compiler, which lies above the databases, installs them.
#pragma once

namespace norda {

class Database;
class TransactionBase;

class TableRowCopy {
   public:
   virtual ~TableRowCopy() = default;
   // Copies the rows of every table of the source's catalog into the table of the same slot of
   // the target's catalog, a clone of the source's whose tables have their code and partitions;
   // the transaction holds both databases. The committed null counts of the target's tables
   // start again from zero: the inserts count them.
   virtual void copyRows(TransactionBase& transaction, Database& source, Database& target) = 0;

   // Installs the copy, or none for null; returns the one it replaces.
   static TableRowCopy* install(TableRowCopy* copy) noexcept;
   // The installed copy, or null.
   static TableRowCopy* get() noexcept;
};

}
