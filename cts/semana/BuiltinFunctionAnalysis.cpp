// Calls of built-in scalar functions: the argument count, the defaults a shorter form takes, and the
// expression each function becomes (a call of a built-in operation through its typing mode, a
// constant, or a built-in parameter), one row per function.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/BinaryExpression.hpp"
#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Cast.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/Parameter.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/types/ArrayFunctionRules.hpp"
#include "cts/codegen/types/CastRules.hpp"
#include "cts/codegen/types/FunctionLogic.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/BuiltinFunctionNames.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace norda {

namespace {

// experimental_korvane_dumpsqlast: KORVANE.DUMPSQLAST shows the parser's internals.
ExperimentalFeature korvaneDumpSQLAstFeature("korvane_dumpsqlast", "Enables internal function KORVANE.DUMPSQLAST).",
   LocalizedString(semanticAnalysisModule, "Function KORVANE.DUMPSQLAST is disabled."), "For internal use only", 0);

using Arguments = std::vector<std::unique_ptr<algebra::Expression>>;

enum class Mode : uint8_t { Unary, Binary, BinarySwapped, Nary };

// What a row adds to the arguments before (or, for the After forms, after) the count check.
enum class Fill : uint8_t {
   None,
   // A last argument left out: the text ' ', the integer 0, the empty text, the integer 2147483647,
   // the NULL of text.
   Space,
   Zero,
   EmptyText,
   MaxLength,
   NullOfText,
   // log(x) is log(10, x).
   TenFirst,
   // After the check: the integers 1 and 1 (start and occurrence of a search).
   AfterOneOne,
   // After the check: the integer 1.
   AfterOne,
   // Two or three arguments, the text ' ' added to two; any other count has a message of its own.
   OwnCheckSpace
};

struct Row {
   uint8_t id;
   // The count after the fill.
   uint8_t arguments;
   Mode mode;
   // The built-in operation by its plan name.
   const char* operation;
   // Raised when no signature of the operation takes the arguments.
   const char* message;
   Fill fill = Fill::None;
};

// clang-format off
constexpr Row rows[] = {
   {0, 1, Mode::Unary, "abs", "'abs' requires a numerical argument"},
   {1, 1, Mode::Unary, "acos", "'acos' requires a double precision argument"},
   {149, 1, Mode::Unary, "kvacos", "'acos' requires a double precision argument"},
   {3, 2, Mode::Nary, "arrayappend", "'array_append' requires an array and an array element argument"},
   {4, 2, Mode::Nary, "arrayconcat", "'array_cat' requires array arguments"},
   {5, 1, Mode::Nary, "arraydims", "'array_dims' requires an array argument"},
   {6, 3, Mode::Nary, "arrayin", "'array_in' requires a text, an oid, and an integer argument"},
   {7, 2, Mode::Nary, "arraylength", "'array_length' requires an array and an integer argument"},
   {8, 2, Mode::Nary, "arraylower", "'array_lower' requires an array and an integer argument"},
   {9, 1, Mode::Nary, "arrayndims", "'array_ndims' requires an array argument"},
   {10, 2, Mode::Nary, "arrayprepend", "'array_prepend' requires an array element and an array argument"},
   {11, 3, Mode::Nary, "arraytostring", "'array_to_string' requires an array and a text argument", Fill::NullOfText},
   {12, 2, Mode::Nary, "arrayupper", "'array_upper' requires an array and an integer argument"},
   {190, 1, Mode::Nary, "cardinality", "'cardinality' requires an array argument"},
   {192, 3, Mode::Nary, "regexpmatch", "unsupported data types in call to 'regexp_match'", Fill::EmptyText},
   {193, 3, Mode::Nary, "regexpsplittoarray", "unsupported data types in call to 'regexp_split_to_array'", Fill::EmptyText},
   {191, 3, Mode::Nary, "stringtoarray", "'string_to_array' requires string arguments", Fill::NullOfText},
   {13, 1, Mode::Unary, "ascii", "'ascii' requires a string argument"},
   {14, 1, Mode::Unary, "asin", "'asin' requires a double precision argument"},
   {151, 1, Mode::Unary, "kvasin", "'asin' requires a double precision argument"},
   {15, 1, Mode::Unary, "atan", "'atan' requires a double precision argument"},
   {16, 2, Mode::Binary, "atan2", "'atan2' requires double precision arguments"},
   {17, 1, Mode::Unary, "bitlength", "'bit_length' requires a string argument"},
   {18, 2, Mode::Binary, "trimboth", "'btrim' requires string arguments", Fill::Space},
   {19, 1, Mode::Unary, "cbrt", "'cbrt' requires a double precision argument"},
   {20, 1, Mode::Unary, "ceil", "unsupported data types in call to 'ceil'"},
   {21, 1, Mode::Unary, "chr", "'chr' requires an integer argument"},
   {22, 2, Mode::Binary, "coldescription", "unsupported data types in call to 'col_description'"},
   {25, 2, Mode::Nary, "contains", "'contains' requires string arguments"},
   {29, 1, Mode::Unary, "cos", "'cos' requires a double precision argument"},
   {30, 1, Mode::Unary, "cot", "'cot' requires a double precision argument"},
   {153, 1, Mode::Unary, "kvcot", "'cot' requires a double precision argument"},
   {35, 1, Mode::Unary, "currentsetting", "'current_setting' requires a setting name argument"},
   {36, 3, Mode::Nary, "datediff", "unsupported data types in call to 'date_diff'"},
   {37, 2, Mode::Nary, "dateparse", "unsupported data types in call to 'dateparse'"},
   {38, 2, Mode::BinarySwapped, "datepart", "unsupported data types in call to 'date_part'"},
   {39, 2, Mode::BinarySwapped, "datetrunc", "unsupported data types in call to 'date_trunc'"},
   {40, 2, Mode::Nary, "decode", "unsupported data types in call to 'decode'"},
   {42, 2, Mode::Nary, "encode", "unsupported data types in call to 'encode'"},
   {43, 2, Mode::Nary, "endswith", "'endswith' requires string arguments"},
   {44, 1, Mode::Unary, "exp", "'exp' requires a double precision argument"},
   // The function form of the postfix operator n !.
   {237, 1, Mode::Unary, "factorial", "'factorial' requires an integer argument"},
   {48, 2, Mode::Binary, "formattype", "unsupported data types in call to 'format_type'"},
   {47, 1, Mode::Unary, "floor", "unsupported data types in call to 'floor'"},
   // The geography functions name the function as it was called ({0}): make_line and make_point are korvane's
   // names of two of them.
   {49, 1, Mode::Unary, "geoautovertexorder", "'{0}' requires a geography argument"},
   {50, 3, Mode::Nary, "geobuffer", "'{0}' requires a geography point, a radius, and a unit"},
   {51, 3, Mode::Nary, "geodistance", "unsupported data types in call to '{0}'"},
   {52, 1, Mode::Unary, "geoinvertvertexorder", "'{0}' requires a geography argument"},
   {53, 2, Mode::Nary, "geomakeline", "unsupported data types in call to '{0}'"},
   {54, 2, Mode::Nary, "geomakepoint", "unsupported data types in call to '{0}'"},
   {55, 2, Mode::Nary, "getbit", "unsupported data types in call to 'get_bit'"},
   {56, 2, Mode::Nary, "getbyte", "unsupported data types in call to 'get_byte'"},
   {70, 2, Mode::Binary, "idiv", "'div' requires numerical arguments"},
   {71, 1, Mode::Unary, "initcap", "'initcap' requires a string argument"},
   {72, 1, Mode::Nary, "initcapfull", "'initcap_full' requires a string argument"},
   {68, 0, Mode::Nary, "nordaThreadId", "'norda_thread_id' requires no argument"},
   {73, 2, Mode::Binary, "int4larger", "'int4larger' requires integer arguments"},
   {74, 2, Mode::Binary, "int4smaller", "'int4smaller' requires integer arguments"},
   {75, 2, Mode::Binary, "int8larger", "'int8larger' requires bigint arguments"},
   {76, 2, Mode::Binary, "int8smaller", "'int8smaller' requires bigint arguments"},
   {77, 1, Mode::Unary, "isdate", "'isdate' requires a string argument"},
   {78, 1, Mode::Unary, "justifydays", "'justify_days' requires an interval argument"},
   {79, 1, Mode::Unary, "justifyhours", "'justify_hours' requires an interval argument"},
   {80, 1, Mode::Unary, "justifyinterval", "'justify_interval' requires an interval argument"},
   {81, 2, Mode::Binary, "left", "unsupported data types in call to 'left'"},
   {82, 1, Mode::Unary, "length", "'length' requires a string argument"},
   {83, 1, Mode::Unary, "ln", "'ln' requires a double precision argument"},
   {158, 1, Mode::Unary, "kvln", "'ln' requires a double precision argument"},
   {84, 2, Mode::BinarySwapped, "log", "'log' requires double precision arguments", Fill::TenFirst},
   {159, 2, Mode::BinarySwapped, "kvlog", "'log' requires double precision arguments", Fill::TenFirst},
   {85, 1, Mode::Unary, "tolower", "'lower' requires a string argument"},
   {86, 1, Mode::Nary, "tolowerfull", "'lower_full' requires a string argument"},
   {87, 3, Mode::Nary, "lpad", "unsupported data types in call to 'lpad'", Fill::OwnCheckSpace},
   {88, 2, Mode::Binary, "trimleading", "unsupported data types in call to 'ltrim'", Fill::Space},
   {89, 3, Mode::Nary, "makedate", "unsupported data types in call to 'make_date'"},
   {90, 3, Mode::Nary, "maketime", "unsupported data types in call to 'make_time'"},
   {91, 6, Mode::Nary, "maketimestamp", "unsupported data types in call to 'make_timestamp'"},
   {92, 1, Mode::Unary, "md5", "'md5' requires a string argument"},
   {94, 2, Mode::Binary, "mod", "'mod' requires numerical arguments"},
   {96, 2, Mode::Binary, "objdescription", "unsupported data types in call to 'obj_description'"},
   {97, 1, Mode::Unary, "octetlength", "'octet_length' requires a string argument"},
   {100, 1, Mode::Nary, "pgencodingtochar", "'pg_encoding_to_char' requires an integer argument"},
   {101, 1, Mode::Unary, "pgfunctionisvisible", "'pg_function_is_visible' requires an oid argument"},
   {111, 1, Mode::Unary, "pggetuserbyid", "'pg_get_userbyid' requires an oid argument"},
   {121, 1, Mode::Unary, "pgtableisvisible", "'pg_table_is_visible' requires an oid argument"},
   {194, 1, Mode::Nary, "pgtypeisvisible", "'pg_type_is_visible' requires an oid argument"},
   {195, 1, Mode::Nary, "pgtablespacelocation", "'pg_tablespace_location' requires an oid argument"},
   {124, 2, Mode::Binary, "power", "'power' requires numerical arguments"},
   {163, 2, Mode::Binary, "kvpower", "'power' requires numerical arguments"},
   {125, 1, Mode::Unary, "quoteident", "'quote_ident' requires a string argument"},
   {130, 2, Mode::Binary, "repeat", "unsupported data types in call to 'repeat'"},
   {131, 3, Mode::Nary, "replace", "unsupported data types in call to 'replace'"},
   {132, 1, Mode::Unary, "reverse", "'reverse' requires a string argument"},
   {133, 2, Mode::Binary, "right", "unsupported data types in call to 'right'"},
   {134, 2, Mode::Binary, "round", "unsupported data types in 'round'", Fill::Zero},
   {169, 2, Mode::Binary, "kvround", "unsupported data types in 'round'", Fill::Zero},
   {135, 3, Mode::Nary, "rpad", "'rpad' requires string arguments", Fill::OwnCheckSpace},
   {136, 2, Mode::Binary, "trimtrailing", "unsupported data types in call to 'rtrim'", Fill::Space},
   {137, 3, Mode::Nary, "setbit", "unsupported data types in call to 'set_bit'"},
   {138, 3, Mode::Nary, "setbyte", "unsupported data types in call to 'set_byte'"},
   {139, 3, Mode::Nary, "setconfig", "unsupported data types in call to 'set_config'"},
   {140, 2, Mode::Binary, "shobjdescription", "unsupported data types in call to 'shobj_description'"},
   {141, 1, Mode::Unary, "sign", "'sign' requires a numerical argument"},
   {142, 1, Mode::Unary, "sin", "'sin' requires a double precision argument"},
   {144, 3, Mode::Nary, "splitpart", "unsupported data types in call to 'split_part'"},
   {170, 3, Mode::Nary, "kvsplitpart", "unsupported data types in call to 'split_part'"},
   {145, 1, Mode::Unary, "sqrt", "'sqrt' requires a double precision argument"},
   {171, 1, Mode::Unary, "kvsqrt", "'sqrt' requires a double precision argument"},
   {146, 2, Mode::Nary, "startswith", "'startswith' requires string arguments"},
   {147, 2, Mode::Nary, "position", "'strpos' requires string arguments", Fill::AfterOneOne},
   {148, 3, Mode::Nary, "substring", "unsupported data types in call to 'substr'", Fill::MaxLength},
   {150, 1, Mode::Unary, "kvascii", "'ascii' requires a string argument"},
   {154, 1, Mode::Unary, "kvdate", "'date' requires a string argument"},
   {155, 1, Mode::Unary, "kvdatetime", "'datetime' requires a string argument"},
   {156, 1, Mode::Unary, "kvdumpsqlast", "'dumpsqlast' requires a string argument"},
   {160, 3, Mode::Nary, "kvmakedate", "unsupported data types in call to 'make_date'"},
   {161, 3, Mode::Nary, "kvmaketime", "unsupported data types in call to 'make_time'"},
   {164, 2, Mode::Nary, "kvregexpextractnth", "'regexp_extract' requires string arguments", Fill::AfterOne},
   {165, 3, Mode::Nary, "kvregexpextractnth", "unsupported data types in call to 'regexp_extract_nth'"},
   {166, 2, Mode::Binary, "kvregexpmatch", "'regexp_match' requires string arguments"},
   {167, 4, Mode::Nary, "kvregexpreplace", "'regexp_replace' requires string arguments", Fill::EmptyText},
   {173, 1, Mode::Unary, "tan", "'tan' requires a double precision argument"},
   {174, 2, Mode::Binary, "tochar", "unsupported data types in call to 'to_char'"},
   {175, 2, Mode::Nary, "todate", "unsupported data types in call to 'to_date'"},
   {176, 1, Mode::Unary, "tohex", "'to_hex' requires an integer argument"},
   {178, 2, Mode::Binary, "trunc", "unsupported data types in call to 'trunc'", Fill::Zero},
   {179, 1, Mode::Unary, "toupper", "'upper' requires a string argument"},
   {180, 1, Mode::Nary, "toupperfull", "'upper_full' requires a string argument"},
   {182, 4, Mode::Nary, "widthbucket", "unsupported data types in call to 'width_bucket'"},
};
// clang-format on

// The regexp_ functions, whose shorter forms leave out trailing arguments: the built-in operation, the least
// count, and the defaults of the arguments after it (integers, or the empty flags where text).
struct RegexRow {
   uint8_t id;
   const char* operation;
   uint8_t least;
   // The defaults in order; -1 stands for the empty flags text.
   std::vector<int32_t> defaults;
   const char* message;
};

const RegexRow regexRows[] = {
   {183, "regexpcount", 2, {1, -1}, "unsupported data types in call to 'regexp_count'"},
   {184, "regexpinstr", 2, {1, 1, 0, -1, 0}, "unsupported data types in call to 'regexp_instr'"},
   {185, "regexplike", 2, {-1}, "unsupported data types in call to 'regexp_like'"},
   {186, "regexpsubstr", 2, {1, 1, -1, 0}, "unsupported data types in call to 'regexp_substr'"},
};

bool isTextArgument(const algebra::Expression& argument) {
   switch (argument.getType().getTag()) {
      case TypeTag::Char:
      case TypeTag::Varchar:
      case TypeTag::Clob:
      case TypeTag::Char1: return true;
      default: return false;
   }
}

// array_in(text, type oid, type modifier): the text read as the array of that type, as a cast reads it. The type is
// the result's type, fixed at analysis: the type and its modifier must be constants.
std::unique_ptr<algebra::Expression> analyzeArrayIn(SemanticAnalysis::Impl& impl, std::vector<std::unique_ptr<algebra::Expression>>& arguments,
   const QualifiedName& name) {
   impl.checkArgumentCount(name, arguments.size(), 3);
   auto fail = [&](Sqlstate state, const char* message, std::string detail = {}) {
      impl.throwAtSourceRange(state, LocalizedString(semanticAnalysisModule, message, detail), name.begin, name.end);
   };
   const char* mismatch = "'array_in' requires a text, an oid, and an integer argument";
   if (!isUntyped(*arguments[0]) && !isTextArgument(*arguments[0]) && !isNullConstant(*arguments[0])) fail(makeSqlstate("42601"), mismatch);
   if (!impl.coerceExpression(arguments[1], Type(TypeTag::Oid, false), true) ||
       !impl.coerceExpression(arguments[2], Type(TypeTag::Integer, false), true))
      fail(makeSqlstate("42601"), mismatch);
   if (arguments[1]->getKind() != algebra::ExpressionKind::Const || arguments[2]->getKind() != algebra::ExpressionKind::Const)
      fail(makeSqlstate("0A000"), "'array_in' requires a constant type and type modifier");
   const SqlValue& oid = static_cast<const algebra::Const&>(*arguments[1]).getValue();
   const SqlValue& modifier = static_cast<const algebra::Const&>(*arguments[2]).getValue();
   // Strict: a NULL argument gives NULL.
   if (oid.isNull() || modifier.isNull()) return algebra::Const::createNull(Type(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::Varchar) + 1), true));
   const auto typeOid = static_cast<uint32_t>(oid.getIntegerValue(oid.getType()));
   const Type named = Type::interpretPGType(typeOid, static_cast<int32_t>(modifier.getIntegerValue(modifier.getType())));
   const Type array(static_cast<TypeTag>(named.getTagCode() | 1), true, named.getFirstModifier(), named.getSecondModifier());
   if (named.getTag() == TypeTag::Unknown || named.getTag() == TypeTag::Void || !codegen::CastRules::findCast(Type(TypeTag::Varchar, true), array))
      fail(makeSqlstate("42704"), "type with OID {0} does not exist", std::to_string(typeOid));
   // The OIDs of user-defined types are not checked against the catalog here.
   if (named.getTag() == TypeTag::Struct) fail(makeSqlstate("0A000"), "'array_in' of user-defined types is not supported");
   if (!impl.coerceExpression(arguments[0], Type(TypeTag::Varchar, false), true)) fail(makeSqlstate("42601"), mismatch);
   const Type resultType = array.withNullable(arguments[0]->getType().isNullable());
   std::unique_ptr<algebra::Expression> result = std::make_unique<algebra::Cast>(std::move(arguments[0]), resultType, algebra::Cast::Mode::Trap);
   impl.foldConstantCast(result);
   return result;
}

