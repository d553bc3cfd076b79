// The name indexes of a scope and the lookups of bindings and columns along the scope chain.
#include "cts/semana/Scope.hpp"

#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/semana/SemanticAnalysisImpl.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <utility>

namespace norda {

namespace {

// Stores the bindings of a scope in one vector and finds them through indexes that hold positions
// in it, so the vector and the indexes have to change together. Bindings enter through addBinding,
// which also builds each binding's own column index. Lookups go from the inner scope outwards and
// stop at the first scope that has the name, so inner names hide outer ones; more than one
// position under a name means it is ambiguous. The grouping of a block and the visibility of WITH
// queries along the same chain are handled here too.
std::string qualifiedKey(const std::string& schema, const std::string& name) {
   std::string key = schema;
   // Without the separator, schema ab with name c and schema a with name bc would share the key
   // abc.
   key.push_back('\0');
   key += name;
   return key;
}

// A list that is found is never empty, because each key is created together with its first
// position. Callers therefore take front() unchecked.
const std::vector<uint32_t>* positionsOf(const Scope::NameIndex& index, const std::string& key) {
   auto found = index.find(key);
   return found == index.end() ? nullptr : &found->second;
}

}

void Scope::addBinding(Binding binding) {
   // A binding copied from another scope brings a filled index. Kept, x at [0] would become [0, 0]
   // and look ambiguous.
   binding.columnIndex.clear();
   for (uint32_t i = 0; i < binding.columns.size(); ++i) binding.columnIndex[binding.columns[i].name].push_back(i);
   bindings.push_back(std::move(binding));
   index(static_cast<uint32_t>(bindings.size() - 1));
}

// Must run after the binding is in the vector. A column adds its binding's position once per
// occurrence: a(x) and b(x) give x the list [0, 1], one binding with x twice gives [0, 0], and
// both count as ambiguous.
void Scope::index(uint32_t position) {
   const Binding& binding = bindings[position];
   bindingsByName[binding.name].push_back(position);
   if (!binding.schema.empty()) bindingsByQualifiedName[qualifiedKey(binding.schema, binding.name)].push_back(position);
   for (const ColumnEntry& column : binding.columns)
      if (!column.qualifiedOnly) columnsByName[column.name].push_back(position);
}

void Scope::addBindingsFrom(const Scope& other) {
   // Adding to the vector while the loop runs over it would invalidate the iteration.
   if (&other == this) return;
   for (const Binding& binding : other.bindings) addBinding(binding);
}

// The indexes go with the vector, or their positions would point past its end.
void Scope::clearBindings() {
   bindings.clear();
   bindingsByName.clear();
   bindingsByQualifiedName.clear();
   columnsByName.clear();
}

void Scope::renameBindings(const std::string& name) {
   // Columns reached only through the old bindings' names go with those names.
   bool qualifiedOnly = false;
   // One such column is enough to force the merge below, even with a single binding.
   for (const Binding& binding : bindings)
      for (const ColumnEntry& column : binding.columns) qualifiedOnly |= column.qualifiedOnly;
   if (bindings.size() == 1 && !qualifiedOnly) {
      bindings.front().name = name;
      // An alias names the item whatever it reads.
      bindings.front().database = nullptr;
   } else {
      // Columns keep their order and IUs, so a name two bindings shared stays ambiguous. With no
      // bindings the result is an empty one under the new name.
      Binding merged;
      merged.name = name;
      for (Binding& binding : bindings)
         for (ColumnEntry& column : binding.columns)
            if (!column.qualifiedOnly) merged.columns.push_back(std::move(column));
      clearBindings();
      addBinding(std::move(merged));
   }
   // Either branch leaves exactly one binding, at position 0, so the name index is rebuilt with
   // that single entry.
   bindingsByName.clear();
   bindingsByName[name].push_back(0);
}

const std::vector<uint32_t>* Scope::bindingsUnder(const std::string& schema, const std::string& name) const {
   return schema.empty() ? positionsOf(bindingsByName, name) : positionsOf(bindingsByQualifiedName, qualifiedKey(schema, name));
}

bool Scope::containsBinding(const Binding& binding) const {
   const std::vector<uint32_t>* positions = bindingsUnder(binding.schema, binding.name);
   if (!positions) return false;
   for (uint32_t position : *positions) {
      const Schema* database = bindings[position].database;
      // Two relations s.t of different databases may stand side by side; if either side has no
      // database, as with an alias, the equal name is a clash.
      if (!database || !binding.database || database == binding.database) return true;
   }
   return false;
}

bool Scope::hasBinding(const std::string& schema, const std::string& name) const {
   for (const Scope* scope = this; scope; scope = scope->outer)
      if (scope->bindingsUnder(schema, name)) return true;
   return false;
}

bool Scope::hasBinding(const std::string& name) const { return hasBinding({}, name); }

const algebra::IU* Scope::findColumn(const std::string& name, bool searchOuter, bool& unique, const Scope*& found,
   CollateInfo& collation) const {
   // The first scope with the name ends the search even if the name is ambiguous there. On null,
   // unique, found and collation are left as they were.
   for (const Scope* scope = this; scope; scope = searchOuter ? scope->outer : nullptr) {
      const std::vector<uint32_t>* positions = positionsOf(scope->columnsByName, name);
      if (!positions) continue;
      found = scope;
      unique = positions->size() == 1;
      const Binding& binding = scope->bindings[positions->front()];
      // at() cannot fail: the position was listed under this name because the binding has such a
      // column.
      const ColumnEntry& column = binding.columns[binding.columnIndex.at(name).front()];
      collation = column.collation;
      return column.iu;
   }
   return nullptr;
}

const Scope::Binding* Scope::findBinding(const std::string& schema, const std::string& name, bool& unique, const Scope*& found) const {
   for (const Scope* scope = this; scope; scope = scope->outer) {
      const std::vector<uint32_t>* positions = scope->bindingsUnder(schema, name);
      if (!positions) continue;
      found = scope;
      unique = positions->size() == 1;
      // Points into the vector, so it is valid until bindings are added or cleared.
      return &scope->bindings[positions->front()];
   }
   return nullptr;
}

const algebra::IU* Scope::findQualifiedColumn(const std::string& schema, const std::string& table, const std::string& column,
   bool& unique, const Scope*& found, CollateInfo& collation) const {
   const Binding* binding = findBinding(schema, table, unique, found);
   if (!binding) return nullptr;
   const std::vector<uint32_t>* positions = positionsOf(binding->columnIndex, column);
   // A binding without the column ends the search: an inner t hides an outer t even when just the
   // outer one has it. unique and found are already set by then.
   if (!positions) return nullptr;
   // Can turn unique to false but never back to true, so an ambiguous binding stays ambiguous.
   if (positions->size() > 1) unique = false;
   const ColumnEntry& entry = binding->columns[positions->front()];
   collation = entry.collation;
   return entry.iu;
}

void Scope::installGroupBy(algebra::AggregationLogic::Behavior behavior) {
   // A column read before grouping refers to the ungrouped rows, which a GroupBy put in afterwards
   // would replace.
   if (ungroupedColumnSeen || !map)
      throw RuntimeException(makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "aggregates are not allowed here"));
   // Splices by reference: the Map's input moves into the new GroupBy, which then takes its place
   // in the slot, turning Map over input into Map over GroupBy over input. The raw pointer is
   // taken before ownership moves on. A second call would stack another GroupBy.
   std::unique_ptr<algebra::Operator>& slot = map->getInput();
   auto grouping = std::make_unique<algebra::GroupBy>(std::move(slot), behavior);
   groupBy = grouping.get();
   slot = std::move(grouping);
   hasGroupBy = true;
}

