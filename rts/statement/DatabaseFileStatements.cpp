// Re-keying and validating database files for a superuser.
#include "rts/statement/DatabaseFileStatements.hpp"

#include "infra/parallel/Transaction.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/DatabaseRegistry.hpp"
#include "rts/statement/DatabaseStatementSupport.hpp"

namespace norda {

// Both statements check for a superuser, hand the work to the running registry and turn its errors
// into messages that name the database. The SQLSTATE of a registry error is kept, so clients still
// see the original cause. They return 0 on success.
uint64_t AlterDatabase::execute(TransactionBase& transaction, ExecutionInputInfo&) {
   if (!actsAsSuperuser(transaction))
      throw RuntimeException(makeSqlstate("42501"),
         LocalizedString("rts/statement/AlterDatabase", "permission denied to alter database {0}", database.toString()));
   try {
      runningDatabaseRegistry().alterDatabase(database, currentKey, newKey);
   } catch (const RuntimeException& error) {
      throw RuntimeException(error.state, LocalizedString("rts/statement/AlterDatabase",
         "The database {0} could not be altered. {1}", database.toString(), error.message));
   }
   return 0;
}

uint64_t ValidateDatabase::execute(TransactionBase& transaction, ExecutionInputInfo&) {
   constexpr const char* modulePath = "rts/statement/ValidateDatabase";
   if (!actsAsSuperuser(transaction))
      throw RuntimeException(makeSqlstate("42501"),
         LocalizedString(modulePath, "permission denied to validate database {0}", database.toString()));
   // Validation can end badly in two ways: an exception means the check itself could not be done
   // and keeps its own state, while a false first member means it was done and the database
   // failed, with the reason in the second.
   std::pair<bool, LocalizedString> outcome;
   try {
      outcome = runningDatabaseRegistry().validateDatabase(database);
   } catch (const RuntimeException& error) {
      throw RuntimeException(error.state,
         LocalizedString(modulePath, "The database {0} could not be validated: {1}", database.toString(), error.message));
   }
   // This stands outside the try block, so the verdict is not wrapped again as a failed
   // validation.
   if (!outcome.first)
      throw RuntimeException(makeSqlstate("XX001"),
         LocalizedString(modulePath, "The database {0} is invalid. {1}", database.toString(), outcome.second));
   return 0;
}

}
