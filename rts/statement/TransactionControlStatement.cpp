// The execution and the kind codes of transaction-control statements.
#include "rts/statement/TransactionControlStatement.hpp"

#include "infra/parallel/Transaction.hpp"

namespace norda {

// Carries out a transaction-control statement by handing it to the transaction it runs in: commit,
// rollback and the three savepoint operations go straight to the matching method. The remaining
// kinds fall to the default branch and leave the transaction untouched. The result is 0 in every
// case, as no rows are involved, and getKindCode reports the kind for tags and logs.
uint64_t TransactionControlStatement::execute(TransactionBase& transaction, ExecutionInputInfo&) {
   switch (kind) {
      case Kind::Commit: transaction.commit(); break;
      case Kind::Rollback: transaction.rollback(); break;
      case Kind::Savepoint: transaction.createSavepoint(savepointName); break;
      case Kind::ReleaseSavepoint: transaction.releaseSavepoint(savepointName); break;
      case Kind::RollbackToSavepoint: transaction.rollbackToSavepoint(savepointName); break;
      default: break;
   }
   return 0;
}

StatementKind TransactionControlStatement::getKindCode() const {
   switch (kind) {
      case Kind::Begin: return StatementKind::Begin;
      case Kind::Commit: return StatementKind::Commit;
      case Kind::Rollback: return StatementKind::Rollback;
      case Kind::SetTransaction: return StatementKind::SetTransaction;
      case Kind::ResetTransactionIsolationLevel: return StatementKind::ResetTransactionIsolationLevel;
      case Kind::SetSessionCharacteristics: return StatementKind::SetSessionCharacteristics;
      case Kind::Savepoint: return StatementKind::Savepoint;
      case Kind::ReleaseSavepoint: return StatementKind::ReleaseSavepoint;
      case Kind::RollbackToSavepoint: return StatementKind::RollbackToSavepoint;
   }
   // Reached only when kind holds a number outside the enumerators, as the switch covers all nine.
   return StatementKind::Begin;
}

}
