// A compact text of predicate trees over integers for the tests of rewrites: calls by name, comparisons
// infix, lookups with their tables, IU references by the names the test gives them.
#pragma once

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/ConstTableLookup.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IntervalTableLookup.hpp"
#include "cts/algebra/QuantifiedExpression.hpp"
#include "cts/algebra/UnaryExpression.hpp"

#include <map>
#include <string>

namespace norda::algebra::test {

// Turns an expression tree into one line of text, so that a test can compare a rewritten predicate
// with a string. expressionText switches on the kind of the node and calls itself for the
// children, passing the map of IU names along. Constants and the values of a lookup end in
// valueText; intervals go through boundsText, which uses valueText for its bounds.
inline std::string valueText(const SqlValue& value) {
   // Null is tested before the type, so a null Bool prints NULL and not FALSE.
   if (value.isNull()) return "NULL";
   if (value.getType().getTag() == TypeTag::Bool) return value.isTrue() ? "TRUE" : "FALSE";
   return std::to_string(value.getIntegerValue(value.getType()));
}

// A missing bound prints as a dash beside a round bracket: from 3 inclusive without an upper bound
// gives [3,-), and no bounds at all give (-,-).
inline std::string boundsText(const IntervalTable::Interval& interval) {
   std::string text = interval.lower.isBounded() ? (interval.lower.inclusive ? "[" : "(") + valueText(interval.lower.value) : "(-";
   text += ",";
   text += interval.upper.isBounded() ? valueText(interval.upper.value) + (interval.upper.inclusive ? "]" : ")") : "-)";
   return text;
}

inline std::string expressionText(const Expression& e, const std::map<const IU*, std::string>& names) {
   // Generic over the container, since it serves call arguments, lookup inputs and the set of a
   // quantor.
   auto list = [&](auto& items) {
      std::string text;
      for (auto& item : items) text += (text.empty() ? "" : ", ") + expressionText(*item, names);
      return text;
   };
   switch (e.getKind()) {
      case ExpressionKind::IURef: {
         auto found = names.find(static_cast<const IURef&>(e).getIU());
         return found == names.end() ? "?" : found->second;
      }
      case ExpressionKind::Const: return valueText(static_cast<const Const&>(e).getValue());
      case ExpressionKind::Comparison: {
         // Indexed by the numeric value of the mode, so the entries must keep the order and number
         // of the enum's values.
         static const char* modes[] = {"=", "<>", "is", "is not", "<", "<=", ">", ">="};
         auto& c = static_cast<const Comparison&>(e);
         return "(" + expressionText(c.getLeft(), names) + " " + modes[static_cast<int>(c.getMode())] + " " + expressionText(c.getRight(), names) + ")";
      }
      case ExpressionKind::BuiltinFunction: {
         auto& call = static_cast<const BuiltinExpression&>(e);
         return std::string(FunctionDescriptor::get(call.getFunctionId()).name) + "(" + list(call.getArguments()) + ")";
      }
      case ExpressionKind::UnaryFunction: {
         auto& call = static_cast<const UnaryExpression&>(e);
         return std::string(FunctionDescriptor::get(call.getFunctionId()).name) + "(" + expressionText(call.getOperand(), names) + ")";
      }
      case ExpressionKind::Lookup: {
         auto& lookup = static_cast<const ConstTableLookup&>(e);
         std::string values;
         for (auto& value : lookup.getValues()) values += (values.empty() ? "" : ", ") + valueText(value);
         return "lookup(" + list(lookup.getInputs()) + "; " + values + ")";
      }
      case ExpressionKind::LookupInterval: {
         auto& lookup = static_cast<const IntervalTableLookup&>(e);
         // For an input named a, one interval from 1 to below 5 and a range without bounds, the
         // result is intervals(a; [1,5); outside (-,-)).
         std::string text = std::string(lookup.isNegated() ? "not " : "") + "intervals(" + expressionText(lookup.getInput(), names) + ";";
         for (auto& interval : lookup.getTable().intervals) text += " " + boundsText(interval);
         return text + "; outside " + boundsText(lookup.getTable().range) + ")";
      }
      case ExpressionKind::Quantor: {
         // Six entries for all come first, then six for some in the same order, so mode 6 prints
         // as "= some".
         static const char* modes[] = {"= all", "<> all", "< all", "<= all", "> all", ">= all", "= some", "<> some", "< some", "<= some", "> some", ">= some"};
         auto& q = static_cast<const QuantifiedExpression&>(e);
         return "(" + expressionText(q.getValue(), names) + " " + modes[static_cast<int>(q.getMode())] + " (" + list(q.getSet()) + "))";
      }
      case ExpressionKind::Error: return "error";
      // Kinds without a case of their own share one word, so two such nodes cannot be told apart
      // in the text.
      default: return "other";
   }
}

}
