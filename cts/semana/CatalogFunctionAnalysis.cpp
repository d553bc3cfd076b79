// Calls of the catalog functions clients' listings send. The engine keeps no definition text for indexes,
// constraints, rules, triggers, views and functions, so those calls are the NULL of text once their arguments are
// checked; it keeps no sizes on disk either, so the size functions are the NULL of bigint, and it has no operators,
// operator classes and families, conversions, text-search objects or extended statistics, so their visibility is
// the NULL of boolean PostgreSQL answers for an identifier of no object. pg_is_other_temp_schema is false, a session
// seeing no other session's temporary schema; pg_get_expr gives the stored expression text itself; current_database(),
// current_schema() and current_schemas(b) are constants of the session; pg_encoding_to_char and pg_char_to_encoding
// translate PostgreSQL's encoding numbers; pg_size_pretty prints a size as PostgreSQL does; pg_collation_is_visible
// is true for the collations pg_collation lists.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/conditional/CaseBranches.hpp"
#include "cts/algebra/Cast.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/infra/CollationOidRegistry.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "rts/runtime/session/Session.hpp"

#include <cctype>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

namespace norda {

namespace {

enum class Takes : uint8_t { Oid, Integer, Bool, Text, OidOrText };

// The constant a call is once its arguments are checked.
enum class Answer : uint8_t { NullText, NullBigInt, NullBool, False };

struct CatalogTextRow {
   uint8_t id;
   // The least count; shorter calls take the defaults of the parameters after it, as far as there are defaults.
   uint8_t least;
   std::vector<Takes> parameters;
   // The defaults, for the parameters from least on: an integer or a boolean.
   std::vector<int32_t> defaults;
   Answer answer = Answer::NullText;
};

const CatalogTextRow catalogTextRows[] = {
   // pg_get_constraintdef, pg_get_expr, pg_get_function_arguments, pg_get_functiondef,
   // pg_get_function_identity_arguments, pg_get_function_result, pg_get_indexdef (its arguments only), pg_get_ruledef,
   // pg_get_triggerdef, pg_get_viewdef.
   {102, 1, {Takes::Oid, Takes::Bool}, {1}},
   {103, 2, {Takes::Text, Takes::Oid, Takes::Bool}, {0}},
   {104, 1, {Takes::Oid}, {}},
   {105, 1, {Takes::Oid}, {}},
   {106, 1, {Takes::Oid}, {}},
   {107, 1, {Takes::Oid}, {}},
   {108, 1, {Takes::Oid, Takes::Integer, Takes::Bool}, {0, 1}},
   {109, 1, {Takes::Oid, Takes::Bool}, {1}},
   {110, 1, {Takes::Oid, Takes::Bool}, {1}},
   {112, 1, {Takes::OidOrText, Takes::Bool}, {1}},
   // pg_is_other_temp_schema.
   {114, 1, {Takes::Oid}, {}, Answer::False},
   // pg_table_size, pg_total_relation_size and pg_indexes_size; pg_relation_size with its fork; pg_database_size and
   // pg_tablespace_size by name or identifier.
   {230, 1, {Takes::Oid}, {}, Answer::NullBigInt},
   {231, 1, {Takes::Oid, Takes::Text}, {}, Answer::NullBigInt},
   {232, 1, {Takes::OidOrText}, {}, Answer::NullBigInt},
   // pg_operator_is_visible, pg_opclass_is_visible, pg_opfamily_is_visible, pg_conversion_is_visible,
   // pg_ts_config_is_visible, pg_ts_dict_is_visible, pg_ts_parser_is_visible, pg_ts_template_is_visible and
   // pg_statistics_obj_is_visible.
   {233, 1, {Takes::Oid}, {}, Answer::NullBool},
};

std::unique_ptr<algebra::Expression> makeAnswer(Answer answer) {
   switch (answer) {
      case Answer::NullText: break;
      case Answer::NullBigInt: return algebra::Const::createNull(Type(TypeTag::BigInt, true));
      case Answer::NullBool: return algebra::Const::createNull(Type(TypeTag::Bool, true));
      case Answer::False: return algebra::Const::createBool(false);
   }
   return algebra::Const::createNull(Type(TypeTag::Varchar, true));
}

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

std::unique_ptr<algebra::Expression> makeInteger(int64_t value) {
   return algebra::Const::create(SqlValue::fromInteger(value, Type(TypeTag::Integer, false)));
}

std::unique_ptr<algebra::Expression> makeDefault(Takes takes, int32_t value) {
   if (takes == Takes::Bool) return algebra::Const::createBool(value != 0);
   return makeInteger(value);
}

// PostgreSQL's other names of its encodings, as it compares names: in lower case, without the characters other
// than letters and digits. The encodings' own names are compared the same way.
const std::pair<const char*, int32_t> encodingAliases[] = {{"abc", 19}, {"alt", 20}, {"iso88591", 8}, {"iso88592", 9}, {"iso88593", 10},
   {"iso88594", 11}, {"iso88599", 12}, {"iso885910", 13}, {"iso885913", 14}, {"iso885914", 15}, {"iso885915", 16}, {"iso885916", 17},
   {"koi8", 22}, {"mskanji", 35}, {"shiftjis", 35}, {"tcvn", 19}, {"tcvn5712", 19}, {"unicode", 6}, {"vscii", 19}, {"win", 23},
   {"win932", 35}, {"win936", 37}, {"win949", 38}, {"win950", 36}, {"windows1250", 29}, {"windows1251", 23}, {"windows1252", 24},
   {"windows1253", 30}, {"windows1254", 31}, {"windows1255", 32}, {"windows1256", 18}, {"windows1257", 33}, {"windows1258", 19},
   {"windows866", 20}, {"windows874", 21}, {"windows932", 35}, {"windows936", 37}, {"windows949", 38}, {"windows950", 36}};

std::string comparedEncodingName(std::string_view name) {
   std::string compared;
   for (char c : name)
      if (std::isalnum(static_cast<unsigned char>(c))) compared += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
   return compared;
}

std::unique_ptr<algebra::Expression> makeBigInt(int64_t value) {
   return algebra::Const::create(SqlValue::fromInteger(value, Type(TypeTag::BigInt, false)));
}

// CASE WHEN value IS NULL THEN NULL ELSE otherwise END, of otherwise's type made nullable.
std::unique_ptr<algebra::Expression> nullForNull(std::unique_ptr<algebra::Expression> value, std::unique_ptr<algebra::Expression> otherwise) {
   std::vector<algebra::CaseExpression::SearchedCase::Case> nullFirst(1);
   nullFirst[0].condition = std::make_unique<algebra::UnaryExpression>(std::move(value), functionnumbers::IsNull);
   nullFirst[0].result = algebra::Const::createNull(otherwise->getType().withNullable(true));
   return std::make_unique<algebra::CaseExpression::SearchedCase>(std::move(nullFirst), std::move(otherwise));
}

uint32_t operationId(const char* operation) { return algebra::FunctionDescriptor::find(operation)->id; }

}

void SemanticAnalysis::Impl::analyzeEncodingName(std::unique_ptr<algebra::Expression>& result,
   std::vector<std::unique_ptr<algebra::Expression>>& arguments, const QualifiedName& name) {
   checkArgumentCount(name, arguments.size(), 1);
   if (!coerceExpression(arguments[0], Type(TypeTag::Integer, true), true))
      throwAtSourceRange(makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "'pg_encoding_to_char' requires an integer argument"),
         name.begin, name.end);
   // CASE n WHEN 0 THEN 'SQL_ASCII' ... ELSE '' END, NULL for NULL: the empty text for a number that names no
   // encoding.
   std::vector<algebra::CaseExpression::SimpleCase::Case> names;
   for (size_t i = 0; i < std::size(encodingNames); ++i) {
      algebra::CaseExpression::SimpleCase::Case branch;
      branch.values.push_back(makeInteger(static_cast<int64_t>(i)));
      branch.result = algebra::Const::createString(encodingNames[i]);
      names.push_back(std::move(branch));
   }
   auto byNumber = std::make_unique<algebra::CaseExpression::SimpleCase>(arguments[0]->clone(), std::move(names),
      algebra::Const::createString(""), nullptr);
   result = nullForNull(std::move(arguments[0]), std::move(byNumber));
}

