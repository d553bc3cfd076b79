// The frame of DDL compilation: dispatch by parse-tree kind, the transaction, search path and
// analysis the compile routines share.
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/DdlSettings.hpp"
#include "cts/compiler/CompilationOptions.hpp"

#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/statement/Statement.hpp"
#include "rts/transaction/Transaction.hpp"

#include <optional>

namespace norda {

namespace {

// Chooses the compile routine for a DDL statement and supplies the state those routines share.
// compileDdlStatement makes the transaction current, tests for two statements that need a closer
// look than their kind, then switches on the kind. getSearchPath and getAnalysis create their
// object on first use and keep it in the Compiler, so later calls get the same one; the search
// path also depends on getTransaction, which insists on a database transaction.
constexpr const char* modulePath = "cts/compiler/Compiler";

// INTO belongs to the inner Select node, which can stand alone or inside SelectOptions, so both
// shapes are examined. The body's kind is tested before its into child is read, as SelectOptions
// may hold something other than a plain Select.
bool isSelectInto(const sqlparser::Node& node) {
   if (node.is(astql::SelectOptions::kind)) {
      const sqlparser::Node* body = node.child(astql::SelectOptions::select);
      return body && body->is(astql::Select::kind) && body->child(astql::Select::into);
   }
   return node.is(astql::Select::kind) && node.child(astql::Select::into);
}

}

std::unique_ptr<Statement> Compiler::compileDdlStatement(CompilationOptions& options) {
   // The analysis of a statement's expressions (a view's query, the query of CREATE TABLE AS, a default) folds
   // literals that read the session's settings, the time zone among them, through the current transaction.
   std::optional<CurrentTransactionScope> current;
   // The scope lasts until this function returns and so covers the whole routine chosen below.
   // Without a transaction none is opened.
   if (transaction) current.emplace(*transaction);
   // These two tests must precede the switch: it has no case for a select, so a SELECT INTO would
   // fall to the default and come back as null.
   if (isSelectInto(*statement)) return compileSelectInto(*statement, options.flags);
   if (isExternalStreamCopy(*statement)) return compileCopyExternalStream(*statement);
   switch (statement->kind()) {
      case astql::AlterRole::kind: return compileAlterRole(*statement);
      case astql::AlterSequence::kind: return compileAlterSequence(*statement);
      case astql::AlterTable::kind: return compileAlterTable(*statement);
      case astql::CreateIndex::kind: return compileCreateIndex(*statement);
      case astql::CreateRole::kind: return compileCreateRole(*statement);
      case astql::CreateSchema::kind: return compileCreateSchema(*statement);
      case astql::CreateSequence::kind: return compileCreateSequence(*statement);
      case astql::CreateTable::kind: return compileCreateTable(*statement);
      case astql::CreateTableAs::kind: return compileCreateTableAs(*statement, options.flags);
      case astql::CreateView::kind: return compileCreateView(*statement, options.flags);
      case astql::Drop::kind: return compileDrop(*statement);
      case astql::DropRole::kind: return compileDropRole(*statement);
      case astql::GrantRevoke::kind: return compileGrantRevoke(*statement);
      case astql::RenameStatement::kind: return compileRename(*statement);
      case astql::GrantRevokeRole::kind: return compileGrantRevokeRole(*statement);
      case astql::DropFunction::kind: return compileDropFunction(*statement);
      case astql::CreateFunction::kind: return compileCreateFunction(*statement);
      case astql::DefineStatement::kind: return compileDefine(*statement);
      case astql::Comment::kind: return compileComment(*statement);
      case astql::CloseExternalStream::kind: return compileCloseExternalStream(*statement);
      case astql::CreateExternalStream::kind: return compileCreateExternalStream(*statement);
      case astql::CreateExternalTable::kind: return compileCreateExternalTable(*statement);
      // Null says that no DDL routine takes this kind; it is not an error here.
      default: return nullptr;
   }
}

Transaction& Compiler::getTransaction() {
   // The cast gives null both for a missing transaction and for one of another class, so one check
   // covers the two.
   auto* database = dynamic_cast<Transaction*>(transaction);
   if (!database)
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString(modulePath, "DDL statements compile in a database transaction"));
   return *database;
}

const SchemaSearchPath& Compiler::getSearchPath() {
   // Can throw through getTransaction, in which case searchPath stays empty and the next call
   // tries again.
   if (!searchPath) searchPath = std::make_unique<SchemaSearchPath>(getTransaction().getSession());
   return *searchPath;
}

SemanticAnalysis& Compiler::getAnalysis() {
   // Takes the transaction as it is, null included, without the check of getTransaction, and
   // starts with an empty type list.
   if (!analysis) analysis = std::make_unique<SemanticAnalysis>(transaction, std::vector<Type>{});
   return *analysis;
}

}
