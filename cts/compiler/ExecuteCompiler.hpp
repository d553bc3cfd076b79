// Compilation of EXECUTE name [(values)] into the statement that runs the session's prepared statement.
#pragma once

#include <memory>

namespace norda {

class Statement;
namespace sqlparser {
struct Node;
}

// The statement of an EXECUTE tree; null for every other statement. The values only count:
// no statement this server prepares takes parameters.
std::unique_ptr<Statement> compileExecuteStatement(const sqlparser::Node& statement);

}