void SemanticAnalysis::Impl::analyzeEncodingNumber(std::unique_ptr<algebra::Expression>& result,
   std::vector<std::unique_ptr<algebra::Expression>>& arguments, const QualifiedName& name) {
   checkArgumentCount(name, arguments.size(), 1);
   const char* mismatch = "'pg_char_to_encoding' requires a text argument";
   if (!coerceExpression(arguments[0], Type(TypeTag::Varchar, true), true))
      throwAtSourceRange(makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, mismatch), name.begin, name.end);
   CollateInfo collation;
   std::unique_ptr<algebra::Expression> lowered;
   makeUnaryFunction(lowered, arguments[0]->clone(), operationId("tolower"), mismatch, collation);
   // regexp_replace(lower(name), '[^a-z0-9]', '', 'g') in the argument order of the built-in operation.
   std::vector<std::unique_ptr<algebra::Expression>> cleaning;
   cleaning.push_back(std::move(lowered));
   cleaning.push_back(algebra::Const::createString("[^a-z0-9]"));
   cleaning.push_back(algebra::Const::createString(""));
   cleaning.push_back(makeInteger(1));
   cleaning.push_back(makeInteger(1));
   cleaning.push_back(algebra::Const::createString("g"));
   cleaning.push_back(makeInteger(0));
   std::unique_ptr<algebra::Expression> cleaned =
      makeNaryFunction(std::move(cleaning), std::vector<CollateInfo>(7), operationId("regexpreplace"), mismatch, collation);
   std::vector<algebra::CaseExpression::SimpleCase::Case> numbers;
   auto addName = [&](std::string compared, int64_t number) {
      algebra::CaseExpression::SimpleCase::Case branch;
      branch.values.push_back(algebra::Const::createString(std::move(compared)));
      branch.result = makeInteger(number);
      numbers.push_back(std::move(branch));
   };
   for (size_t i = 0; i < std::size(encodingNames); ++i) addName(comparedEncodingName(encodingNames[i]), static_cast<int64_t>(i));
   for (const auto& [alias, number] : encodingAliases) addName(alias, number);
   // -1 for a name that names no encoding.
   auto byName = std::make_unique<algebra::CaseExpression::SimpleCase>(std::move(cleaned), std::move(numbers), makeInteger(-1), nullptr);
   result = nullForNull(std::move(arguments[0]), std::move(byName));
}

