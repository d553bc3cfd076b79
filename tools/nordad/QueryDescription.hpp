// What a client is told of the result columns of a statement that delivers rows.
#pragma once

#include "tools/nordad/Messages.hpp"

#include <vector>

namespace norda {
class QueryInterfaceStatement;
class Session;
class Statement;
}

namespace server {

// The statement a run of the statement executes: the statement itself, or for an EXECUTE the
// statement bound to its values or the prepared statement its chain of EXECUTEs ends in; null
// where that chain leads nowhere or the EXECUTE does not give that statement's parameter count.
const norda::Statement* executionTargetOf(const norda::Statement* statement, norda::Session& session);
// The statement that delivers the rows: the statement itself, or for an EXECUTE the prepared
// statement it leads to; null when that is not a QueryInterfaceStatement, or the EXECUTE leads
// nowhere or does not give that statement's parameter count.
const norda::QueryInterfaceStatement* describedQueryOf(const norda::Statement* statement, norda::Session& session);
// The statement whose rows and command tag a run of the statement gave: for an EXECUTE the
// prepared statement it ran (26000 "prepared statement '{0}' does not exist" when it ran none),
// else the statement itself.
const norda::Statement& executedStatementOf(const norda::Statement& statement);
// One field per result column: name, source table and column, the type as a PostgreSQL client
// sees it, format code 0.
std::vector<RowDescriptionField> rowDescriptionOf(const norda::QueryInterfaceStatement& statement);
// The number of result columns of a query statement, 0 for others; 54011 for 65,536 or more.
size_t checkResultColumnCount(const norda::Statement* statement);

}