void Scope::clearGrouping() {
   aggregatesAllowed = insideAggregate = hasGroupBy = ungroupedColumnSeen = windowsAllowed = insideWindow = false;
   // These pointers do not own the operators; a GroupBy already installed stays in the tree.
   groupBy = nullptr;
   map = nullptr;
   groupingKeys.clear();
}

const WithQuery* Scope::findWithQuery(const std::string& name) const {
   // The starting scope hides nothing, as positions lie below this value.
   uint32_t visible = ~uint32_t{0};
   for (const Scope* scope = this; scope; scope = scope->outer) {
      auto found = scope->withQueries.find(name);
      // A recursive query's own name, registered where its body is analysed, is no member of a WITH clause
      // there: a clause the body itself starts with, whose queries share that scope, does not hide it.
      if (found != scope->withQueries.end()) {
         // While the query at position 1 is analysed the limit is 1: position 0 is seen, 1 and
         // later are not, unless the entry names its own body.
         if (found->second.position < visible || found->second.namesItsOwnBody()) return &found->second;
         if (found->second.hiddenOwnName) return found->second.hiddenOwnName.get();
      }
      // Sets the limit for the next scope outwards alone. An entry hidden in this scope does not
      // stop the walk, so a query of the same name further out can still be found.
      visible = scope->visibleOuterWithQueries;
   }
   return nullptr;
}

}
