// Filling a new database with the contents of another one: object by object from a file of the same
// file-format version, and from one of another version by a catalog clone whose tables get their code
// and partitions and their rows through compiled statements.
#include "rts/database/Database.hpp"

#include "infra/parallel/Transaction.hpp"
#include "infra/util/Compressor.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Spinlock.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "rts/database/DatabaseHeader.hpp"
#include "rts/database/ObjectStore.hpp"
#include "rts/database/TableRowCopy.hpp"

#include <mutex>
#include <string>

namespace norda {

uint16_t Database::getVersion() const { return objectStore->getVersion(); }

void Database::createFrom(TransactionBase& transaction, Database& source) {
   if (source.getVersion() == getVersion())
      createFromBinaryCompatible(source, [&transaction] { transaction.checkForCancelation(); });
   else
      createFromNonBinaryCompatible(transaction, source);
}

void Database::cloneCatalogOf(Database& source) {
   if (!catalog->readFromDatabase(source))
      throw RuntimeException(makeSqlstate("42P12"),
         LocalizedString("norda/rts/database/Database", "Could not clone the schema of the source database"));
}

void Database::createFromNonBinaryCompatible(TransactionBase& transaction, Database& source) {
   // Asked before anything changes: without the compiler no row could be copied.
   TableRowCopy* rows = TableRowCopy::get();
   if (!rows)
      throw RuntimeException(makeSqlstate("0A000"),
         LocalizedString("norda/rts/database/Database",
            "Copying a database of file-format version {0} into one of version {1} needs the statement compiler.",
            std::to_string(source.getVersion()), std::to_string(getVersion())));
   uint8_t compression = catalog->getStorageCompression();
   uint8_t keyNumber = catalog->getStorageEncryption();
   cloneCatalogOf(source);
   generateRelationCode();
   allocatePartitions();
   initRelations();
   writeRelations();
   {
      // No namespace is added to the source while its tables are copied; held until the last
      // table is copied or the copy fails.
      std::unique_lock<Spinlock> namespaceList;
      if (Spinlock* lock = source.getCatalog().findNamespaceListLock()) namespaceList = std::unique_lock(*lock);
      rows->copyRows(transaction, source, *this);
   }
   catalog->setStorageCompression(compression);
   catalog->setStorageEncryption(keyNumber);
}

void Database::createFromBinaryCompatible(Database& source, std::function<void()>&& progress) {
   // The copy is written by this database's rules, not by those the cloned catalog brings along.
   uint8_t compression = catalog->getStorageCompression();
   uint8_t keyNumber = catalog->getStorageEncryption();
   cloneCatalogOf(source);
   ObjectStore& sourceStore = source.getObjectStore();
   for (const ObjectStoreId& id : sourceStore.getValidIds()) {
      progress();
      // This database has a header and a key of its own.
      if (id.category() == ObjectStoreId::DatabaseHeader || id.category() == ObjectStoreId::DatabaseEncryptionKey) continue;
      objectStore->copyFrom(sourceStore, id, static_cast<Compressor::Compression>(compression), keyNumber);
   }
   catalog->setStorageCompression(compression);
   catalog->setStorageEncryption(keyNumber);
   writeDatabaseHeaderIfNecessary();
}

}
