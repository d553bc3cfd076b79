// Re-keying and validating database files for a superuser.
#include "rts/statement/DatabaseFileStatements.hpp"

#include "infra/parallel/Transaction.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/DatabaseRegistry.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "rts/runtime/Session.hpp"

namespace norda {

namespace {

bool actsAsSuperuser(TransactionBase& transaction) {
   Session* session = transaction.tryGetSession();
   return session && session->actsAsSuperuser();
}

DatabaseRegistry& registry() {
   ServerInfrastructure* infrastructure = ServerInfrastructure::get();
   if (!infrastructure)
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString("rts/statement/DatabaseFileStatements", "no database registry is running"));
   return infrastructure->getDatabaseRegistry();
}

}

uint64_t AlterDatabase::execute(TransactionBase& transaction, ExecutionInputInfo&) {
   if (!actsAsSuperuser(transaction))
      throw RuntimeException(makeSqlstate("42501"),
         LocalizedString("rts/statement/AlterDatabase", "permission denied to alter database {0}", database.toString()));
   registry().alterDatabase(database, currentKey, newKey);
   return 0;
}

uint64_t ValidateDatabase::execute(TransactionBase& transaction, ExecutionInputInfo&) {
   constexpr const char* modulePath = "rts/statement/ValidateDatabase";
   if (!actsAsSuperuser(transaction))
      throw RuntimeException(makeSqlstate("42501"),
         LocalizedString(modulePath, "permission denied to validate database {0}", database.toString()));
   auto [valid, reason] = registry().validateDatabase(database);
   if (!valid)
      throw RuntimeException(makeSqlstate("XX001"),
         LocalizedString(modulePath, "The database {0} is invalid. {1}", database.toString(), reason));
   return 0;
}

}
