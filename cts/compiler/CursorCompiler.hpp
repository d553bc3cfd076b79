// Compilation of DECLARE CURSOR, FETCH, MOVE and CLOSE.
#pragma once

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

}
