// The superuser check, the running registry and the session transaction of the database statements.
#include "rts/statement/DatabaseStatementSupport.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/DatabaseRegistry.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

namespace norda {

namespace {

// These helpers lead from the transaction handed to a statement to the session, session
// transaction and registry it needs. Those that return a reference throw XX000 when there is
// nothing to refer to, so callers need no null checks.
constexpr const char* modulePath = "rts/statement/DatabaseFileStatements";

[[noreturn]] void throwOutsideSession() {
   throw RuntimeException(makeSqlstate("XX000"),
      LocalizedString(modulePath, "database statements run in a session transaction only"));
}

}

bool actsAsSuperuser(TransactionBase& transaction) {
   Session* session = transaction.tryGetSession();
   // A transaction without a session counts as not being a superuser, so the permission checks
   // refuse it instead of failing with XX000.
   return session && session->actsAsSuperuser();
}

DatabaseRegistry& runningDatabaseRegistry() {
   ServerInfrastructure* infrastructure = ServerInfrastructure::get();
   if (!infrastructure)
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "no database registry is running"));
   return infrastructure->getDatabaseRegistry();
}

Transaction& requireSessionTransaction(TransactionBase& transaction) {
   // The pointer form of the cast yields null for another kind of transaction, where the reference
   // form would throw std::bad_cast.
   auto* session = dynamic_cast<Transaction*>(&transaction);
   if (!session) throwOutsideSession();
   return *session;
}

Session& requireSession(TransactionBase& transaction) {
   Session* session = transaction.tryGetSession();
   if (!session) throwOutsideSession();
   return *session;
}

}
