// Compiling the parse trees of the configuration statements.
#include "cts/compiler/SessionParameterCompiler.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/datetime/ValueText.hpp"
#include "rts/statement/SessionParameterStatement.hpp"

#include <string>
#include <vector>

namespace norda {

namespace {

// The first argument of the LocalizedStrings below.
constexpr const char* modulePath = "cts/compiler/Compiler";

using Action = ChangeParameterStatement::Action;
using sqlparser::Node;

// Builds the one statement type that all forms here compile to. Actions that carry no value, such
// as SetDefault and Reset, leave values empty.
std::unique_ptr<Statement> change(Action action, std::string name, std::vector<std::string> values = {}) {
   return std::make_unique<ChangeParameterStatement>(action, std::move(name), std::move(values));
}

// A value as written: a string, a word, a number, or a number with a minus sign.
std::string valueText(const Node* value) {
   // A negative number is parsed as a minus over its operand, so the sign has to be put back: for
   // -5 the operand gives "5" and the result is "-5".
   if (value && value->is(astql::UnaryExpression::kind) && value->variant() == astql::UnaryExpression::Minus)
      return "-" + ASTHelper::getText(value->child(astql::UnaryExpression::value));
   return ASTHelper::getText(value);
}

// Keeps the written order and one entry per element: SET search_path TO a, b gives "a" and "b",
// not one joined text.
std::vector<std::string> valueTexts(const Node* list) {
   std::vector<std::string> values;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, list); iterator.entry; ASTHelper::listNext(iterator))
      values.push_back(valueText(ASTHelper::listValue(iterator)));
   return values;
}

// SET of the parameter to the single text, or back to its default when there is none.
std::unique_ptr<Statement> setOrReset(const char* name, const Node* value) {
   // Takes a single node, unlike valueTexts, and so always sets exactly one text.
   if (!value) return change(Action::SetDefault, name);
   return change(Action::Set, name, {ASTHelper::getText(value)});
}

// An INTERVAL '...' zone, with its field qualifier or precision, analysed as the interval constant it
// writes; the zone is that constant's text.
std::string intervalZoneText(TransactionBase* transaction, const Node& zone) {
   // Owns the literal node made below, so it has to live until the analysis is done. The returned
   // string does not depend on it.
   sqlparser::ParserArena arena;
   // The same child slot, mod, holds a field qualifier in the Interval variant and a precision in
   // the other. INTERVAL '2' HOUR fills qualifier and INTERVAL(0) '2' fills precision; the unused
   // one stays null.
   const bool qualified = zone.variant() == astql::ZoneValue::Interval;
   Node* qualifier = qualified ? const_cast<Node*>(zone.child(astql::ZoneValue::mod)) : nullptr;
   Node* precision = qualified ? nullptr : const_cast<Node*>(zone.child(astql::ZoneValue::mod));
   // Rebuilds the zone as an ordinary interval literal, so the analysis handles it like one in a
   // query. The order of the children is type, qualifier, precision, text, and must match what the
   // analysis expects of a ConstInterval. The children still belong to the original tree.
   const Node* literal = arena.make({zone.begin, zone.end}, astql::Literal::kind, astql::Literal::ConstInterval,
      {const_cast<Node*>(zone.child(astql::ZoneValue::type)), qualifier, precision, const_cast<Node*>(zone.child(astql::ZoneValue::arg))});
   SemanticAnalysis analysis(transaction, {});
   std::unique_ptr<algebra::Expression> constant = analysis.analyzeExpression(*literal, Type(TypeTag::Interval, false));
   // The unchecked cast relies on the literal being analysed to a constant. The value is copied
   // into a local because format takes its address.
   const data128_t interval = static_cast<const algebra::Const&>(*constant).getValue().getData();
   return ValueText::format(&interval, Type(TypeTag::Interval, false));
}

