// Compiling the parse trees of the transaction-control statements.
#include "cts/compiler/TransactionControlCompiler.hpp"

#include "cts/compiler/Compiler.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/statement/TransactionControlStatement.hpp"

#include <string>

namespace norda {

namespace {

// Turns the parse tree of a transaction-control statement into a TransactionControlStatement
// holding a kind, a bit set of modes and a savepoint name. A caller first asks
// isTransactionControl and then hands the same tree to compileTransactionControl, which branches
// on the node kind: Transaction nodes, RESET of the isolation level, or one of three SET variants.
// Mode lists go through readModes, and finished statements are built by make. Trees of an
// unexpected shape end in throwInvalidAST, and recognised but unsupported statements in
// throwNotImplemented. Nothing is kept between calls.
constexpr const char* modulePath = "cts/compiler/TransactionControlCompiler";

using Kind = TransactionControlStatement::Kind;
using Mode = TransactionControlStatement::Mode;
using sqlparser::Node;

// Being noreturn, it can end a switch case in a function that returns a value, as the two-phase
// commit and snapshot cases below do.
[[noreturn]] void throwNotImplemented(const char* message) {
   ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, message));
}

// The Set node of SET TRANSACTION, SET SESSION CHARACTERISTICS or SET TRANSACTION SNAPSHOT, or null.
const Node* transactionSet(const Node& statement) {
   if (!statement.is(astql::SetStatement::kind)) return nullptr;
   const Node* set = statement.child(astql::SetStatement::arg);
   if (!set || !set->is(astql::Set::kind)) return nullptr;
   // An ordinary SET of some other variant yields null here, so isTransactionControl does not
   // claim it.
   switch (set->variant()) {
      case astql::Set::Transaction:
      case astql::Set::SessionCharacteristics:
      case astql::Set::TransactionSnapshot: return set;
      default: return nullptr;
   }
}

// Both the statement and its argument must match. A RESET of anything but the isolation level
// gives false and is left to other code.
bool isResetIsolationLevel(const Node& statement) {
   if (!statement.is(astql::ResetStatement::kind)) return false;
   const Node* reset = statement.child(astql::ResetStatement::arg);
   return reset && reset->is(astql::Reset::kind) && reset->variant() == astql::Reset::TransactionIsolation;
}

// Gives exactly one isolation bit. A missing level or a node of another kind is a malformed tree,
// not a user error, and raises the invalid-AST error.
uint32_t isolationMode(const Node* level) {
   if (!level || !level->is(astql::TransactionIsoLevel::kind)) ASTHelper::throwInvalidAST();
   switch (level->variant()) {
      case astql::TransactionIsoLevel::ReadUncommitted: return Mode::ReadUncommitted;
      case astql::TransactionIsoLevel::ReadCommitted: return Mode::ReadCommitted;
      case astql::TransactionIsoLevel::RepeatableRead: return Mode::RepeatableRead;
      case astql::TransactionIsoLevel::Serializable: return Mode::Serializable;
      default: ASTHelper::throwInvalidAST();
   }
}

// The modes of a list of TransactionMode nodes (null gives none).
uint32_t readModes(const Node* list) {
   // Each group joins the bits that exclude one another. At most one bit of a group may end up in
   // the result.
   constexpr uint32_t isolationGroup = Mode::Serializable | Mode::RepeatableRead | Mode::ReadCommitted | Mode::ReadUncommitted;
   constexpr uint32_t accessGroup = Mode::ReadOnly | Mode::ReadWrite;
   constexpr uint32_t deferrableGroup = Mode::Deferrable | Mode::NotDeferrable;
   uint32_t modes = 0;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, list); iterator.entry; ASTHelper::listNext(iterator)) {
      const Node* item = ASTHelper::listValue(iterator);
      if (!item || !item->is(astql::TransactionMode::kind)) ASTHelper::throwInvalidAST();
      uint32_t mode = 0;
      uint32_t group = 0;
      switch (item->variant()) {
         case astql::TransactionMode::IsolationLevel:
            mode = isolationMode(item->child(astql::TransactionMode::arg));
            group = isolationGroup;
            break;
         case astql::TransactionMode::ReadOnly: mode = Mode::ReadOnly, group = accessGroup; break;
         case astql::TransactionMode::ReadWrite: mode = Mode::ReadWrite, group = accessGroup; break;
         case astql::TransactionMode::Deferrable: mode = Mode::Deferrable, group = deferrableGroup; break;
         case astql::TransactionMode::NotDeferrable: mode = Mode::NotDeferrable, group = deferrableGroup; break;
         default: ASTHelper::throwInvalidAST();
      }
      // Tests the whole group rather than the single bit, so a repeat fails just like a
      // contradiction. For READ ONLY, READ WRITE the first item sets ReadOnly; the second has
      // accessGroup as its group, finds ReadOnly in modes and throws. READ ONLY, DEFERRABLE
      // passes, since the two lie in different groups.
      if (modes & group)
         throw RuntimeException(makeSqlstate("42601"), LocalizedString(modulePath, "conflicting or redundant options"));
      modes |= mode;
   }
   // Zero means that no mode was given, as for a plain BEGIN; choosing defaults is not done here.
   return modes;
}

