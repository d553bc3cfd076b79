// Compilation of the transaction-control statements into TransactionControlStatement objects.
#pragma once

#include <memory>

namespace norda {

class Statement;
namespace sqlparser {
struct StatementNode;
}

// BEGIN [WORK | TRANSACTION] [modes], START TRANSACTION [modes], COMMIT | END [WORK |
// TRANSACTION], ROLLBACK | ABORT [WORK | TRANSACTION], ROLLBACK [WORK | TRANSACTION] TO
// [SAVEPOINT] name, SAVEPOINT name, RELEASE [SAVEPOINT] name, SET TRANSACTION modes, SET
// SESSION CHARACTERISTICS AS TRANSACTION modes, RESET TRANSACTION ISOLATION LEVEL. Modes are
// ISOLATION LEVEL {SERIALIZABLE | REPEATABLE READ | READ COMMITTED | READ UNCOMMITTED}, READ
// WRITE, READ ONLY, [NOT] DEFERRABLE, optionally separated by commas, each group at most once.
// Two-phase commit and SET TRANSACTION SNAPSHOT are refused with 0A000; SAVEPOINT needs the
// experimental feature savepoint; anything else is a 42601 syntax error.
std::unique_ptr<Statement> compileTransactionControl(const sqlparser::StatementNode& statement);

}
