// Calls of the catalog text functions clients' listings send. The engine keeps no definition text for
// indexes, constraints, rules, triggers, views and functions, so those calls are the NULL of text once their
// arguments are checked; pg_get_expr gives the stored expression text itself; current_database() and
// current_schema() are constants of the session.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/Session.hpp"

#include <vector>

namespace norda {

namespace {

enum class Takes : uint8_t { Oid, Integer, Bool, Text, OidOrText };

struct CatalogTextRow {
   uint8_t id;
   const char* name;
   // The least count; shorter calls take the defaults of the parameters after it.
   uint8_t least;
   std::vector<Takes> parameters;
   // The defaults, for the parameters from least on: an integer or a boolean.
   std::vector<int32_t> defaults;
};

const CatalogTextRow catalogTextRows[] = {
   {102, "pg_get_constraintdef", 1, {Takes::Oid, Takes::Bool}, {1}},
   {103, "pg_get_expr", 2, {Takes::Text, Takes::Oid, Takes::Bool}, {0}},
   {104, "pg_get_function_arguments", 1, {Takes::Oid}, {}},
   {105, "pg_get_functiondef", 1, {Takes::Oid}, {}},
   {106, "pg_get_function_identity_arguments", 1, {Takes::Oid}, {}},
   {107, "pg_get_function_result", 1, {Takes::Oid}, {}},
   {108, "pg_get_indexdef", 1, {Takes::Oid, Takes::Integer, Takes::Bool}, {0, 1}},
   {109, "pg_get_ruledef", 1, {Takes::Oid, Takes::Bool}, {1}},
   {110, "pg_get_triggerdef", 1, {Takes::Oid, Takes::Bool}, {1}},
   {112, "pg_get_viewdef", 1, {Takes::OidOrText, Takes::Bool}, {1}},
};

Type typeOf(Takes takes) {
   switch (takes) {
      case Takes::Oid:
      case Takes::OidOrText: return Type(TypeTag::Oid, true);
      case Takes::Integer: return Type(TypeTag::Integer, true);
      case Takes::Bool: return Type(TypeTag::Bool, true);
      case Takes::Text: return Type(TypeTag::Varchar, true);
   }
   return Type(TypeTag::Unknown, true);
}

std::unique_ptr<algebra::Expression> makeDefault(Takes takes, int32_t value) {
   if (takes == Takes::Bool) return algebra::Const::createBool(value != 0);
   return algebra::Const::create(SqlValue::fromInteger(value, Type(TypeTag::Integer, false)));
}

}

bool SemanticAnalysis::Impl::analyzeCatalogTextFunction(std::unique_ptr<algebra::Expression>& result, uint32_t id,
   std::vector<std::unique_ptr<algebra::Expression>>& arguments, const QualifiedName& name) {
   // current_database() and current_schema(): the alias of the session's default database and the namespace new
   // objects go into, as text constants; NULL without one.
   if (id == 31 || id == 33) {
      checkArgumentCount(name, arguments.size(), 0);
      const SchemaSearchPath& path = getSearchPath();
      const QualifiedNamespaceId ns = path.getCreationNamespace();
      if (id == 31 && path.getDefaultDatabase())
         result = algebra::Const::createString(std::string(path.getDefaultDatabase()->alias));
      else if (id == 33 && ns.catalog && ns.id != noSchemaObjectId)
         result = algebra::Const::createString(std::string(static_cast<const Schema*>(ns.catalog)->getNamespaces()[ns.id].name));
      else
         result = algebra::Const::createNull(Type(TypeTag::Varchar, true));
      return true;
   }
   // format_type's modifier may be an untyped NULL: it stands for no modifier, an integer.
   if (id == 48 && arguments.size() == 2 && isNullConstant(*arguments[1]) && isUntyped(*arguments[1])) {
      arguments[1] = algebra::Const::createNull(Type(TypeTag::Integer, true));
      return false;
   }
   const CatalogTextRow* row = nullptr;
   for (const CatalogTextRow& candidate : catalogTextRows)
      if (candidate.id == id) row = &candidate;
   if (!row) return false;
   if (arguments.size() < row->least || arguments.size() > row->parameters.size())
      checkArgumentCount(name, arguments.size(), arguments.size() < row->least ? row->least : row->parameters.size());
   for (size_t i = arguments.size(); i < row->parameters.size(); ++i) arguments.push_back(makeDefault(row->parameters[i], row->defaults[i - row->least]));
   bool anyNullConstant = false;
   for (size_t i = 0; i < arguments.size(); ++i) {
      anyNullConstant = anyNullConstant || isNullConstant(*arguments[i]);
      const Takes takes = row->parameters[i];
      if (coerceExpression(arguments[i], typeOf(takes), true)) continue;
      if (takes == Takes::OidOrText && coerceExpression(arguments[i], typeOf(Takes::Text), true)) continue;
      throwAtSourceRange(makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "unsupported data types in '{0}'", std::string(row->name)),
         name.begin, name.end);
   }
   if (id == 103 && !anyNullConstant) {
      result = std::move(arguments[0]);
      return true;
   }
   result = algebra::Const::createNull(Type(TypeTag::Varchar, true));
   return true;
}

}
