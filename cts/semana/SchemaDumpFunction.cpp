// norda_schema_json('alias'): the catalog of an attached database as one JSON document, answered at analysis.
// Only a superuser of the dumped database may ask, and only behind the introspection gate; the roles'
// password verifiers are masked.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/infra/CatalogDocument.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/Database.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/runtime/session/SessionFeatures.hpp"
#include "rts/transaction/Transaction.hpp"

namespace norda {

namespace {

constexpr uint32_t schemaJsonId = 66;

// The alias in double quotes, a double quote inside it escaped by a backslash.
std::string quotedAlias(const std::string& alias) {
   std::string quoted = "\"";
   for (char c : alias) {
      if (c == '"') quoted += '\\';
      quoted += c;
   }
   return quoted + '"';
}

}

bool SemanticAnalysis::Impl::analyzeSchemaDump(std::unique_ptr<algebra::Expression>& result, uint32_t id,
   std::vector<std::unique_ptr<algebra::Expression>>& arguments, const QualifiedName& name) {
   if (id != schemaJsonId) return false;
   introspectionFunctions.ensureEnabled(LocalizedString());
   if (!transaction->getSession().actsAsSuperuser())
      throwAtSourceRange(makeSqlstate("42501"), LocalizedString(semanticAnalysisModule, "schema dumping requires superuser privileges"),
         name.begin, name.end);
   checkArgumentCount(name, arguments.size(), 1);
   if (!isStringLiteral(*arguments[0]))
      throwAtSourceRange(makeSqlstate("42601"),
         LocalizedString(semanticAnalysisModule, "{0} requires a constant string as first parameter", name.toString()), name.begin, name.end);
   const std::string alias = static_cast<const algebra::Const&>(*arguments[0]).getValue().toString(nullptr);
   DatabaseAttachment* attachment = getSearchPath().lookupDatabase(alias);
   if (!attachment)
      throwAtSourceRange(makeSqlstate("3D000"),
         LocalizedString(semanticAnalysisModule, "There is no database with the alias {0} attached to this session.", quotedAlias(alias)),
         name.begin, name.end);
   auto& catalog = static_cast<Schema&>(attachment->database->getCatalog());
   if (catalog.getKind() != SchemaKind::Persisted)
      throwAtSourceRange(makeSqlstate("42601"),
         LocalizedString(semanticAnalysisModule, "{0} can only operate on persisted databases", name.toString()), name.begin, name.end);
   // The session's superuser flag comes from its main database; the dumped one has roles of its own.
   if (!transaction->getSession().isSuperuser(catalog))
      throwAtSourceRange(makeSqlstate("42501"), LocalizedString(semanticAnalysisModule, "schema dumping requires superuser privileges"),
         name.begin, name.end);
   // The constant lives on in cached plans, plan texts and logs: no password verifier goes into it.
   result = algebra::Const::create(
      SqlValue::fromString(CatalogDocument::write(catalog, CatalogDocument::Verifiers::Masked), false, Type(TypeTag::JSON, false)));
   return true;
}

}
