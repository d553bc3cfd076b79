// Compilation of PREPARE and DEALLOCATE.
#pragma once

#include <memory>

namespace norda {

struct CompilationOptions;
class Statement;
class TransactionBase;
namespace sqlparser {
struct Node;
}

// The statement that prepares the compiled query under its name; null for every other statement.
std::unique_ptr<Statement> compilePrepareStatement(TransactionBase* transaction, const sqlparser::Node& statement,
   CompilationOptions& options);
// The statement of a DEALLOCATE tree; null for every other statement.
std::unique_ptr<Statement> compileDeallocateStatement(const sqlparser::Node& statement);

}
