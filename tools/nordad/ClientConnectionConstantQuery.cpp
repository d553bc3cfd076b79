// A simple query whose only statement is a SELECT of constants, answered on the network thread that
// read it: such a statement needs no generated code, so handing it to a scheduler worker would cost
// more than running it; and the compile-and-run on the network thread that it shares with short queries.
#include "tools/nordad/ClientConnection.hpp"

#include "cts/compiler/CompilationOptions.hpp"
#include "cts/compiler/Compiler.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "infra/osdep/Timestamp.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/session/GlobalInfrastructure.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/statement/Statement.hpp"
#include "tools/nordad/LibpqConsumer.hpp"

#include <functional>
#include <memory>
#include <new>

namespace server {

namespace {

namespace ast = norda::astql;

// Whether the node may stand in a SELECT list of literals combined by operators, casts and CASE: no
// table, function, subquery, parameter or INTO, so nothing of it can run long, wait for a latch or
// change data. Unknown kinds answer false, which sends the statement to a worker as before.
bool isConstantPart(const norda::sqlparser::Node& node) {
   switch (node.kind()) {
      case ast::Select::kind:
      case ast::ListEntry::kind:
      case ast::Target::kind:
      case ast::Literal::kind:
      case ast::BinaryExpression::kind:
      case ast::Cast::kind:
      case ast::Type::kind:
      case ast::CharType::kind:
      case ast::CaseExpression::kind:
      case ast::CaseWhen::kind: return true;
      case ast::UnaryExpression::kind:
         // EXISTS and UNIQUE hold a subquery.
         return node.variant() != ast::UnaryExpression::Exists && node.variant() != ast::UnaryExpression::Unique;
      default: return false;
   }
}

bool isConstantShape(const norda::sqlparser::Node* tree) {
   return !norda::ASTHelper::anyNode(tree, [](const norda::sqlparser::Node& node) { return !isConstantPart(node); });
}

}

std::shared_ptr<Query> ClientConnection::parseShortText(std::string_view text) {
   // Longer texts are hardly constants, and are parsed by the worker that compiles them.
   constexpr size_t longestParsed = 256;
   if (text.size() > longestParsed) return nullptr;
   auto record = std::make_shared<Query>(std::string(text));
   record->start = norda::Timestamp::now();
   record->parseResult.emplace();
   record->parseStart = record->start;
   try {
      norda::Compiler::parse(*record->queryText, *record->parseResult);
   } catch (const norda::RuntimeException&) {
      return nullptr;
   }
   record->parseEnd = norda::Timestamp::now();
   return record;
}

bool ClientConnection::preparesConstant(const QueryBase& record) {
   const norda::sqlparser::Node* tree = record.getParsedStatement();
   return tree && tree->is(ast::Select::kind) && isConstantShape(tree);
}

bool ClientConnection::answerConstantQuery(SerialLock& lock, Query& record) {
   const norda::sqlparser::Node* tree = record.getParsedStatement();
   if (queryQueue.size() != 1 || !tree || !tree->is(ast::Select::kind) || !isConstantShape(tree)) return false;
   return answerOnNetworkThread(lock, record, [](const Query& compiled) { return LibpqConsumer::isConstantResult(*compiled.statement); });
}

bool ClientConnection::answerOnNetworkThread(SerialLock& lock, Query& record, const std::function<bool(const Query&)>& runsHere) {
   record.scheduled = norda::Timestamp::now();
   try {
      logQueryRunning();
      startStatement();
      norda::CompilationOptions options(session.getGlobalInfrastructure().getPlanCache(), compilationFlags());
      options.consumer = std::make_unique<LibpqConsumer>();
      compileQuery(lock, record, options);
      // Code that is not to run here runs on a worker, which takes the compiled record as it is.
      if (!record.statement || !runsHere(record)) return false;
      if (!checkTransactionState(lock, record)) {
         // A small answer leaves with ReadyForQuery in startMainLoop's write.
         getWriteBuffer().holdUntilFlush(lock);
         sendRowDescription(lock, record);
         executeQuery(lock, record);
      }
   } catch (const norda::RuntimeException& error) {
      finishStatementWithError(lock, record, error);
   } catch (const std::bad_alloc&) {
      finishStatementWithError(lock, record, norda::RuntimeException::makeUnableToAllocateMemoryException());
   }
   startMainLoop(lock);
   return true;
}

}
