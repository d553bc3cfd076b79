// Refusing INSERT, UPDATE and DELETE into a database the session attached read-only.
#include "cts/semana/WritableCatalog.hpp"

#include "cts/infra/Schema.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/Database.hpp"
#include "rts/runtime/session/DatabaseReference.hpp"
#include "rts/runtime/session/Session.hpp"

namespace norda {

// Looks through the session's attachments for the one whose catalog is the very object passed in,
// and throws when either the database or the session's own reference to it is read-only. Without a
// transaction or a session, or when no attachment matches, it returns without an error.
void requireWritableCatalog(const TransactionBase* transaction, const Schema& catalog) {
   const Session* session = transaction ? transaction->tryGetSession() : nullptr;
   if (!session) return;
   for (const DatabaseAttachment& attachment : session->getAttachedDatabases()) {
      // The catalogs are compared by address, so a copy of a catalog would match no attachment.
      if (attachment.unloaded || !attachment.database || &attachment.database->getCatalog() != &catalog) continue;
      if (attachment.database->getAccessMode() == DatabaseAccessMode::ReadOnly ||
         (attachment.reference && attachment.reference->isReadOnly()))
         throw RuntimeException(makeSqlstate("25006"),
            LocalizedString("cts/semana/SemanticAnalysis", "cannot execute this statement in a read-only connection"));
      return;
   }
}

}
