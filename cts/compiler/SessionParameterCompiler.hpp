// Compilation of SET and RESET of configuration parameters into the statements that run
// them on the session or on the server's settings.
#pragma once

#include <memory>

namespace norda {

class Statement;
class TransactionBase;
namespace sqlparser {
struct Node;
}

// The statement of SET name = values (DEFAULT resets), SET TIME ZONE, SET NAMES, SET ROLE, SET
// SESSION AUTHORIZATION, RESET name, RESET ALL, RESET TIME ZONE and RESET SESSION AUTHORIZATION; null for every other
// statement (SHOW is analysed as a query). An interval zone is analysed in the transaction.
std::unique_ptr<Statement> compileSessionParameterStatement(TransactionBase* transaction, const sqlparser::Node& statement);

}
