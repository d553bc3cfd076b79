// UNLOAD DATABASE and UNLOAD RELEASE in a client connection: the inline statements of a simple query that unload one of the session's databases and later detach it.
#include "tools/nordad/ClientConnection.hpp"

#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/UnloadDatabaseDescription.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "infra/net/Continuation.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/DatabaseRegistry.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "rts/transaction/Transaction.hpp"
#include "tools/nordad/ServerInfo.hpp"

#include <memory>

namespace server {

namespace {

// Runs UNLOAD DATABASE and UNLOAD RELEASE directly on the connection, each ending with a report to
// the client and a restart of the main loop. The unload is asynchronous:
// executeUnloadDatabaseCommand marks the attachment, hands a ticket to the database registry and
// returns, and unloadFinished reports the result later from a posted continuation. The release is
// synchronous and is accepted only for an attachment whose unloaded flag the earlier statement has
// set. That flag and the query queue are the state the two statements share.
constexpr const char* modulePath = "tools/nordad/ClientConnection";

norda::RuntimeException makeError(norda::Sqlstate state, norda::LocalizedString&& message) {
   return norda::RuntimeException(state, std::move(message));
}

// Reported against the query part that follows the unload, at a point where the unload itself has
// already succeeded.
const char* const multiPartMessage = "The UNLOAD DATABASE statement is not allowed in a multi-part query.";

}

// Returns false, with nothing changed, when there is no parse tree or the statement is of another
// kind. For UNLOAD DATABASE, true only means that the unload was started; its result is still to
// come. Refusals leave as exceptions.
bool ClientConnection::executeInlineStatement(SerialLock& lock, Query& first) {
   const norda::sqlparser::Node* tree = first.getParsedStatement();
   if (!tree) return false;
   if (tree->is(norda::astql::UnloadDatabase::kind)) {
      // Remembers whether a transaction was already there, because only one created here for the
      // describe step may be destroyed here.
      bool opened = transaction != nullptr;
      if (!opened) instantiateTransaction();
      // Inside a transaction that was already open the statement gets the current time; otherwise
      // it shares the timestamp of the transaction just made.
      statementTimestamp = opened ? norda::DateTimeRuntime::currentTimestamp() : transactionTimestamp;
      // Optional because the description is built inside the try block but consumed after it.
      std::optional<norda::UnloadDatabaseDescription> description;
      try {
         const norda::ClusterLockRegistry::Handle& workspace = session.getWorkspace();
         // An empty workspace handle is passed on as nullopt, so that it is not mistaken for a
         // workspace with an empty key.
         description.emplace(norda::Compiler::describeUnloadDatabase(*tree,
            workspace.empty() ? std::nullopt : std::optional<std::string>(workspace.key())));
      } catch (...) {
         // Puts the connection back into the state it had on entry before the error travels on.
         if (!opened) destroyTransaction();
         throw;
      }
      // The describe step is over, so its temporary transaction goes. One that was open on entry
      // stays until executeUnloadDatabaseCommand has accepted the unload.
      if (!opened) destroyTransaction();
      executeUnloadDatabaseCommand(lock, std::move(*description), first);
      return true;
   }
   if (tree->is(norda::astql::UnloadRelease::kind)) {
      // The release is complete when this call returns, so leftover parts and the main loop are
      // dealt with right here rather than in a continuation.
      executeUnloadReleaseCommand(lock, first);
      if (!queryQueue.isExhausted())
         finishStatementWithError(lock, queryQueue.current(), makeError(norda::makeSqlstate("42601"),
            norda::LocalizedString(modulePath, "Additional query parts after an UNLOAD RELEASE statement are not allowed.")));
      startMainLoop(lock);
      return true;
   }
   return false;
}

// Does all its refusing first: a database that is not attached, or one already unloaded, throws
// while the transaction and the attachment are still untouched.
void ClientConnection::executeUnloadDatabaseCommand(SerialLock&, norda::UnloadDatabaseDescription&& description,
   Query&) {
   norda::DatabaseAttachment* attachment = session.findAttachmentByDatabaseId(description.database);
   if (!attachment)
      throw makeError(norda::makeSqlstate("55006"), norda::LocalizedString(modulePath,
         "Norda cannot unload the database {0}, as it is not owned by this session.", description.database.toString()));
   if (attachment->unloaded)
      throw makeError(norda::makeSqlstate("55000"), norda::LocalizedString(modulePath,
         "The database {0} has already been unloaded.", description.database.toString()));
   norda::DatabaseRegistry& registry = serverInfo.getInfrastructure().getDatabaseRegistry();
   // Taken before the transaction ends and before the flag is set, so an exception from here
   // leaves both as they were.
   norda::DatabaseRegistry::UnloadDatabaseTicket ticket = registry.prepareUnloadDatabase(description.database,
      getLogContext());
   // The session holds no transaction on the database while it is unloaded.
   if (statementTransactionGuard.active) statementTransactionGuard.end();
   destroyTransaction();
   // The attachment keeps its registry reference: the registry finishes the unload once the
   // requester's is the last one, and UNLOAD RELEASE gives it back.
   attachment->unloaded = true;

   // The completion may come on any thread, after the connection has gone: it only posts a
   // continuation made here, which runs nothing once the connection is gone.
   struct Outcome {
      // Null means that the unload succeeded.
      std::unique_ptr<norda::RuntimeException> error;
   };
   // Shared by the completion, which writes the error, and the continuation, which reads it, since
   // neither can rely on this stack frame still existing.
   auto outcome = std::make_shared<Outcome>();
   auto finished = std::make_shared<norda::Continuation>(makeContinuation(
      "unloadFinished", [this, outcome](SerialLock& held) { unloadFinished(held, std::move(outcome->error)); },
      [this](SerialLock& held) { drop(held); }));
   // Copied into the completion below, which therefore has no need to reach through this
   // connection to post.
   ServerInfo::ContinuationRunner post = serverInfo.getContinuationRunner();
   auto mode = description.waitForHolders ? norda::DatabaseRegistry::UnloadDatabaseMode::WaitForHolders
                                          : norda::DatabaseRegistry::UnloadDatabaseMode::NotifyHolders;
   registry.unloadDatabase(std::move(ticket), mode, getLogContext(),
      [outcome, finished, post](std::unique_ptr<norda::RuntimeException>&& error) {
         // Must be stored before the post, as the continuation may run on another thread at once
         // and moves the error out.
         outcome->error = std::move(error);
         // Moves the continuation away, so the completion is good for a single call.
         post(std::move(*finished));
      });
}

// Second half of UNLOAD DATABASE, run with the connection's lock held. The statement is still the
// current one in the queue, because nothing has finished it in the meantime.
void ClientConnection::unloadFinished(SerialLock& lock, std::unique_ptr<norda::RuntimeException> error) {
   Query& record = queryQueue.current();
   if (error) {
      finishStatementWithError(lock, record, *error);
   } else {
      // Finishing comes before the check for further parts. For "UNLOAD DATABASE a; SELECT 1" the
      // client first gets the completion of the unload and then error 42601 for the SELECT.
      finishStatement(lock, record, CommandTagKind::UnloadDatabase);
      if (!queryQueue.isExhausted())
         finishStatementWithError(lock, queryQueue.current(),
            makeError(norda::makeSqlstate("42601"), norda::LocalizedString(modulePath, multiPartMessage)));
   }
   startMainLoop(lock);
}

// Goes on only with exactly one attached database that has been unloaded; the checks for none,
// several and not unloaded come in that order, each with its own message.
void ClientConnection::executeUnloadReleaseCommand(SerialLock& lock, Query& record) {
   const auto& attached = session.getAttachedDatabases();
   if (attached.empty())
      throw makeError(norda::makeSqlstate("55000"), norda::LocalizedString(modulePath,
         "UNLOAD RELEASE cannot be used, as there is no database attached to this session."));
   if (attached.size() > 1) {
      auto error = makeError(norda::makeSqlstate("0A000"), norda::LocalizedString(modulePath,
         "Norda does not support UNLOAD RELEASE in a session with multiple databases attached."));
      error.hint = norda::LocalizedString(modulePath, "Use DETACH DATABASE to detach the other databases from this session.");
      throw error;
   }
   // Taking front() is valid because the checks above leave exactly one entry.
   norda::DatabaseAttachment& only = *session.findAttachmentByAlias(attached.front().alias);
   if (!only.unloaded) {
      auto error = makeError(norda::makeSqlstate("55000"),
         norda::LocalizedString(modulePath, "The database cannot be released, as it has not been unloaded."));
      error.hint = norda::LocalizedString(modulePath, "Use UNLOAD DATABASE to first unload the database.");
      throw error;
   }
   // Destroying the detached attachment gives its registry reference back.
   session.detachDatabase(only);
   // The attachment is gone by now, so the reference to it must not be used from here on.
   finishStatement(lock, record, CommandTagKind::UnloadRelease);
}

}