// The message with {0} replaced by the called name. The refusal is raised after the analysis returns, so the
// text is kept for the process's lifetime; the names are few (the geography functions').
const char* withCalledName(const char* message, const std::string& name) {
   std::string text = message;
   const size_t at = text.find("{0}");
   if (at == std::string::npos) return message;
   text.replace(at, 3, name);
   static std::mutex guard;
   static std::unordered_set<std::string> texts;
   const std::lock_guard lock(guard);
   return texts.insert(std::move(text)).first->c_str();
}

const Row* findRow(uint32_t id) {
   for (const Row& row : rows)
      if (row.id == id) return &row;
   return nullptr;
}

std::unique_ptr<algebra::Expression> makeIntegerArgument(int64_t value) {
   return algebra::Const::create(SqlValue::fromInteger(value, Type(TypeTag::Integer, false)));
}

std::unique_ptr<algebra::Expression> makeDoubleArgument(double value) {
   return algebra::Const::create(SqlValue::fromDouble(value, Type(TypeTag::Double, false)));
}

// The places a numeric is rounded to by round, trunc, ceil and floor, when known at analysis time: the constant
// second argument, or 0 for ceil and floor; -1 when unknown.
int64_t roundedPlaces(uint32_t id, const Arguments& arguments) {
   if (id == 20 || id == 47) return 0;
   if ((id != 134 && id != 178) || arguments.size() != 2 || arguments[1]->getKind() != algebra::ExpressionKind::Const) return -1;
   const SqlValue& places = static_cast<const algebra::Const&>(*arguments[1]).getValue();
   if (places.isNull()) return -1;
   return std::max<int64_t>(0, places.getIntegerValue(places.getType()));
}

