// Compiling CREATE, ALTER, ATTACH, DETACH, DROP and VALIDATE DATABASE: the database's identifier
// from its name and locality, the option lists into their records, then the statement.
#include "cts/compiler/Compiler.hpp"

#include "cts/algebra/result/Consumer.hpp"
#include "cts/compiler/CompilationOptions.hpp"
#include "cts/compiler/DatabaseOptionReaders.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/SQLLexer.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/statement/DatabaseFileStatements.hpp"
#include "rts/statement/DatabaseStatements.hpp"

#include <string>
#include <string_view>
#include <utility>

namespace norda {

namespace {

// Turns the parse node of a database statement into its Statement object. compileDatabaseStatement
// tests the node's kind, builds each DatabaseId through getDatabaseId, has the option readers fill
// the records and moves the results into the statement. The session, reached through the
// transaction and possibly absent, supplies the workspace for local names and the restriction on
// encryption options. Unacceptable input ends in an exception, and a node of another kind gives
// null.
constexpr const char* modulePath = "cts/compiler/Compiler";

// CREATE DATABASE ... FROM STDIN reads the source's file from the client's input stream, and CREATE DATABASE
// STDOUT FROM ... sends the made file to its output stream: the bare keyword, as in COPY; a quoted "stdin" names a
// database.
bool namesClientStream(const sqlparser::Node* name, std::string_view keyword) {
   // The text form separates the bare word from a quoted name with the same letters. The
   // comparison is exact, so callers pass the keyword in lower case.
   return name && name->isToken() && static_cast<SQLLexer::TextForm>(name->textForm()) == SQLLexer::TextForm::Word &&
          ASTHelper::getText(name) == keyword;
}

[[noreturn]] void refuseAlteration(const char* message) {
   throw RuntimeException(makeSqlstate("42601"), LocalizedString(modulePath, message));
}

// The new key of ALTER DATABASE ... SET encryption_key TO value.
SecureCharVector readNewKey(const sqlparser::Node* set) {
   // Other forms of SET carry no value list to read and are refused before their children are
   // touched.
   if (!set || !set->is(astql::Set::kind) || set->variant() != astql::Set::Value)
      refuseAlteration("ALTER DATABASE currently only supports SET <name> TO <value>");
   if (ASTHelper::getText(set->child(astql::Set::name)) != "encryption_key")
      refuseAlteration("ALTER DATABASE currently only supports changing 'encryption_key'");
   ASTHelper::ListIterator values;
   ASTHelper::listBegin(values, set->child(astql::Set::args));
   // Exactly one value is allowed: the first is remembered, the iterator advanced, and an entry
   // that remains means a second one. TO 'a', 'b' stops at 'b' and is refused; an empty list
   // leaves value null and is refused too.
   const sqlparser::Node* value = values.entry ? ASTHelper::listValue(values) : nullptr;
   if (values.entry) ASTHelper::listNext(values);
   if (!value || values.entry) refuseAlteration("ALTER DATABASE currently only supports SET <name> TO <value>");
   std::string text = value->isToken() ? ASTHelper::getText(value) : std::string(value->begin, value->end);
   SecureCharVector key(text);
   // Has to follow the construction of key, which reads text; wiping first would store zeros as
   // the new key.
   std::fill(text.begin(), text.end(), '\0');
   return key;
}

}

DatabaseId Compiler::getDatabaseId(const sqlparser::Node* name, const sqlparser::Node* locality) const {
   std::string path = ASTHelper::getText(name);
   // Without a LOCAL locality the id carries no workspace, and no session is needed.
   if (!locality || !locality->is(astql::DbLocality::kind) || locality->variant() != astql::DbLocality::Local)
      return DatabaseId(std::move(path), std::nullopt);
   // A local database belongs to the workspace of the session, which owns its name.
   const Session* session = transaction ? transaction->tryGetSession() : nullptr;
   // A missing transaction, a missing session and an empty workspace all end in the same refusal,
   // since each leaves the name without an owner.
   if (!session || session->getWorkspace().empty())
      throw RuntimeException(makeSqlstate("42P12"),
         LocalizedString(modulePath, "Local Databases require a workspace. Current Session has no associated workspace."));
   // The workspace key travels beside the path, so equal paths in two workspaces carry different
   // keys.
   return DatabaseId(std::move(path), session->getWorkspace().key());
}

std::unique_ptr<Statement> Compiler::compileDatabaseStatement(const sqlparser::Node& node, CompilationOptions& compilation) {
   const Session* session = transaction ? transaction->tryGetSession() : nullptr;
   // Without a session nothing is restricted.
   bool restricted = session && session->hasDerirudIroRestrictions();
   if (node.is(astql::CreateDatabase::kind)) {
      DatabaseId target = getDatabaseId(node.child(astql::CreateDatabase::name), node.child(astql::CreateDatabase::locality));
      return std::make_unique<CreateDatabase>(
         readDatabaseOptions(node.child(astql::CreateDatabase::options), std::move(target), restricted),
         node.variant() == astql::CreateDatabase::IfNotExists);
   }
   if (node.is(astql::CreateDatabaseFrom::kind)) {
      using From = astql::CreateDatabaseFrom;
      // The source is read before the target, so an error in the source's option list is the one
      // reported when both lists are wrong.
      DatabaseSourceOptions source = readDatabaseSourceOptions(node.child(From::sourceOptions),
         getDatabaseId(node.child(From::source), node.child(From::sourceLocality)));
      DatabaseOptions target = readDatabaseOptions(node.child(From::options),
         getDatabaseId(node.child(From::name), node.child(From::locality)), restricted);
      // Set after the readers have run, because these create the records that hold the flags. The
      // ids are still built from the names, "stdin" and "stdout" included.
      source.streamed = namesClientStream(node.child(From::source), "stdin");
      target.streamTarget = namesClientStream(node.child(From::name), "stdout");
      // Recognising the keyword and permitting it are separate: the compilation flags say whether
      // this caller may use its client streams, and each direction has its own flag.
      if (source.streamed && !(compilation.flags & CompilationOptions::AllowStdin))
         throw RuntimeException(makeSqlstate("42601"), LocalizedString(modulePath, "accessing STDIN not allowed"));
      if (target.streamTarget && !(compilation.flags & CompilationOptions::AllowStdout))
         throw RuntimeException(makeSqlstate("42601"), LocalizedString(modulePath, "accessing STDOUT not allowed"));
      return std::make_unique<CreateDatabase>(std::move(target), std::move(source), node.variant() == From::IfNotExists);
   }
   if (node.is(astql::AttachDatabase::kind)) {
      DatabaseId database = getDatabaseId(node.child(astql::AttachDatabase::path), node.child(astql::AttachDatabase::locality));
      std::string alias = ASTHelper::getText(node.child(astql::AttachDatabase::alias));
      DatabaseAttachOptions options = readDatabaseAttachOptions(node.child(astql::AttachDatabase::options));
      // The attach reader does not know about the restriction, so the check falls here, on the
      // result. A restricted session can still attach with access_mode alone.
      if (!options.key.empty() && restricted) throw RuntimeException::getEncryptionNotInKestrelException();
      // The registry calls it when the database is to be unloaded; the first run of the statement takes it.
      DatabaseRegistry::NotificationFunction notification;
      // The exchange moves the handler out and leaves the consumer's empty, so one handler goes to
      // one statement. Without a consumer the statement gets an empty function.
      if (compilation.consumer) notification = std::exchange(compilation.consumer->notificationHandler, {});
      return std::make_unique<AttachDatabase>(std::move(database), std::move(alias), std::move(options),
         std::move(notification));
   }
   if (node.is(astql::DetachDatabase::kind)) {
      std::vector<std::string> aliases;
      ASTHelper::ListIterator iterator;
      // One DETACH can name several databases; their aliases are kept in list order.
      for (ASTHelper::listBegin(iterator, node.child(astql::DetachDatabase::alias)); iterator.entry;
         ASTHelper::listNext(iterator))
         aliases.push_back(ASTHelper::getText(ASTHelper::listValue(iterator)));
      return std::make_unique<DetachDatabase>(std::move(aliases));
   }
   if (node.is(astql::AlterDatabase::kind)) {
      // The option list holds the key in use now, while the SET part read next holds the new one.
      DatabaseSourceOptions current = readDatabaseSourceOptions(node.child(astql::AlterDatabase::options),
         getDatabaseId(node.child(astql::AlterDatabase::database), node.child(astql::AlterDatabase::locality)));
      SecureCharVector newKey = readNewKey(node.child(astql::AlterDatabase::args));
      // Needs no look at the keys, because readNewKey lets only a change of encryption_key
      // through. Coming after it, the check leaves malformed statements with their 42601.
      if (restricted) throw RuntimeException::getEncryptionNotInKestrelException();
      return std::make_unique<AlterDatabase>(std::move(current.database), std::move(current.key), std::move(newKey));
   }
   if (node.is(astql::ValidateDatabase::kind))
      return std::make_unique<ValidateDatabase>(
         getDatabaseId(node.child(astql::ValidateDatabase::alias), node.child(astql::ValidateDatabase::locality)));
   if (node.is(astql::DropDatabase::kind))
      return std::make_unique<DropDatabase>(
         getDatabaseId(node.child(astql::DropDatabase::name), node.child(astql::DropDatabase::locality)),
         node.variant() == astql::DropDatabase::IfExists);
   // No database statement; null leaves the node to the caller.
   return nullptr;
}

}