// The zone of SET TIME ZONE as the session reads it: a name, an interval's text, or a number with its sign.
std::string zoneText(TransactionBase* transaction, const Node& zone) {
   // Chooses by how the zone was written. A number goes through valueText so that a zone of -8
   // keeps its sign, while a name is taken as plain text.
   switch (zone.variant()) {
      case astql::ZoneValue::Interval:
      case astql::ZoneValue::IntervalGeneric: return intervalZoneText(transaction, zone);
      case astql::ZoneValue::Numeric: return valueText(zone.child(astql::ZoneValue::arg));
      default: return ASTHelper::getText(zone.child(astql::ZoneValue::arg));
   }
}

// Maps each special SET form to a named parameter, so that SET TIME ZONE and SET time_zone end in
// the same kind of statement. A form it does not know yields null, whereas a known but forbidden
// one throws.
std::unique_ptr<Statement> compileSet(TransactionBase* transaction, const Node& set) {
   const Node* arguments = set.child(astql::Set::args);
   switch (set.variant()) {
      case astql::Set::Value:
         return change(Action::Set, ASTHelper::getText(set.child(astql::Set::name)), valueTexts(arguments));
      case astql::Set::Default: return change(Action::SetDefault, ASTHelper::getText(set.child(astql::Set::name)));
      case astql::Set::TimeZone:
         // No argument means back to the default. An argument that is not a zone node is not
         // compiled here and yields null.
         if (!arguments) return change(Action::SetDefault, "time_zone");
         if (!arguments->is(astql::ZoneValue::kind)) return nullptr;
         return change(Action::Set, "time_zone", {zoneText(transaction, *arguments)});
      case astql::Set::ClientEncoding: return setOrReset("client_encoding", arguments);
      case astql::Set::Role: return setOrReset("role", arguments);
      case astql::Set::SessionAuthorization: return setOrReset("session_authorization", arguments);
      // SET SCHEMA is a shorthand for search_path with one entry, and replaces the whole path.
      case astql::Set::Schema: return setOrReset("search_path", arguments);
      // FROM CURRENT is reported as a syntax error (42601), but SET CATALOG below as an
      // unsupported feature (0A000).
      case astql::Set::Current:
         throw RuntimeException(makeSqlstate("42601"), LocalizedString(modulePath, "SET FROM CURRENT not allowed here"));
      case astql::Set::Catalog:
         throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "The default database name cannot be changed."));
      default: return nullptr;
   }
}

// Uses the Reset actions, which are distinct from the SetDefault that SET ... TO DEFAULT produces.
std::unique_ptr<Statement> compileReset(const Node& reset) {
   switch (reset.variant()) {
      case astql::Reset::Variable: return change(Action::Reset, ASTHelper::getText(reset.child(astql::Reset::arg)));
      // The braces stand for the name, which is empty here because the action covers all
      // parameters.
      case astql::Reset::All: return change(Action::ResetAll, {});
      case astql::Reset::AllGlobal: return change(Action::ResetAllGlobal, {});
      case astql::Reset::TimeZone: return change(Action::Reset, "time_zone");
      case astql::Reset::SessionAuthorization: return change(Action::Reset, "session_authorization");
      default: return nullptr;
   }
}

}

// Entry point that accepts only SET and RESET statements; null tells the caller that the tree was
// not compiled here. The transaction is needed only for interval time zones, which go through the
// semantic analysis.
std::unique_ptr<Statement> compileSessionParameterStatement(TransactionBase* transaction, const Node& statement) {
   if (statement.is(astql::SetStatement::kind)) {
      // SET LOCAL lasts until the end of the transaction, which sessions cannot undo yet.
      if (statement.variant() == astql::SetStatement::Local)
         throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "SET LOCAL not implemented yet"));
      // The wrapper node only says whether the SET is LOCAL; the form and its arguments sit in the
      // child, which is checked for its kind before use.
      const Node* set = statement.child(astql::SetStatement::arg);
      if (!set || !set->is(astql::Set::kind)) return nullptr;
      return compileSet(transaction, *set);
   }
   if (statement.is(astql::ResetStatement::kind)) {
      const Node* reset = statement.child(astql::ResetStatement::arg);
      return reset && reset->is(astql::Reset::kind) ? compileReset(*reset) : nullptr;
   }
   return nullptr;
}

}
