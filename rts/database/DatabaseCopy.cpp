// Filling a new database with the objects of another one of the same file-format version.
#include "rts/database/Database.hpp"

#include "infra/parallel/Transaction.hpp"
#include "infra/util/Compressor.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "rts/database/DatabaseHeader.hpp"
#include "rts/database/ObjectStore.hpp"

#include <string>

namespace norda {

uint16_t Database::getVersion() const { return objectStore->getVersion(); }

void Database::createFrom(TransactionBase& transaction, Database& source) {
   if (source.getVersion() != getVersion())
      throw RuntimeException(makeSqlstate("0A000"),
         LocalizedString("norda/rts/database/Database",
            "Copying a database of file-format version {0} into one of version {1} is not supported yet.",
            std::to_string(source.getVersion()), std::to_string(getVersion())));
   createFromBinaryCompatible(source, [&transaction] { transaction.checkForCancelation(); });
}

void Database::createFromBinaryCompatible(Database& source, std::function<void()>&& progress) {
   // The copy is written by this database's rules, not by those the cloned catalog brings along.
   uint8_t compression = catalog->getStorageCompression();
   uint8_t keyNumber = catalog->getStorageEncryption();
   if (!catalog->readFromDatabase(source))
      throw RuntimeException(makeSqlstate("42P12"),
         LocalizedString("norda/rts/database/Database", "Could not clone the schema of the source database"));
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