// The defaults serve the kinds that carry neither modes nor a name, such as COMMIT.
std::unique_ptr<Statement> make(Kind kind, uint32_t modes = 0, std::string name = {}) {
   return std::make_unique<TransactionControlStatement>(kind, modes, std::move(name));
}

// The options child is read differently by variant: as a mode list for BEGIN and START, and as the
// savepoint name for SAVEPOINT, RELEASE and ROLLBACK TO.
std::unique_ptr<Statement> compileTransaction(const Node& statement) {
   const Node* argument = statement.child(astql::Transaction::options);
   switch (statement.variant()) {
      case astql::Transaction::Begin:
      case astql::Transaction::Start: return make(Kind::Begin, readModes(argument));
      case astql::Transaction::Commit: return make(Kind::Commit);
      case astql::Transaction::Rollback: return make(Kind::Rollback);
      case astql::Transaction::Savepoint: {
         std::string name = ASTHelper::getText(argument);
         // Only creating a savepoint checks the feature; RELEASE and ROLLBACK TO compile without
         // it. The check comes after the name is read, so a failure to read the name surfaces
         // first.
         savepointFeature.ensureEnabled(LocalizedString());
         return make(Kind::Savepoint, 0, std::move(name));
      }
      case astql::Transaction::Release: return make(Kind::ReleaseSavepoint, 0, ASTHelper::getText(argument));
      case astql::Transaction::RollbackTo: return make(Kind::RollbackToSavepoint, 0, ASTHelper::getText(argument));
      case astql::Transaction::Prepare:
      case astql::Transaction::CommitPrepared:
      case astql::Transaction::RollbackPrepared: throwNotImplemented("two-phase commit not implemented yet");
      default: ASTHelper::throwInvalidAST();
   }
}

}

bool isTransactionControl(const Node& statement) {
   return statement.is(astql::Transaction::kind) || transactionSet(statement) || isResetIsolationLevel(statement);
}

// Looks at the node kind and variant only and reads no children. BEGIN, SAVEPOINT, RELEASE and the
// two-phase commit variants give false.
bool endsFailedBlock(const Node& statement) {
   if (!statement.is(astql::Transaction::kind)) return false;
   switch (statement.variant()) {
      case astql::Transaction::Commit:
      case astql::Transaction::Rollback:
      case astql::Transaction::RollbackTo: return true;
      default: return false;
   }
}

std::unique_ptr<Statement> compileTransactionControl(const Node& statement) {
   if (statement.is(astql::Transaction::kind)) return compileTransaction(statement);
   // Must come before the SET branch, because transactionSet returns null for a RESET and the next
   // check would reject it as an invalid tree.
   if (isResetIsolationLevel(statement)) return make(Kind::ResetTransactionIsolationLevel);
   const Node* set = transactionSet(statement);
   if (!set) ASTHelper::throwInvalidAST();
   const Node* modes = set->child(astql::Set::args);
   // transactionSet lets just three variants through, so the default case can only be SET
   // TRANSACTION SNAPSHOT.
   switch (set->variant()) {
      case astql::Set::Transaction: return make(Kind::SetTransaction, readModes(modes));
      case astql::Set::SessionCharacteristics: return make(Kind::SetSessionCharacteristics, readModes(modes));
      default: throwNotImplemented("SET TRANSACTION SNAPSHOT not implemented yet");
   }
}

}
