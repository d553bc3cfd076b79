// Compilation of the transaction-control statements into TransactionControlStatement objects.
#pragma once

#include <memory>

namespace norda {

class Statement;
namespace sqlparser {
struct Node;
}

// BEGIN, START TRANSACTION, COMMIT, END, ROLLBACK, ABORT, ROLLBACK TO, SAVEPOINT, RELEASE, the
// two-phase commit statements, SET [SESSION | LOCAL] TRANSACTION, SET SESSION CHARACTERISTICS AS
// TRANSACTION and RESET TRANSACTION ISOLATION LEVEL.
bool isTransactionControl(const sqlparser::Node& statement);

// COMMIT, END, ROLLBACK, ABORT and ROLLBACK TO: the statements a failed transaction block takes, told from
// the tree alone, as nothing else may be looked at there.
bool endsFailedBlock(const sqlparser::Node& statement);

// Compiles the parse tree of a statement for which isTransactionControl holds. Each group of modes
// (isolation level, access, deferrability) may be given once (42601 "conflicting or redundant
// options"); two-phase commit and SET TRANSACTION SNAPSHOT are refused with 0A000; SAVEPOINT needs
// the experimental feature savepoint.
std::unique_ptr<Statement> compileTransactionControl(const sqlparser::Node& statement);

}
