// CALL of the built-in procedures: flush, and, while enable_manual_session_db_persisting is on,
// save_session_db and load_session_db; their constant arguments checked and converted.
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/DdlSettings.hpp"

#include "cts/algebra/SqlValue.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/statement/FlushStatement.hpp"
#include "rts/statement/SessionDbStatements.hpp"

#include <string>
#include <vector>

namespace norda {

// Read at each CALL, so changing it affects the next one compiled; a procedure it holds back is
// reported exactly like a misspelled name.
Setting<bool> enableManualSessionDbPersisting(0, "enable_manual_session_db_persisting",
   "Enables saving and loading session databases with procedures.", false);

namespace {

constexpr const char* modulePath = "cts/compiler/Compiler";

// The argument count does more than validate: compileProcedureCall picks the statement class by
// it. A second procedure with one argument would pass the checks and become a
// SaveSessionDbStatement unless that dispatch changes too.
struct Procedure {
   const char* name;
   const char* syntax;
   size_t argumentCount;
   bool needsSessionDbPersisting;
};

constexpr Procedure procedures[] = {
   {"save_session_db", "SAVE_SESSION_DB(<save path>)", 1, true},
   {"load_session_db", "LOAD_SESSION_DB(<load path>, <boolean: copy>)", 2, true},
   {"flush", "FLUSH()", 0, false},
};

// The match is exact, case included. The result points into the constant table, so it stays valid
// and nobody frees it.
const Procedure* findProcedure(const std::string& name) {
   for (const Procedure& procedure : procedures)
      if (name == procedure.name) return &procedure;
   return nullptr;
}

// The characters of the value as text; a NULL has none.
std::string textOf(const SqlValue& value) {
   // Must precede the cast, whose target type does not admit NULL; a NULL path thus reaches its
   // statement as an empty string.
   if (value.isNull()) return {};
   return value.castTo(Type(TypeTag::Clob, false), ErrorHandling::Trap).getPayload();
}

}

// Arguments are evaluated before the name is looked up, so a non-constant argument to an unknown
// procedure raises 42601, not 42704.
std::unique_ptr<Statement> Compiler::compileProcedureCall(const sqlparser::Node& call) {
   std::string name = ASTHelper::getText(call.child(astql::Call::name));
   std::vector<SqlValue> arguments;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, call.child(astql::Call::args)); iterator.entry; ASTHelper::listNext(iterator)) {
      SqlValue value;
      if (!getAnalysis().evaluateProcedureArgument(*ASTHelper::listValue(iterator), value))
         throw RuntimeException(makeSqlstate("42601"),
            LocalizedString(modulePath, "non-constant argument to procedure '{0}'", name));
      arguments.push_back(std::move(value));
   }
   const Procedure* procedure = findProcedure(name);
   if (!procedure || (procedure->needsSessionDbPersisting && !enableManualSessionDbPersisting.get()))
      throw RuntimeException(makeSqlstate("42704"), LocalizedString(modulePath, "unknown procedure name '{0}'", name));
   // The unchecked indexing below relies on this: LOAD_SESSION_DB with one argument stops here
   // with "expects 2 argument(s) but got 1".
   if (arguments.size() != procedure->argumentCount)
      throw RuntimeException(makeSqlstate("42601"),
         LocalizedString(modulePath, "procedure '{0}' expects {1} argument(s) but got {2}. Expected syntax: {3}", name,
            std::to_string(procedure->argumentCount), std::to_string(arguments.size()), std::string(procedure->syntax)));
   // From here the count alone decides: 0 is flush, 1 save, 2 load.
   if (arguments.empty()) return std::make_unique<FlushStatement>();
   std::string path = textOf(arguments[0]);
   if (arguments.size() == 1) return std::make_unique<SaveSessionDbStatement>(std::move(path));
   // The target type is nullable just when the value is NULL, so a NULL flag can be cast as well.
   bool copy = arguments[1].castTo(Type(TypeTag::Bool, arguments[1].isNull()), ErrorHandling::Trap).isTrue();
   return std::make_unique<LoadSessionDbStatement>(std::move(path), copy);
}

}
