// Calls of the catalog text functions clients' listings send. The engine keeps no definition text for
// indexes, constraints, rules, triggers, views and functions, so those calls are the NULL of text once their
// arguments are checked; pg_is_other_temp_schema is false, a session seeing no other session's temporary schema;
// pg_get_expr gives the stored expression text itself; current_database(),
// current_schema() and current_schemas(b) are constants of the session; pg_encoding_to_char reads PostgreSQL's
// encoding numbers.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/CaseBranches.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/KernelCatalog.hpp"
#include "rts/runtime/Session.hpp"

#include <iterator>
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
   {114, "pg_is_other_temp_schema", 1, {Takes::Oid}, {}},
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

// PostgreSQL's encoding names by number.
constexpr const char* encodingNames[] = {"SQL_ASCII", "EUC_JP", "EUC_CN", "EUC_KR", "EUC_TW", "EUC_JIS_2004", "UTF8", "MULE_INTERNAL",
   "LATIN1", "LATIN2", "LATIN3", "LATIN4", "LATIN5", "LATIN6", "LATIN7", "LATIN8", "LATIN9", "LATIN10", "WIN1256", "WIN1258", "WIN866",
   "WIN874", "KOI8R", "WIN1251", "WIN1252", "ISO_8859_5", "ISO_8859_6", "ISO_8859_7", "ISO_8859_8", "WIN1250", "WIN1253", "WIN1254",
   "WIN1255", "WIN1257", "KOI8U", "SJIS", "BIG5", "GBK", "UHC", "GB18030", "JOHAB", "SHIFT_JIS_2004"};

std::unique_ptr<algebra::Expression> makeDefault(Takes takes, int32_t value) {
   if (takes == Takes::Bool) return algebra::Const::createBool(value != 0);
   return algebra::Const::create(SqlValue::fromInteger(value, Type(TypeTag::Integer, false)));
}

}

void SemanticAnalysis::Impl::analyzeEncodingName(std::unique_ptr<algebra::Expression>& result,
   std::vector<std::unique_ptr<algebra::Expression>>& arguments, const QualifiedName& name) {
   checkArgumentCount(name, arguments.size(), 1);
   if (!coerceExpression(arguments[0], Type(TypeTag::Integer, true), true))
      throwAtSourceRange(makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "'pg_encoding_to_char' requires an integer argument"),
         name.begin, name.end);
   // CASE WHEN n IS NULL THEN NULL ELSE CASE n WHEN 0 THEN 'SQL_ASCII' ... ELSE '' END END: NULL for NULL, the
   // empty text for a number that names no encoding.
   std::vector<algebra::CaseExpression::SimpleCase::Case> names;
   for (size_t i = 0; i < std::size(encodingNames); ++i) {
      algebra::CaseExpression::SimpleCase::Case branch;
      branch.values.push_back(algebra::Const::create(SqlValue::fromInteger(static_cast<int64_t>(i), Type(TypeTag::Integer, false))));
      branch.result = algebra::Const::createString(encodingNames[i]);
      names.push_back(std::move(branch));
   }
   auto byNumber = std::make_unique<algebra::CaseExpression::SimpleCase>(arguments[0]->clone(), std::move(names),
      algebra::Const::createString(""), nullptr);
   std::vector<algebra::CaseExpression::SearchedCase::Case> nullFirst(1);
   nullFirst[0].condition = std::make_unique<algebra::UnaryExpression>(std::move(arguments[0]), functionnumbers::IsNull);
   nullFirst[0].result = algebra::Const::createNull(Type(TypeTag::Varchar, true));
   result = std::make_unique<algebra::CaseExpression::SearchedCase>(std::move(nullFirst), std::move(byNumber));
}

// The alias of the session's default database and the namespace new objects go into.
void SemanticAnalysis::Impl::makeCurrentDatabase(std::unique_ptr<algebra::Expression>& result) {
   const SchemaSearchPath& path = getSearchPath();
   if (path.getDefaultDatabase())
      result = algebra::Const::createString(std::string(path.getDefaultDatabase()->alias));
   else
      result = algebra::Const::createNull(Type(TypeTag::Varchar, true));
}

void SemanticAnalysis::Impl::makeCurrentSchema(std::unique_ptr<algebra::Expression>& result) {
   const QualifiedNamespaceId ns = getSearchPath().getCreationNamespace();
   if (ns.catalog && ns.id != noSchemaObjectId)
      result = algebra::Const::createString(std::string(static_cast<const Schema*>(ns.catalog)->getNamespaces()[ns.id].name));
   else
      result = algebra::Const::createNull(Type(TypeTag::Varchar, true));
}

namespace {

// An element of an array's text form: quoted where the bare text would read otherwise.
std::string arrayElementText(const std::string& text) {
   bool plain = !text.empty() && text != "NULL" && text.find_first_of(" ,{}\"\\\t\n") == std::string::npos;
   if (plain) return text;
   std::string quoted = "\"";
   for (char c : text) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
   }
   return quoted + "\"";
}

}

void SemanticAnalysis::Impl::makeCurrentSchemas(std::unique_ptr<algebra::Expression>& result, bool includeImplicit) {
   std::string text = "{";
   for (const QualifiedNamespaceId& ns : getSearchPath().getNamespaceOrder()) {
      if (!ns.catalog || ns.id == noSchemaObjectId) continue;
      const std::string& schema = static_cast<const Schema*>(ns.catalog)->getNamespaces()[ns.id].name;
      // The implicit schemas: the system catalog, and the session's temporary schema as PostgreSQL leaves it out.
      if (!includeImplicit && (schema == "pg_catalog" || schema == "pg_temp")) continue;
      if (text.size() > 1) text += ',';
      text += arrayElementText(schema);
   }
   text += '}';
   Type textArray(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::Varchar) + 1), false);
   result = algebra::Const::create(SqlValue::fromStringCopy(text, Type(TypeTag::Varchar, false)).castTo(textArray, ErrorHandling::Trap));
}

bool SemanticAnalysis::Impl::analyzeCatalogTextFunction(std::unique_ptr<algebra::Expression>& result, uint32_t id,
   std::vector<std::unique_ptr<algebra::Expression>>& arguments, const QualifiedName& name) {
   if (id == 31 || id == 33) {
      checkArgumentCount(name, arguments.size(), 0);
      if (id == 31)
         makeCurrentDatabase(result);
      else
         makeCurrentSchema(result);
      return true;
   }
   if (id == 100) {
      analyzeEncodingName(result, arguments, name);
      return true;
   }
   if (id == 34) {
      checkArgumentCount(name, arguments.size(), 1);
      const algebra::Expression& flag = *arguments[0];
      bool untypedNull = isNullConstant(flag) && isUntyped(flag);
      if (flag.getKind() != algebra::ExpressionKind::Const || (flag.getType().getTag() != TypeTag::Bool && !untypedNull))
         throwAtSourceRange(makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "argument to 'current_schema' must be a boolean constant"),
            name.begin, name.end);
      makeCurrentSchemas(result, static_cast<const algebra::Const&>(flag).getValue().isTrue());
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
   result = id == 114 ? algebra::Const::createBool(false) : algebra::Const::createNull(Type(TypeTag::Varchar, true));
   return true;
}

}
