// Where a name lives, answered at analysis from the session's search path: the alias of the database
// holding a schema or a table, the schema holding a table, and whether an alias is attached (clients
// ask these before they address a table by its full name); and whether a constant identifier's table or
// function is found by its name, which the statement latches here as generated code cannot.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/infra/CatalogFunctions.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

namespace norda {

namespace {

constexpr uint32_t databaseOfSchemaId = 63;
constexpr uint32_t databaseOfTableId = 64;
constexpr uint32_t hasDatabaseAttachedId = 65;
constexpr uint32_t schemaOfTableId = 67;
constexpr uint32_t functionIsVisibleId = 101;
constexpr uint32_t tableIsVisibleId = 121;

const char* refusalOf(uint32_t id) {
   switch (id) {
      case databaseOfSchemaId: return "{0} requires a constant schema name as input";
      case databaseOfTableId:
      case schemaOfTableId: return "{0} requires a constant table name as input";
      case hasDatabaseAttachedId: return "{0} requires a constant database alias as input";
      default: return nullptr;
   }
}

}

bool SemanticAnalysis::Impl::analyzeCatalogLocationFunction(std::unique_ptr<algebra::Expression>& result, uint32_t id,
   std::vector<std::unique_ptr<algebra::Expression>>& arguments, const QualifiedName& name) {
   const char* refusal = refusalOf(id);
   if (!refusal) return false;
   checkArgumentCount(name, arguments.size(), 1);
   if (!isStringLiteral(*arguments[0]))
      throwAtSourceRange(makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, refusal, name.toString()), name.begin, name.end);
   const std::string text = static_cast<const algebra::Const&>(*arguments[0]).getValue().toString(nullptr);
   const SchemaSearchPath& path = getSearchPath();
   if (id == hasDatabaseAttachedId) {
      result = algebra::Const::createBool(path.lookupDatabase(text) != nullptr);
      return true;
   }
   QualifiedNamespaceId ns = noQualifiedNamespace;
   if (id == databaseOfSchemaId) {
      ns = path.resolveUnqualifiedNamespace(text);
   } else {
      const SchemaLookupResult found = path.lookupAlongPath(text, NameClass::Relation);
      if (found.found()) ns = found.ns;
   }
   if (!ns.catalog || ns.id == noSchemaObjectId) {
      result = algebra::Const::createNull(Type(TypeTag::Varchar, true));
      return true;
   }
   if (id == schemaOfTableId) {
      result = algebra::Const::createString(std::string(static_cast<const Schema*>(ns.catalog)->getNamespaces()[ns.id].name));
      return true;
   }
   // The built-in system catalog belongs to no attachment: its schemas answer the empty alias.
   const DatabaseAttachment* attachment = transaction->getSession().findAttachment(*ns.catalog);
   result = algebra::Const::createString(attachment ? std::string(attachment->alias) : std::string());
   return true;
}

bool SemanticAnalysis::Impl::analyzeConstantVisibility(std::unique_ptr<algebra::Expression>& result, uint32_t id,
   std::vector<std::unique_ptr<algebra::Expression>>& arguments) {
   if (id != functionIsVisibleId && id != tableIsVisibleId) return false;
   auto* runTimeTransaction = dynamic_cast<Transaction*>(transaction);
   // Other forms are the run-time call's, with its own count and type checks.
   if (!runTimeTransaction || arguments.size() != 1 || !arguments[0]->isConstant() || !coerceExpression(arguments[0], Type(TypeTag::Oid, true), true))
      return false;
   const SqlValue value = arguments[0]->evaluate();
   if (value.isNull()) {
      result = algebra::Const::createNull(Type(TypeTag::Bool, true));
      return true;
   }
   const auto oid = static_cast<uint32_t>(value.getIntegerValue(value.getType()));
   result = algebra::Const::createBool(id == tableIsVisibleId ? CatalogFunctions::tableIsVisibleIn(*runTimeTransaction, oid, true)
                                                               : CatalogFunctions::functionIsVisibleIn(*runTimeTransaction, oid, true));
   return true;
}

}