void SemanticAnalysis::Impl::analyzeSizeText(std::unique_ptr<algebra::Expression>& result,
   std::vector<std::unique_ptr<algebra::Expression>>& arguments, const QualifiedName& name) {
   checkArgumentCount(name, arguments.size(), 1);
   const char* mismatch = "'pg_size_pretty' requires a bigint argument";
   if (!coerceExpression(arguments[0], Type(TypeTag::BigInt, true), true))
      throwAtSourceRange(makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, mismatch), name.begin, name.end);
   CollateInfo collation;
   auto binary = [&](std::unique_ptr<algebra::Expression> left, std::unique_ptr<algebra::Expression> right, const char* operation) {
      std::unique_ptr<algebra::Expression> made;
      makeBinaryFunction(made, std::move(left), CollateInfo(), std::move(right), CollateInfo(), operationId(operation), mismatch, collation);
      return made;
   };
   auto less = [](std::unique_ptr<algebra::Expression> left, int64_t right) {
      return std::make_unique<algebra::Comparison>(std::move(left), makeBigInt(right), algebra::Comparison::Mode::Less, nullptr);
   };
   // The size in units of 2^bits bytes, truncated toward zero.
   auto inUnits = [&](int bits) { return binary(arguments[0]->clone(), makeBigInt(int64_t(1) << bits), "div"); };
   auto belowLimit = [&](std::unique_ptr<algebra::Expression> value, int64_t limit) {
      std::unique_ptr<algebra::Expression> magnitude;
      makeUnaryFunction(magnitude, std::move(value), operationId("abs"), mismatch, collation);
      return less(std::move(magnitude), limit);
   };
   // Half units rounded to whole ones, halves away from zero.
   auto halved = [&](int bits) {
      std::vector<algebra::CaseExpression::SearchedCase::Case> negative(1);
      negative[0].condition = less(inUnits(bits), 0);
      negative[0].result = binary(binary(inUnits(bits), makeBigInt(1), "sub"), makeBigInt(2), "div");
      return std::make_unique<algebra::CaseExpression::SearchedCase>(std::move(negative),
         binary(binary(inUnits(bits), makeBigInt(1), "add"), makeBigInt(2), "div"));
   };
   auto text = [&](std::unique_ptr<algebra::Expression> number, const char* unit) {
      std::vector<std::unique_ptr<algebra::Expression>> parts;
      parts.push_back(std::make_unique<algebra::Cast>(std::move(number), Type(TypeTag::Varchar, true), algebra::Cast::Mode::Trap));
      parts.push_back(algebra::Const::createString(unit));
      return makeNaryFunction(std::move(parts), std::vector<CollateInfo>(2), operationId("concat"), mismatch, collation);
   };
   // Bytes below 10 kB; else the first of kB, MB, GB and TB whose half units stay below 20479, or PB.
   std::vector<algebra::CaseExpression::SearchedCase::Case> units(1);
   units[0].condition = belowLimit(arguments[0]->clone(), 10 * 1024);
   units[0].result = text(arguments[0]->clone(), " bytes");
   const std::pair<int, const char*> larger[] = {{9, " kB"}, {19, " MB"}, {29, " GB"}, {39, " TB"}};
   for (const auto& [bits, unit] : larger) {
      algebra::CaseExpression::SearchedCase::Case branch;
      branch.condition = belowLimit(inUnits(bits), 20 * 1024 - 1);
      branch.result = text(halved(bits), unit);
      units.push_back(std::move(branch));
   }
   auto pretty = std::make_unique<algebra::CaseExpression::SearchedCase>(std::move(units), text(halved(49), " PB"));
   result = nullForNull(std::move(arguments[0]), std::move(pretty));
}

