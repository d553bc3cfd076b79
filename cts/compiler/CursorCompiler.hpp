// Compilation of DECLARE CURSOR, FETCH, MOVE and CLOSE.
#pragma once

#include "cts/compiler/QueryInterfaceStatement.hpp"

#include <memory>

namespace norda {

struct CompilationOptions;
class Statement;
class TransactionBase;
namespace sqlparser {
struct Node;
}

// The cursor statement of the tree; null for every other statement. FETCH, MOVE and CLOSE
// name a cursor the session has declared: 34000 otherwise.
std::unique_ptr<Statement> compileCursorStatement(TransactionBase* transaction, const sqlparser::Node& statement,
   CompilationOptions& options);

// The query that delivers rows of a cursor holding rows of the description (a FETCH's, or a portal's
// after its Execute filled it), for the consumer of the options: it encodes them in the result formats
// its execution asks for, and moves the cursor by the direction and limit tags of its execution.
std::unique_ptr<Statement> compileCursorFetch(TransactionBase* transaction, const QueryInterfaceStatement::ResultDescription& description,
   CompilationOptions& options);

}
