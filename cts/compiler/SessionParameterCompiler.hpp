// Compilation of SET, RESET and SHOW of configuration parameters into the statements that run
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
// SESSION AUTHORIZATION, RESET name, RESET ALL, RESET TIME ZONE, RESET SESSION AUTHORIZATION, SHOW
// name, SHOW TIME ZONE, SHOW SESSION AUTHORIZATION and SHOW ALL; null for every other statement. An
// interval zone is analysed in the transaction.
std::unique_ptr<Statement> compileSessionParameterStatement(TransactionBase* transaction, const sqlparser::Node& statement);

}