// A numeric rounded to fewer places than its scale keeps zeros where the places were cut; PostgreSQL's result has
// the places as its scale (round(2.567, 2) is 2.57, ceil(1.2) is 2). The cast to that scale is exact, with room for
// the digit a rounding up may add (9.5 becomes 10); a scale that would leave no such room is kept.
void rescaleRounded(std::unique_ptr<algebra::Expression>& result, int64_t places) {
   if (places < 0 || !result || result->getType().getTag() != TypeTag::Numeric) return;
   Type type = result->getType();
   int64_t integerDigits = static_cast<int64_t>(type.getFirstModifier()) - type.getSecondModifier();
   if (places == type.getSecondModifier() || integerDigits + places + 1 > 18) return;
   Type target(TypeTag::Numeric, type.isNullable(), static_cast<uint32_t>(integerDigits + places + 1), static_cast<uint16_t>(places));
   result = std::make_unique<algebra::Cast>(std::move(result), target, algebra::Cast::Mode::Trap);
}

// round and trunc have no integer form: an integer is rounded as PostgreSQL rounds it, as a double precision
// value without places and as a numeric of its digits with them. Without that the call was typed but could not
// be compiled.
void widenRoundedInteger(SemanticAnalysis::Impl& impl, uint32_t id, Arguments& arguments, bool placesDefaulted) {
   if (id != 134 && id != 169 && id != 178) return;
   const Type type = arguments[0]->getType();
   switch (type.getTag()) {
      case TypeTag::SmallInt:
      case TypeTag::Integer:
      case TypeTag::BigInt: break;
      default: return;
   }
   const uint32_t digits = type.getTag() == TypeTag::SmallInt ? 5 : type.getTag() == TypeTag::Integer ? 10 : 18;
   Type target = placesDefaulted ? Type(TypeTag::Double, false) : Type(TypeTag::Numeric, false, digits, 0);
   // Rounding an integer to places it does not have leaves its value, which PostgreSQL shows with the places as
   // its scale (round(5::bigint, 2) is 5.00): the integer becomes a numeric of that scale at once. A bigint keeps
   // the 18 digits of a numeric, so that one of 10^(18 - places) or more raises 22003 as any such numeric does.
   const int64_t places = placesDefaulted || id == 169 ? -1 : roundedPlaces(id, arguments);
   if (places > 0 && places < 18)
      target = Type(TypeTag::Numeric, false, std::min<uint32_t>(18, digits + static_cast<uint32_t>(places)), static_cast<uint16_t>(places));
   impl.coerceExpression(arguments[0], target, true);
}

