// Execution of save_session_db and load_session_db: the superuser check, the path through the
// mapping rules and the access lists of its storage provider, the dirty-transaction refusal and the
// storage the session saves into or loads from.
#include "rts/statement/SessionDbStatements.hpp"

#include "infra/osdep/TextConversion.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/cluster/DatabaseId.hpp"
#include "rts/database/DatabaseInfo.hpp"
#include "rts/database/DatabaseRegistry.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "rts/database/storage/StorageResource.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <optional>

namespace norda {

namespace {

constexpr const char* modulePath = "norda/rts/statement/SaveSessionDbStatement";

// Saving and loading write and open arbitrary files of the server, so only a superuser may.
Transaction& checkSuperuser(TransactionBase& transaction, const char* message) {
   auto* database = dynamic_cast<Transaction*>(&transaction);
   if (!database || !database->getSession().actsAsSuperuser())
      throw RuntimeException(makeSqlstate("42501"), LocalizedString(modulePath, message));
   return *database;
}

// The canonical form of the path through the mapping rules; the provider checks it against its
// access lists (links resolved, ".." removed, NUL refused) before anything is opened.
CanonicalStoragePath resolve(const std::string& path) {
   ServerInfrastructure* infrastructure = ServerInfrastructure::get();
   if (!infrastructure)
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "no database registry is running"));
   return infrastructure->getDatabaseRegistry().resolveMappedStoragePath(DatabaseId(path, std::nullopt));
}

}

uint64_t SaveSessionDbStatement::execute(TransactionBase& transaction, ExecutionInputInfo&) {
   Transaction& running = checkSuperuser(transaction, "permission denied to save the session database");
   CanonicalStoragePath target = resolve(osdep::pathToUTF8(osdep::toPath(path)));
   if (running.dirty())
      throw RuntimeException(makeSqlstate("25000"),
         LocalizedString(modulePath, "Cannot save a session database from within a dirty transaction."));
   std::shared_ptr<StorageResource> resource = target.create(false, false, DatabaseInfo::getVersionForNewDatabases());
   running.getSession().persistSession(std::move(resource), target.getRedoLogPath(), running);
   return 0;
}

uint64_t LoadSessionDbStatement::execute(TransactionBase& transaction, ExecutionInputInfo&) {
   Transaction& running = checkSuperuser(transaction, "permission denied to load a session database");
   CanonicalStoragePath source = resolve(path);
   if (running.dirty())
      throw RuntimeException(makeSqlstate("25000"),
         LocalizedString(modulePath, "Cannot load a session database from within a dirty transaction."));
   Session& session = running.getSession();
   running.detach(session.getSessionDatabase());
   std::shared_ptr<StorageResource> resource = source.open(AccessMode::ReadWrite, false);
   session.loadSession(std::move(resource), source.getRedoLogPath(), copy, running);
   return 0;
}

}
