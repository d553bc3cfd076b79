// Compilation of EXECUTE name [(values)] into the statement that runs the session's prepared statement.
#pragma once

#include <memory>

namespace norda {

class Statement;
class TransactionBase;
struct CompilationOptions;
namespace sqlparser {
struct Node;
}

// The statement of an EXECUTE tree; null for every other statement. A prepared statement that
// takes parameters is compiled again now with the values, each converted to its parameter's type:
// 26000 for an unknown name, 42601 for a value that is not constant or a wrong number of values.
std::unique_ptr<Statement> compileExecuteStatement(TransactionBase* transaction, const sqlparser::Node& statement,
   CompilationOptions& options);

}