// A parameter of round, trunc, div, log and power left untyped by the client takes the type of PostgreSQL's
// signature: round and trunc to places, div and log of a base take numerics, round and trunc without places
// and power double precision (a numeric beside a numeric); otherwise the integer beside it would make the
// parameter an integer and refuse 2.567. The numeric has room for nine digits on either side of the point.
// A quoted literal reads as the same type (round('2.5') is a double precision, round('2.567', 1) a numeric).
void typeUntypedNumberParameters(SemanticAnalysis::Impl& impl, uint32_t id, Arguments& arguments, bool placesDefaulted, bool baseWritten) {
   const Type numeric(TypeTag::Numeric, true, 18, 9), dbl(TypeTag::Double, true);
   auto type = [&](size_t index, const Type& target) {
      if (index >= arguments.size()) return;
      if (isUntyped(*arguments[index]) && !isNullConstant(*arguments[index])) impl.assignDeducedType(arguments[index], target);
      if (impl.isQuotedLiteralArgument(*arguments[index]) && !(id == 178 && placesDefaulted))
         impl.coerceExpression(arguments[index], target.withNullable(false), true);
   };
   switch (id) {
      case 134:
      case 178: type(0, placesDefaulted ? dbl : numeric); return;
      case 70:
         type(0, numeric);
         type(1, numeric);
         return;
      case 84:
         // log(x) of a numeric is the numeric log(10, x).
         if (!baseWritten) {
            if (arguments[1]->getType().getTag() == TypeTag::Numeric) arguments[0] = makeIntegerArgument(10);
            return;
         }
         type(0, numeric);
         type(1, numeric);
         return;
      case 124:
         for (size_t i = 0; i < 2; ++i) {
            const bool besideNumeric = arguments[1 - i]->getType().getTag() == TypeTag::Numeric;
            type(i, besideNumeric ? numeric : dbl);
         }
         return;
      default: return;
   }
}

