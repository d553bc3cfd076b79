// Star tests and the output names of unnamed select-list values, derived from their parse trees.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda {

bool SemanticAnalysis::Impl::isStar(const sqlparser::Node* value) {
   if (!value) return true;
   if (!value->is(astql::ColumnRef::kind) || !value->child(astql::ColumnRef::indirection)) return false;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, value->child(astql::ColumnRef::indirection)); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node* element = ASTHelper::listValue(iterator);
      if (!element || !element->is(astql::Indirection::kind)) return false;
      if (element->variant() == astql::Indirection::Step) continue;
      if (element->variant() != astql::Indirection::Star) return false;
      if (iterator.entry->child(astql::ListEntry::tail))
         throwAtNode(*value, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "improper use of '*'"));
      return true;
   }
   return false;
}

std::string SemanticAnalysis::Impl::implicitColumnName(const sqlparser::Node* node, uint32_t position) {
   while (node && node->is(astql::Indirection::kind)) node = node->child(astql::Indirection::value);
   std::string byPosition = std::to_string(uint64_t{position} + 1);
   if (!node) return byPosition;
   switch (node->kind()) {
      case astql::ColumnRef::kind: {
         std::string name = ASTHelper::getLiteralText(node->child(astql::ColumnRef::name));
         ASTHelper::ListIterator iterator;
         for (ASTHelper::listBegin(iterator, node->child(astql::ColumnRef::indirection)); iterator.entry; ASTHelper::listNext(iterator)) {
            const sqlparser::Node* element = ASTHelper::listValue(iterator);
            if (!element || !element->is(astql::Indirection::kind) || element->variant() != astql::Indirection::Step) break;
            name = ASTHelper::getLiteralText(element->child(astql::Indirection::value));
         }
         return name;
      }
      case astql::FunctionSpec::kind: {
         const sqlparser::Node* call = node->child(astql::FunctionSpec::call);
         if (!call || !call->is(astql::FunctionCall::kind)) return byPosition;
         return ASTHelper::getFunctionName(call->child(astql::FunctionCall::name)).name;
      }
      case astql::Cast::kind: return implicitColumnName(node->child(astql::Cast::value), position);
      case astql::BuiltinExpression::kind: {
         static constexpr const char* names[] = {"collation", "current_database", "date", "current_schema", "timetz", "now",
            "current_user", "date_part", "time", "timestamp", "overlay", "position", "session_user", "substring", nullptr,
            "btrim", "ltrim", "rtrim"};
         if (node->variant() == astql::BuiltinExpression::Treat)
            ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "TREAT not implemented yet"));
         return node->variant() < std::size(names) ? names[node->variant()] : byPosition;
      }
      case astql::CaseExpression::kind:
         switch (node->variant()) {
            case astql::CaseExpression::Coalesce: return "coalesce";
            case astql::CaseExpression::NullIf: return "nullif";
            case astql::CaseExpression::Greatest:
            case astql::CaseExpression::GreatestPropagateNull: return "greatest";
            case astql::CaseExpression::Least:
            case astql::CaseExpression::LeastPropagateNull: return "least";
            default: return "case";
         }
      default: return byPosition;
   }
}

}
