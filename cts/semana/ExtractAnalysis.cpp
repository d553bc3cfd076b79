// EXTRACT(field FROM value): the field named by keyword, identifier or string becomes the extraction function of
// that field, typed through the function rules like any call of one operand; a type the field does not apply to
// is refused with the field's own message.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"

#include <string>
#include <string_view>

namespace norda {

namespace {

// Each field, its extraction function and the message for a value of a type the function does not take (it names
// the types that it does).
struct ExtractField {
   const char* field;
   const char* function;
   const char* message;
};

const ExtractField extractFields[] = {
   {"century", "extractcentury", "'century' requires a date or timestamp argument"},
   {"day", "extractday", "'day' requires a date, interval, or timestamp argument"},
   {"decade", "extractdecade", "'decade' requires a date or timestamp argument"},
   {"dow", "extractdow", "'dow' requires a date or timestamp argument"},
   {"doy", "extractdoy", "'doy' requires a date or timestamp argument"},
   {"epoch", "extractepoch", "'epoch' requires a date, interval, or timestamp argument"},
   {"hour", "extracthour", "'hour' requires a time, interval, or timestamp argument"},
   {"isodow", "extractisodow", "'isodow' requires a date or timestamp argument"},
   {"isoyear", "extractisoyear", "'isoyear' requires a date or timestamp argument"},
   {"microseconds", "extractmicroseconds", "'microseconds' requires a time or timestamp argument"},
   {"millennium", "extractmillennium", "'millennium' requires a date or timestamp argument"},
   {"milliseconds", "extractmilliseconds", "'milliseconds' requires a time or timestamp argument"},
   {"minute", "extractminute", "'minute' requires a time, interval, or timestamp argument"},
   {"month", "extractmonth", "'month' requires a date, interval, or timestamp argument"},
   {"quarter", "extractquarter", "'quarter' requires a date or timestamp argument"},
   {"second", "extractsecond", "'second' requires a time, interval, or timestamp argument"},
   {"timezone", "extracttimezone", "'timezone' requires a timestamptz argument"},
   {"timezone_hour", "extracttimezonehour", "'timezone_hour' requires a timestamptz argument"},
   {"timezone_minute", "extracttimezoneminute", "'timezone_minute' requires a timestamptz argument"},
   {"week", "extractweek", "'week' requires a date or timestamp argument"},
   {"year", "extractyear", "'year' requires a date, interval, or timestamp argument"}};

// The field of a name as written (names are matched exactly, letter case included); null for none.
const ExtractField* fieldNamed(std::string_view name) {
   for (const ExtractField& entry : extractFields)
      if (name == entry.field) return &entry;
   return nullptr;
}

}

void SemanticAnalysis::Impl::analyzeExtract(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, CollateInfo& collation) {
   const sqlparser::Node* list = node.child(astql::BuiltinExpression::arg1);
   if (!list) throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "too few arguments in call to 'EXTRACT'"));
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
   const ExtractField* extraction = fieldNamed(field);
   if (!extraction) throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "unknown extract field '{0}'", field));
   std::unique_ptr<algebra::Expression> operand;
   analyzeExpression(operand, *value, scope, input, Type(), collation);
   makeUnaryFunction(result, std::move(operand), algebra::FunctionDescriptor::find(extraction->function)->id, extraction->message, collation);
}

}