// array_cat, array_append and array_prepend type an untyped argument from the array beside it, as PostgreSQL
// resolves one: a bare NULL or a string literal is an array of that type in array_cat (two string literals are
// text[]) and an element of it in array_append and array_prepend, where a whole number also becomes an element
// of a numeric or double precision array.
void typeArrayOperands(SemanticAnalysis::Impl& impl, uint32_t id, Arguments& arguments) {
   using codegen::arrayrules::isArrayTag;
   if ((id != 3 && id != 4 && id != 10) || arguments.size() != 2) return;
   widenStringArray(arguments[0], *arguments[1]);
   widenStringArray(arguments[1], *arguments[0]);
   auto fit = [&](std::unique_ptr<algebra::Expression>& operand, Type target) {
      if (isUntyped(*operand) && isNullConstant(*operand)) return impl.assignDeducedType(operand, target.withNullable(true));
      impl.coerceExpression(operand, target.withNullable(operand->getType().isNullable()), true);
   };
   if (id == 4) {
      const bool leftArray = isArrayTag(arguments[0]->getType().getTag()), rightArray = isArrayTag(arguments[1]->getType().getTag());
      if (!leftArray && !rightArray && isStringLiteral(*arguments[0]) && isStringLiteral(*arguments[1])) {
         const Type textArray = codegen::arrayrules::arrayOf(Type(TypeTag::Varchar, false));
         for (std::unique_ptr<algebra::Expression>& operand : arguments) impl.coerceExpression(operand, textArray, true);
         return;
      }
      for (size_t i = 0; i < 2; ++i) {
         const Type other = arguments[1 - i]->getType();
         std::unique_ptr<algebra::Expression>& operand = arguments[i];
         if (!isArrayTag(other.getTag()) || isArrayTag(operand->getType().getTag())) continue;
         if ((isUntyped(*operand) && isNullConstant(*operand)) || isStringLiteral(*operand)) fit(operand, other);
      }
      return;
   }
   const size_t arrayAt = id == 3 ? 0 : 1;
   std::unique_ptr<algebra::Expression>& element = arguments[1 - arrayAt];
   // A bare NULL array takes the array type of the element beside it (array_append(NULL, 1) is {1}, and with
   // a string literal text[]).
   if (isUntyped(*arguments[arrayAt]) && isNullConstant(*arguments[arrayAt]) && !isUntyped(*element) && !isArrayTag(element->getType().getTag()))
      fit(arguments[arrayAt], codegen::arrayrules::arrayOf(element->getType().withNullable(false)));
   const Type array = arguments[arrayAt]->getType();
   if (!isArrayTag(array.getTag()) || isArrayTag(element->getType().getTag())) return;
   const Type target = codegen::arrayrules::elementOf(array);
   const TypeTag from = element->getType().getTag();
   const bool wholeIntoFraction = (from == TypeTag::SmallInt || from == TypeTag::Integer || from == TypeTag::BigInt) &&
      (target.getTag() == TypeTag::Numeric || target.getTag() == TypeTag::Double);
   // A string element is taken by strings as it is.
   const bool literal = isStringLiteral(*element) && !target.isString();
   if ((isUntyped(*element) && isNullConstant(*element)) || literal || wholeIntoFraction) fit(element, target);
}

// ltrim over rtrim, or rtrim over ltrim, of the same characters trims both sides: the string the inner call trims,
// else null.
std::unique_ptr<algebra::Expression> trimOfBothSides(uint32_t id, const Arguments& arguments) {
   if ((id != 88 && id != 136) || arguments[0]->getKind() != algebra::ExpressionKind::BinaryFunction) return nullptr;
   const auto& inner = static_cast<const algebra::BinaryExpression&>(*arguments[0]);
   if (inner.getFunctionId() != algebra::FunctionDescriptor::find(id == 88 ? "trimtrailing" : "trimleading")->id) return nullptr;
   algebra::NonCachingExpressionAnalysisContext context;
   if (!inner.getRight().equals(*arguments[1], context)) return nullptr;
   return inner.getLeft().clone();
}

// array_cat joins arrays of one element type: two arrays of different ones are refused as such, before the search
// for a signature would refuse them as no arrays.
void refuseIncompatibleArrays(SemanticAnalysis::Impl& impl, const Arguments& arguments, const QualifiedName& name) {
   using codegen::arrayrules::isArrayTag;
   const Type left = arguments[0]->getType(), right = arguments[1]->getType();
   if (!isArrayTag(left.getTag()) || !isArrayTag(right.getTag()) || left.getTag() == right.getTag()) return;
   impl.throwAtSourceRange(makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "'array_cat' requires compatible array arguments"),
      name.begin, name.end);
}

}