void SemanticAnalysis::Impl::analyzeCollationVisibility(std::unique_ptr<algebra::Expression>& result,
   std::vector<std::unique_ptr<algebra::Expression>>& arguments, const QualifiedName& name) {
   checkArgumentCount(name, arguments.size(), 1);
   if (!coerceExpression(arguments[0], Type(TypeTag::Oid, true), true))
      throwAtSourceRange(makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "'pg_collation_is_visible' requires an oid argument"),
         name.begin, name.end);
   // Every collation lies in pg_catalog, which is always searched: true for the identifiers pg_collation lists, NULL
   // for every other as for an identifier of no object. The listed ones fall into a few runs of consecutive numbers,
   // tested in ascending order.
   auto oid = [](uint32_t value) { return algebra::Const::create(SqlValue::fromInteger(value, Type(TypeTag::Oid, false))); };
   std::vector<algebra::CaseExpression::SearchedCase::Case> runs;
   auto addBranch = [&](algebra::Comparison::Mode mode, uint32_t bound, std::unique_ptr<algebra::Expression> answer) {
      algebra::CaseExpression::SearchedCase::Case branch;
      branch.condition = std::make_unique<algebra::Comparison>(arguments[0]->clone(), oid(bound), mode, nullptr);
      branch.result = std::move(answer);
      runs.push_back(std::move(branch));
   };
   const std::vector<uint32_t> listed = listedCollationOids();
   for (size_t first = 0; first < listed.size();) {
      size_t last = first;
      while (last + 1 < listed.size() && listed[last + 1] <= listed[last] + 1) ++last;
      addBranch(algebra::Comparison::Mode::Less, listed[first], algebra::Const::createNull(Type(TypeTag::Bool, true)));
      addBranch(algebra::Comparison::Mode::LessOrEqual, listed[last], algebra::Const::createBool(true));
      first = last + 1;
   }
   result = nullForNull(std::move(arguments[0]),
      std::make_unique<algebra::CaseExpression::SearchedCase>(std::move(runs), algebra::Const::createNull(Type(TypeTag::Bool, true))));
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
   if (id == 234) {
      analyzeSizeText(result, arguments, name);
      return true;
   }
   if (id == 235) {
      analyzeEncodingNumber(result, arguments, name);
      return true;
   }
   if (id == 236) {
      analyzeCollationVisibility(result, arguments, name);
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
   for (size_t i = arguments.size(); i < row->least + row->defaults.size(); ++i)
      arguments.push_back(makeDefault(row->parameters[i], row->defaults[i - row->least]));
   bool anyNullConstant = false;
   for (size_t i = 0; i < arguments.size(); ++i) {
      anyNullConstant = anyNullConstant || isNullConstant(*arguments[i]);
      const Takes takes = row->parameters[i];
      if (coerceExpression(arguments[i], typeOf(takes), true)) continue;
      if (takes == Takes::OidOrText && coerceExpression(arguments[i], typeOf(Takes::Text), true)) continue;
      throwAtSourceRange(makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "unsupported data types in '{0}'", name.name),
         name.begin, name.end);
   }
   if (id == 103 && !anyNullConstant) {
      result = std::move(arguments[0]);
      return true;
   }
   // pg_get_indexdef of a key column is its name; the definition (column 0) is not kept.
   if (id == 108) {
      CollateInfo collation;
      result = makeNaryFunction(std::move(arguments), std::vector<CollateInfo>(3), operationId("pggetindexcolumn"),
         "unsupported data types in 'pg_get_indexdef'", collation);
      return true;
   }
   result = makeAnswer(row->answer);
   return true;
}

}
