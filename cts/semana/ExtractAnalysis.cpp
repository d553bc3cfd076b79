// EXTRACT(field FROM value): the field named by keyword, identifier or string becomes the extraction function of
// that field, typed through the function rules like any call of one operand.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"

#include <cctype>
#include <string>

namespace norda {

namespace {

// The extraction function of a field name in lower case; null for a field without one.
const char* extractionOf(const std::string& field) {
   static const struct {
      const char* field;
      const char* function;
   } fields[] = {{"century", "extractcentury"}, {"day", "extractday"}, {"decade", "extractdecade"}, {"dow", "extractdow"},
                 {"doy", "extractdoy"}, {"epoch", "extractepoch"}, {"hour", "extracthour"}, {"isodow", "extractisodow"},
                 {"isoyear", "extractisoyear"}, {"microseconds", "extractmicroseconds"}, {"millennium", "extractmillennium"},
                 {"milliseconds", "extractmilliseconds"}, {"minute", "extractminute"}, {"month", "extractmonth"},
                 {"quarter", "extractquarter"}, {"second", "extractsecond"}, {"timezone", "extracttimezone"},
                 {"timezone_hour", "extracttimezonehour"}, {"timezone_minute", "extracttimezoneminute"}, {"week", "extractweek"},
                 {"year", "extractyear"}};
   for (const auto& entry : fields)
      if (field == entry.field) return entry.function;
   return nullptr;
}

}

void SemanticAnalysis::Impl::analyzeExtract(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, CollateInfo& collation) {
   const sqlparser::Node* list = node.child(astql::BuiltinExpression::arg1);
   if (!list) ASTHelper::throwInvalidAST();
   const sqlparser::Node* spec = list->child(astql::ExtractList::spec);
   const sqlparser::Node* value = list->child(astql::ExtractList::value);
   if (!spec || !value) ASTHelper::throwInvalidAST();
   std::string field;
   switch (spec->variant()) {
      case astql::ExtractSpec::Year: field = "year"; break;
      case astql::ExtractSpec::Month: field = "month"; break;
      case astql::ExtractSpec::Day: field = "day"; break;
      case astql::ExtractSpec::Hour: field = "hour"; break;
      case astql::ExtractSpec::Minute: field = "minute"; break;
      case astql::ExtractSpec::Second: field = "second"; break;
      default: field = ASTHelper::getLiteralText(spec->child(astql::ExtractSpec::value)); break;
   }
   for (char& c : field) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
   const char* function = extractionOf(field);
   if (!function)
      throwAtNode(*spec, makeSqlstate("22023"), LocalizedString(semanticAnalysisModule, "timestamp units '{0}' not recognized", field));
   std::unique_ptr<algebra::Expression> operand;
   analyzeExpression(operand, *value, scope, input, Type(), collation);
   makeUnaryFunction(result, std::move(operand), algebra::FunctionDescriptor::find(function)->id,
      "EXTRACT requires a date, timestamp or timestamp with time zone", collation);
}

}