namespace {

// The lone operand of a one-argument operation, a quoted literal that neither a string nor a number fits, reads as
// the one other type the operation takes (justify_days('35 days') is of an interval), as PostgreSQL resolves a
// literal that a single candidate takes. Where several types would do, the call stays refused as there.
void readLiteralAsTheOnlyType(SemanticAnalysis::Impl& impl, uint32_t operation, std::unique_ptr<algebra::Expression>& operand) {
   std::optional<Type> only;
   Type argument;
   for (uint8_t tag = 2; tag < 70; tag += 2) {
      const Type candidate(static_cast<TypeTag>(tag), false);
      if (candidate.isString() || isNumericalType(candidate) || isUntypedTag(candidate.getTag())) continue;
      if (!codegen::findUnaryFunction(operation, candidate, argument)) continue;
      if (only) return;
      only = candidate;
   }
   if (only) impl.coerceExpression(operand, *only, true);
}

// A quoted literal beside a timestamp, with or without time zone, in a call of two instants reads as a value of the
// other's type, as PostgreSQL reads age(ts, '2000-01-01'); beside a date it reads as a timestamp with time zone,
// the type PostgreSQL prefers there (a zone the literal names counts).
void readLiteralAsTheOtherInstant(SemanticAnalysis::Impl& impl, Arguments& arguments) {
   for (size_t at = 0; at < 2; ++at) {
      if (!impl.isQuotedLiteralArgument(*arguments[at]) || impl.isQuotedLiteralArgument(*arguments[1 - at])) continue;
      const TypeTag other = arguments[1 - at]->getType().getTag();
      if (other == TypeTag::Timestamp || other == TypeTag::TimestampTZ) impl.coerceExpression(arguments[at], Type(other, false), true);
      if (other == TypeTag::Date) impl.coerceExpression(arguments[at], Type(TypeTag::TimestampTZ, false), true);
      return;
   }
}

// Quoted literals where the operation takes no string read as the number it takes, as PostgreSQL resolves an
// untyped literal (abs('-2'), sqrt('4'), repeat('a', '3')). Not as a date/time value where the operation takes
// several: PostgreSQL's date/time functions mostly do (date_trunc('day', '2020-01-01') could truncate a timestamp,
// a zoned one or an interval), so it cannot choose and refuses the call; nor a lone literal of trunc, which
// PostgreSQL also takes as a network address.
void readLiteralArguments(SemanticAnalysis::Impl& impl, uint32_t id, Mode mode, uint32_t operation, Arguments& arguments, bool placesDefaulted) {
   if (id == 178 && placesDefaulted) return;
   std::vector<std::unique_ptr<algebra::Expression>*> operands;
   std::vector<bool> literal;
   for (auto& argument : arguments) operands.push_back(&argument);
   if (mode == Mode::BinarySwapped) std::swap(operands[0], operands[1]);
   for (const auto* operand : operands) literal.push_back(impl.isQuotedLiteralArgument(**operand));
   auto fits = [&](const std::vector<Type>& types) {
      for (size_t i = 0; i < types.size(); ++i)
         if (literal[i] && !types[i].isString() && !isNumericalType(types[i])) return false;
      Type left, right;
      bool swapped = false;
      std::vector<Type> parameters;
      switch (mode) {
         case Mode::Unary: return codegen::findUnaryFunction(operation, types[0], left) != nullptr;
         case Mode::Binary:
         case Mode::BinarySwapped: return codegen::findBinaryFunction(operation, types[0], types[1], left, right, swapped) != nullptr;
         case Mode::Nary: return codegen::findNaryFunction(operation, types, parameters) != nullptr;
      }
      return false;
   };
   std::vector<Type> given;
   for (const auto* operand : operands) given.push_back((*operand)->getType());
   if (fits(given)) return;
   // Beside a number, a literal is first read as a number of that type where the operation takes the pair, as
   // PostgreSQL prefers the known argument's type for an unknown one (mod(n, '1.5') is of two numerics; beside a
   // numeric the numeric of the literal's own digits).
   if (operands.size() == 2 && literal[0] != literal[1]) {
      const size_t at = literal[0] ? 0 : 1;
      Type other = given[1 - at].withNullable(false);
      if (isNumericalType(other)) {
         if (other.getTag() == TypeTag::Numeric)
            other = typeOfDecimalText(static_cast<const algebra::Const&>(**operands[at]).getValue().getPayload())
                       .value_or(Type(TypeTag::Numeric, false, 18, other.getSecondModifier()));
         std::vector<Type> pair = given;
         pair[at] = other;
         if (fits(pair) && impl.coerceExpression(*operands[at], other, true)) return;
      }
   }
   if (impl.retypeLiteralsAsUntyped(operands, fits)) return;
   if (mode == Mode::Unary && literal[0]) readLiteralAsTheOnlyType(impl, operation, *operands[0]);
}

}

// A string literal among the parts of make_date, make_time or make_timestamp reads as the part's type, as
// PostgreSQL reads an untyped literal: the seconds (the last part of the two latter) as double precision, the
// others as integers.
void readLiteralParts(uint32_t id, Arguments& arguments) {
   if (id != 89 && id != 90 && id != 91) return;
   for (size_t i = 0; i < arguments.size(); ++i) {
      if (!isStringLiteral(*arguments[i])) continue;
      const bool seconds = id != 89 && i + 1 == arguments.size();
      arguments[i] = std::make_unique<algebra::Cast>(std::move(arguments[i]), Type(seconds ? TypeTag::Double : TypeTag::Integer, false), algebra::Cast::Mode::Trap);
   }
}

std::unique_ptr<algebra::Expression> makeTextConstant(const std::string& characters) {
   return algebra::Const::createString(std::string(characters));
}

void SemanticAnalysis::Impl::checkArgumentCount(const QualifiedName& name, size_t given, size_t expected) {
   if (given == expected) return;
   throwAtSourceRange(makeSqlstate("42601"),
      LocalizedString(semanticAnalysisModule, "wrong number of arguments when calling {0}; expected: {1}, received: {2}", name.toString(),
         static_cast<uint64_t>(expected), static_cast<uint64_t>(given)),
      name.begin, name.end);
}

