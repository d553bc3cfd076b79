// Star tests and the output names of unnamed select-list values, derived from their parse trees.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CatalogNames.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda {

namespace {

// How firmly a name is derived: a type's name or "case" gives way to a name found inside.
enum class Strength : uint8_t { None, Weak, Strong };

// With Strength::None the name is not looked at, so a default-constructed Derived means that no
// name was found.
struct Derived {
   std::string name;
   Strength strength = Strength::None;
};

Derived strong(std::string name) { return {std::move(name), Strength::Strong}; }

// The first select-list entry of a plain query block, or of the leftmost block of a set operation; or null.
const sqlparser::Node* firstTarget(const sqlparser::Node* query) {
   // Options and set operations can nest in either order, so the loop peels both: for a UNION with
   // an ORDER BY around it, it goes from the options to the set operation and on to its left
   // block.
   while (query && (query->is(astql::SelectOptions::kind) || query->is(astql::SetOperation::kind)))
      query = query->is(astql::SelectOptions::kind) ? query->child(astql::SelectOptions::select) : query->child(astql::SetOperation::left);
   // Whatever remains that is no plain block, such as a VALUES list, has no select-list entry to
   // offer.
   if (!query || !query->is(astql::Select::kind)) return nullptr;
   ASTHelper::ListIterator iterator;
   ASTHelper::listBegin(iterator, query->child(astql::Select::target));
   return iterator.entry ? ASTHelper::listValue(iterator) : nullptr;
}

using SubqueryColumnNames = SemanticAnalysis::Impl::SubqueryColumnNames;

// Declared ahead because derive and deriveFromTarget call each other: a scalar subquery is named
// through its target, and a target through its value.
Derived derive(const sqlparser::Node* node, const SubqueryColumnNames* subqueries);

Derived deriveFromTarget(const sqlparser::Node* target, const SubqueryColumnNames* subqueries) {
   if (!target || !target->is(astql::Target::kind)) return {};
   // An alias is strong, so a cast around the subquery does not replace it with the type's name.
   if (const sqlparser::Node* alias = target->child(astql::Target::name)) return strong(ASTHelper::getText(alias));
   return derive(target->child(astql::Target::value), subqueries);
}

// Works down the tree recursively. Subscripts and other indirections around a value are stripped
// first, so they do not affect its name; a missing node gives no name.
Derived derive(const sqlparser::Node* node, const SubqueryColumnNames* subqueries) {
   while (node && node->is(astql::Indirection::kind)) node = node->child(astql::Indirection::value);
   if (!node) return {};
   switch (node->kind()) {
      case astql::ColumnRef::kind: {
         std::string name = ASTHelper::getLiteralText(node->child(astql::ColumnRef::name));
         ASTHelper::ListIterator iterator;
         // Each step overwrites the name, so the last one wins: s.t.a gives "a". The first element
         // that is no step ends the walk, so t.a[1] is "a" as well.
         for (ASTHelper::listBegin(iterator, node->child(astql::ColumnRef::indirection)); iterator.entry; ASTHelper::listNext(iterator)) {
            const sqlparser::Node* element = ASTHelper::listValue(iterator);
            if (!element || !element->is(astql::Indirection::kind) || element->variant() != astql::Indirection::Step) break;
            name = ASTHelper::getLiteralText(element->child(astql::Indirection::value));
         }
         return strong(std::move(name));
      }
      case astql::FunctionSpec::kind: {
         const sqlparser::Node* call = node->child(astql::FunctionSpec::call);
         if (!call || !call->is(astql::FunctionCall::kind)) return {};
         return strong(ASTHelper::getFunctionName(call->child(astql::FunctionCall::name)).name);
      }
      case astql::Cast::kind: {
         // The operand's name wins only if it is strong: a cast of column a stays "a", while a
         // cast of the constant 1 takes the type's name. In nested casts over a constant the outer
         // type wins, since the inner type's name is only weak. If the type has no catalog name,
         // the inner result is passed on, weak or empty.
         Derived inner = derive(node->child(astql::Cast::value), subqueries);
         if (inner.strength == Strength::Strong) return inner;
         const sqlparser::Node* type = node->child(astql::Cast::type);
         std::string name = type ? catalogTypeNameOf(*type) : std::string();
         return name.empty() ? inner : Derived{std::move(name), Strength::Weak};
      }
      case astql::Literal::kind: {
         // A typed literal (DATE '2020-01-02', INTERVAL '1 day') is named after its type, as a cast.
         const sqlparser::Node* type = node->child(astql::Literal::type);
         // A literal without a type, such as 1 or 'x', has no name of its own.
         if (!type) return {};
         if (node->variant() == astql::Literal::ConstInterval) return {"interval", Strength::Weak};
         // Here the type node has the form of a function name and is read as one, unlike the
         // ConstGeneric case below, which asks for the catalog's type name.
         if (node->variant() == astql::Literal::Generic) return {ASTHelper::getFunctionName(type).name, Strength::Weak};
         if (node->variant() == astql::Literal::ConstGeneric) {
            std::string name = catalogTypeNameOf(*type);
            if (!name.empty()) return {std::move(name), Strength::Weak};
         }
         return {};
      }
      case astql::BuiltinExpression::kind: {
         // Indexed by the node's variant, so the entries must keep the order of the
         // BuiltinExpression variants; a variant added in the middle needs its entry at the same
         // place. The null entry, index 14, must not reach strong(), because a std::string cannot
         // be built from a null pointer.
         static constexpr const char* names[] = {"pg_collation_for", "current_catalog", "current_date", "current_schema", "current_time",
            "current_timestamp", "current_user", "extract", "localtime", "localtimestamp", "overlay", "position", "session_user",
            "substring", nullptr, "btrim", "ltrim", "rtrim"};
         // Thrown before the table is consulted, so even asking for the name of a TREAT ends the
         // analysis.
         if (node->variant() == astql::BuiltinExpression::Treat)
            ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "TREAT not implemented yet"));
         // The table has 18 entries, so a variant of 18 or more gets no name instead of a read
         // past the end.
         return node->variant() < std::size(names) ? strong(names[node->variant()]) : Derived{};
      }
      case astql::CaseExpression::kind:
         switch (node->variant()) {
            case astql::CaseExpression::Coalesce: return strong("coalesce");
            case astql::CaseExpression::NullIf: return strong("nullif");
            case astql::CaseExpression::Greatest:
            case astql::CaseExpression::GreatestPropagateNull: return strong("greatest");
            case astql::CaseExpression::Least:
            case astql::CaseExpression::LeastPropagateNull: return strong("least");
            default: {
               // A CASE takes the name of its ELSE value where that has one.
               Derived otherwise = derive(node->child(astql::CaseExpression::defaultResult), subqueries);
               // ELSE a gives "a"; ELSE 1, a missing ELSE, or one with only a type's name gives
               // "case". That stays weak, so a cast around the CASE replaces it with the type's
               // name.
               return otherwise.strength == Strength::Strong ? otherwise : Derived{"case", Strength::Weak};
            }
         }
      // A COLLATE clause names the value as its operand does.
      case astql::BinaryExpression::kind:
         if (node->variant() == astql::BinaryExpression::Collate) return derive(node->child(astql::BinaryExpression::left), subqueries);
         return {};
      case astql::UnaryExpression::kind:
         if (node->variant() == astql::UnaryExpression::Exists) return strong("exists");
         if (node->variant() == astql::UnaryExpression::Row) return strong("row");
         return {};
      case astql::ArrayExpression::kind: return strong("array");
      case astql::SubLink::kind:
         if (node->variant() == astql::SubLink::Array) return strong("array");
         // A scalar subquery, subscripted or not, is named after its only column: as analysed (a star, TABLE or
         // VALUES has its names from there, an unnamed value "?column?"), else as its parse tree shows it.
         if (node->variant() == astql::SubLink::Scalar) {
            // The map is keyed by the address of the SubLink node, so it helps only if it was
            // filled from this same parse tree. Without a map or an entry the tree decides.
            if (subqueries) {
               auto found = subqueries->find(node);
               if (found != subqueries->end()) return strong(found->second);
            }
            return deriveFromTarget(firstTarget(node->child(astql::SubLink::subquery)), subqueries);
         }
         return {};
      default: return {};
   }
}

}

