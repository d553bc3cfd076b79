// Compiling the parse tree of EXECUTE.
#include "cts/compiler/ExecuteCompiler.hpp"

#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "rts/statement/ExecuteStatement.hpp"

namespace norda {

std::unique_ptr<Statement> compileExecuteStatement(const sqlparser::Node& statement) {
   if (!statement.is(astql::Execute::kind)) return nullptr;
   size_t count = 0;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, statement.child(astql::Execute::args)); iterator.entry; ASTHelper::listNext(iterator))
      ++count;
   return std::make_unique<ExecuteStatement>(ASTHelper::getText(statement.child(astql::Execute::name)), count);
}

}