void SemanticAnalysis::Impl::analyzeBuiltinFunction(std::unique_ptr<algebra::Expression>& result, uint32_t code, Arguments& arguments,
   std::vector<CollateInfo>& collations, const QualifiedName& name, CollateInfo& collation) {
   collation = CollateInfo();
   for (const CollateInfo& argument : collations) collation.merge(CollateInfo(argument));
   uint32_t id = builtinFunctionNumber(code);
   // A disabled dumpsqlast is refused before its arguments are looked at.
   if (id == 156) korvaneDumpSQLAstFeature.ensureEnabled(LocalizedString());
   auto refuse = [&](const char* message) {
      throwAtSourceRange(makeSqlstate("0A000"), LocalizedString(semanticAnalysisModule, message), name.begin, name.end);
   };
   auto append = [&](std::unique_ptr<algebra::Expression> argument) {
      arguments.push_back(std::move(argument));
      collations.emplace_back();
   };
   if (analyzeCatalogTextFunction(result, id, arguments, name)) return;
   if (analyzeCatalogLocationFunction(result, id, arguments, name)) return;
   if (analyzeSchemaDump(result, id, arguments, name)) return;
   if (analyzeConstantVisibility(result, id, arguments)) return;
   if (analyzePrivilegeFunction(result, id, arguments, collations, name, collation)) return;
   if (analyzeStringBuildingFunction(result, id, arguments, name, collation)) return;
   if (analyzeKorvaneStringFunction(result, id, arguments, collations, name, collation)) return;
   if (analyzeKorvaneDateTimeForm(result, id, arguments, name)) return;
   // The rows that become a constant, a built-in parameter or a form of their own.
   switch (id) {
      case 26: refuse("`convert()` is not supported.");
         return;
      case 27: refuse("`convert_from()` is not supported.");
         return;
      case 28: refuse("`convert_to()` is not supported.");
         return;
      case 32:
      case 117:
      case 118:
         checkArgumentCount(name, arguments.size(), 0);
         result = algebra::Const::createNull(Type(TypeTag::Varchar, true));
         return;
      case 57:
      case 98:
         checkArgumentCount(name, arguments.size(), 0);
         result = makeTextConstant("UTF8");
         return;
      case 95:
         checkArgumentCount(name, arguments.size(), 0);
         result = std::make_unique<algebra::Parameter::Builtin>(algebra::Parameter::BuiltinKind::CurrentTimestamp);
         return;
      case 99:
      case 120:
         checkArgumentCount(name, arguments.size(), 0);
         result = std::make_unique<algebra::Parameter::Builtin>(algebra::Parameter::BuiltinKind::StartupTimestamp);
         return;
      case 113:
      case 115:
         checkArgumentCount(name, arguments.size(), 0);
         result = algebra::Const::createBool(false);
         return;
      case 116:
         checkArgumentCount(name, arguments.size(), 0);
         result = algebra::Const::createNull(Type(TypeTag::Timestamp, true));
         return;
      case 119:
         // The session's temporary schema, which pg_namespace lists under this identifier.
         checkArgumentCount(name, arguments.size(), 0);
         result = algebra::Const::create(SqlValue::fromInteger(Schema::pgTempOid, Type(TypeTag::Oid, false)));
         return;
      case 122: {
         checkArgumentCount(name, arguments.size(), 1);
         result = algebra::Const::create(SqlValue::fromInteger(arguments[0]->getType().getPGType().oid, Type(TypeTag::RegType, false)));
         collation = CollateInfo();
         return;
      }
      case 123:
         checkArgumentCount(name, arguments.size(), 0);
         result = makeDoubleArgument(3.141592653589793);
         return;
      case 181:
         checkArgumentCount(name, arguments.size(), 0);
         result = makeTextConstant("PostgreSQL 9.1.0 compatible, nordad version " + VersionInfo::get().longBuildVersion);
         return;
      case 41:
      case 127: {
         // degrees and radians scale by 180 / pi and its inverse.
         checkArgumentCount(name, arguments.size(), 1);
         if (isQuotedLiteralArgument(*arguments[0])) coerceExpression(arguments[0], Type(TypeTag::Double, false), true);
         const char* message = id == 41 ? "'degrees' requires a double precision argument" : "'radians' requires a double precision argument";
         CollateInfo factorCollation = id == 41 ? CollateInfo() : collations[0];
         makeBinaryFunction(result, std::move(arguments[0]), std::move(collations[0]), makeDoubleArgument(id == 41 ? 57.29577951308232 : 0.017453292519943295),
            std::move(factorCollation), algebra::FunctionDescriptor::find("mul")->id, message, collation);
         return;
      }
      case 128:
         if (arguments.empty()) {
            result = std::make_unique<algebra::BuiltinExpression>(Arguments{}, algebra::FunctionDescriptor::find("randomdouble")->id, nullptr);
            return;
         }
         checkArgumentCount(name, arguments.size(), 1);
         result = makeNaryFunction(std::move(arguments), std::move(collations), algebra::FunctionDescriptor::find("random")->id,
            "'random' requires an integer argument", collation);
         return;
      case 129: {
         // regexp_replace(value, pattern, replacement [, flags]), or with start [, n [, flags]] after the replacement;
         // a last argument says whether n was given: without it the flags decide between the first and every match.
         if (arguments.size() < 3 || arguments.size() > 6) checkArgumentCount(name, arguments.size(), 4);
         bool countGiven = arguments.size() >= 5;
         if (arguments.size() == 4 && isTextArgument(*arguments[3])) {
            arguments.insert(arguments.begin() + 3, makeIntegerArgument(1));
            arguments.insert(arguments.begin() + 3, makeIntegerArgument(1));
            collations.insert(collations.begin() + 3, 2, CollateInfo());
         }
         if (arguments.size() == 3) append(makeIntegerArgument(1)), append(makeIntegerArgument(1));
         if (arguments.size() == 4) append(makeIntegerArgument(1));
         if (arguments.size() == 5) append(makeTextConstant(""));
         append(makeIntegerArgument(countGiven ? 1 : 0));
         result = makeNaryFunction(std::move(arguments), std::move(collations), algebra::FunctionDescriptor::find("regexpreplace")->id,
            "unsupported data types in call to 'regexp_replace'", collation);
         return;
      }
      case 183:
      case 184:
      case 185:
      case 186: {
         const RegexRow& row = *std::find_if(std::begin(regexRows), std::end(regexRows), [&](const RegexRow& r) { return r.id == id; });
         size_t most = row.least + row.defaults.size();
         if (arguments.size() < row.least || arguments.size() > most) checkArgumentCount(name, arguments.size(), most);
         for (size_t i = arguments.size() - row.least; i < row.defaults.size(); ++i)
            append(row.defaults[i] < 0 ? makeTextConstant("") : makeIntegerArgument(row.defaults[i]));
         result = makeNaryFunction(std::move(arguments), std::move(collations), algebra::FunctionDescriptor::find(row.operation)->id, row.message,
            collation);
         return;
      }
      case 6: result = analyzeArrayIn(*this, arguments, name); return;
      case 35:
         // current_setting(name, missing_ok): NULL for a name that names no setting when missing_ok is true.
         if (arguments.size() != 2) break;
         result = makeNaryFunction(std::move(arguments), std::move(collations), algebra::FunctionDescriptor::find("currentsettingmissingok")->id,
            "unsupported data types in call to 'current_setting'", collation);
         return;
      case 2:
         // age(t) is age(CURRENT_DATE, t).
         if (arguments.size() == 2) readLiteralAsTheOtherInstant(*this, arguments);
         if (arguments.size() == 1) {
            arguments.insert(arguments.begin(), std::make_unique<algebra::Parameter::Builtin>(algebra::Parameter::BuiltinKind::CurrentDate));
            collations.insert(collations.begin(), CollateInfo());
         }
         checkArgumentCount(name, arguments.size(), 2);
         makeBinaryFunction(result, std::move(arguments[0]), std::move(collations[0]), std::move(arguments[1]), std::move(collations[1]),
            algebra::FunctionDescriptor::find("age")->id, "'age' requires timestamp arguments", collation);
         return;
      case 177:
         if (arguments.size() == 1) {
            // The one-argument form takes seconds only: a quoted literal is their number.
            if (isQuotedLiteralArgument(*arguments[0])) coerceExpression(arguments[0], Type(TypeTag::Double, false), true);
            makeUnaryFunction(result, std::move(arguments[0]), algebra::FunctionDescriptor::find("epochtotimestamp")->id,
               "unsupported data types in call to 'to_timestamp'", collation);
            return;
         }
         checkArgumentCount(name, arguments.size(), 2);
         makeBinaryFunction(result, std::move(arguments[0]), std::move(collations[0]), std::move(arguments[1]), std::move(collations[1]),
            algebra::FunctionDescriptor::find("totimestamp")->id, "unsupported data types in call to 'to_timestamp'", collation);
         return;
      default: break;
   }
   const Row* row = findRow(id);
   const algebra::FunctionDescriptor* operation = row ? algebra::FunctionDescriptor::find(row->operation) : nullptr;
   // A function whose operation no type implements yet cannot be typed: refused as not built rather
   // than with the message that its arguments do not fit.
   if (!operation || !codegen::hasFunctionImplementations(operation->id)) throwAtSourceRange(makeSqlstate("0A000"),
      LocalizedString(semanticAnalysisModule, "Norda cannot analyse calls of {0} yet.", name.toString()), name.begin, name.end);
   bool placesDefaulted = false, baseWritten = true;
   switch (row->fill) {
      case Fill::None:
      case Fill::AfterOneOne:
      case Fill::AfterOne: break;
      case Fill::Space:
         if (arguments.size() + 1 == row->arguments) append(makeTextConstant(" "));
         break;
      case Fill::Zero:
         placesDefaulted = arguments.size() + 1 == row->arguments;
         if (placesDefaulted) append(makeIntegerArgument(0));
         break;
      case Fill::EmptyText:
         if (arguments.size() + 1 == row->arguments) append(makeTextConstant(""));
         break;
      case Fill::MaxLength:
         // substr takes a start and a count, never the pattern and escape of the SIMILAR form of substring: quoted
         // literals there are integers.
         for (size_t i = 1; i < arguments.size(); ++i) {
            if (isUntyped(*arguments[i]) && !isNullConstant(*arguments[i]))
               assignDeducedType(arguments[i], Type(TypeTag::Integer, true));
            else if (isStringLiteral(*arguments[i]))
               coerceExpression(arguments[i], Type(TypeTag::Integer, false), true);
         }
         if (arguments.size() + 1 == row->arguments) {
            clampStartToTheString(arguments[1]);
            append(makeIntegerArgument(2147483647));
         }
         break;
      case Fill::NullOfText:
         if (arguments.size() + 1 == row->arguments) append(algebra::Const::createNull(Type(TypeTag::Varchar, true)));
         break;
      case Fill::TenFirst:
         baseWritten = arguments.size() != 1;
         if (!baseWritten) {
            arguments.insert(arguments.begin(), makeDoubleArgument(10));
            collations.insert(collations.begin(), CollateInfo());
         }
         break;
      case Fill::OwnCheckSpace:
         if (arguments.size() != 2 && arguments.size() != 3) {
            throwAtSourceRange(makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "wrong number of arguments when calling '{0}'", name.name),
               name.begin, name.end);
         }
         if (arguments.size() == 2) append(makeTextConstant(" "));
         break;
   }
   checkArgumentCount(name, arguments.size(), row->arguments);
   if (row->fill == Fill::AfterOneOne || row->fill == Fill::AfterOne) append(makeIntegerArgument(1));
   if (row->fill == Fill::AfterOneOne) append(makeIntegerArgument(1));
   typeUntypedNumberParameters(*this, id, arguments, placesDefaulted, baseWritten);
   widenRoundedInteger(*this, id, arguments, placesDefaulted);
   readLiteralParts(id, arguments);
   typeArrayOperands(*this, id, arguments);
   if (id == 4) refuseIncompatibleArrays(*this, arguments, name);
   if (!std::any_of(arguments.begin(), arguments.end(), [](const auto& argument) { return isUntyped(*argument); }))
      readLiteralArguments(*this, id, row->mode, operation->id, arguments, placesDefaulted);
   const char* message = withCalledName(row->message, name.name);
   switch (row->mode) {
      case Mode::Unary:
         makeUnaryFunction(result, std::move(arguments[0]), operation->id, message, collation);
         rescaleRounded(result, roundedPlaces(id, arguments));
         return;
      case Mode::Binary: {
         if (std::unique_ptr<algebra::Expression> both = trimOfBothSides(id, arguments)) {
            makeBinaryFunction(result, std::move(both), std::move(collations[0]), std::move(arguments[1]), std::move(collations[1]),
               algebra::FunctionDescriptor::find("trimboth")->id, message, collation);
            return;
         }
         int64_t places = roundedPlaces(id, arguments);
         makeBinaryFunction(result, std::move(arguments[0]), std::move(collations[0]), std::move(arguments[1]), std::move(collations[1]),
            operation->id, message, collation);
         rescaleRounded(result, places);
         return;
      }
      case Mode::BinarySwapped:
         makeBinaryFunction(result, std::move(arguments[1]), std::move(collations[1]), std::move(arguments[0]), std::move(collations[0]),
            operation->id, message, collation);
         return;
      case Mode::Nary:
         result = makeNaryFunction(std::move(arguments), std::move(collations), operation->id, message, collation);
         return;
   }
}

}