// A missing value counts as a star: an unqualified * carries no expression.
bool SemanticAnalysis::Impl::isStar(const sqlparser::Node* value) {
   if (!value) return true;
   if (!value->is(astql::ColumnRef::kind) || !value->child(astql::ColumnRef::indirection)) return false;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, value->child(astql::ColumnRef::indirection)); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node* element = ASTHelper::listValue(iterator);
      if (!element || !element->is(astql::Indirection::kind)) return false;
      // Steps are the qualifiers before the star: t.* passes one, s.t.* passes two.
      if (element->variant() == astql::Indirection::Step) continue;
      if (element->variant() != astql::Indirection::Star) return false;
      // The star has to be the last entry: anything after it, as in t.*.a, is an error and not
      // merely a false result.
      if (iterator.entry->child(astql::ListEntry::tail))
         throwAtNode(*value, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "improper use of '*'"));
      return true;
   }
   // Only steps were found, so this is a qualified column such as t.a.
   return false;
}

std::string SemanticAnalysis::Impl::implicitColumnName(const sqlparser::Node* node, const SubqueryColumnNames* subqueries) {
   Derived derived = derive(node, subqueries);
   // Weak and strong names are equal at this level; strength matters only while enclosing
   // expressions choose between names.
   return derived.strength == Strength::None ? "?column?" : derived.name;
}

}
