// Turning an UNLOAD DATABASE parse tree into the description the connection unloads by.
#include "cts/compiler/Compiler.hpp"

#include "cts/compiler/UnloadDatabaseDescription.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <optional>
#include <string>

namespace norda {

namespace {
// Checks an UNLOAD DATABASE tree and reduces it to a database id and the choice whether to wait
// for other holders. Refusals come first, so a description is returned only for a request that
// passed them.
constexpr const char* modulePath = "cts/compiler/Compiler";
}

UnloadDatabaseDescription Compiler::describeUnloadDatabase(const sqlparser::Node& statement,
   const std::optional<std::string>& workspace) {
   if (!statement.is(astql::UnloadDatabase::kind)) ASTHelper::throwInvalidAST();
   if (statement.child(astql::UnloadDatabase::defragment))
      ASTHelper::throwFeatureNotSupported(
         LocalizedString(modulePath, "UNLOAD DATABASE WITH DEFRAGMENTATION not implemented yet"));
   std::string name = ASTHelper::getText(statement.child(astql::UnloadDatabase::name));
   const sqlparser::Node* locality = statement.child(astql::UnloadDatabase::locality);
   // Without a locality clause the database counts as not local.
   bool local = locality && locality->variant() == astql::DbLocality::Local;
   // Must precede building the id, which takes its workspace from this value and moves the name
   // used in the message.
   if (local && !workspace)
      throw RuntimeException(makeSqlstate("42P12"), LocalizedString(modulePath,
         "Local database '{0}' requires a workspace. The current session has no associated workspace.", name));
   // The session's workspace goes into the id only for a local database; otherwise it is left out
   // even when the session has one.
   return UnloadDatabaseDescription{DatabaseId(std::move(name), local ? workspace : std::nullopt), false,
      statement.variant() == astql::UnloadDatabase::Gracefully};
}

}
