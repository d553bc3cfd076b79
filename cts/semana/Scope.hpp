// The names one query block sees: its bindings (FROM items, or the result columns of a block),
// indexed by binding name, by schema-qualified binding name and by column name, and the scope of
// the enclosing block.
#pragma once

#include "cts/algebra/aggregation/AggregationLogic.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/ColumnReference.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace norda {

class Schema;

namespace algebra {
class GroupBy;
class Iteration;
class Join;
class IU;
class Map;
class Operator;
class SharedOperatorHolder;
}
namespace sqlparser {
struct Node;
}

class Scope;
struct SharedWithResult;

// A query of a WITH clause registered in a scope. The clause analyses it once, in a scope below the
// one of the clause, seeing the WITH queries before it and never itself or later ones, so that its
// errors are raised also when nothing reads it. Every reference reads that one result (a volatile
// expression takes one value for all of them), unless the query depends on the rows of an enclosing
// query or of a running iteration: then each reference analyses it anew where it stands.
struct WithQuery {
   const sqlparser::Node* query = nullptr;
   // The column alias list, or null.
   const sqlparser::Node* columns = nullptr;
   Scope* clauseScope = nullptr;
   // The query's place in its clause.
   uint32_t position = 0;
   // A query of a RECURSIVE clause, which may name itself.
   bool recursive = false;
   // A recursive query's own name while its body is analysed: a reference to it cannot be read.
   bool selfReference = false;
   // The name while the non-recursive term of a recursive UNION is analysed, which must not read it.
   bool seedReference = false;
   // The name while the recursive term is analysed: read as the rows the iteration's last step added, under
   // these column names; the name nodes that read it are collected, each once, since a WITH query of the
   // recursive term is analysed again at each of its references.
   algebra::Iteration* iteration = nullptr;
   std::vector<std::string> columnNames;
   std::vector<const sqlparser::Node*>* references = nullptr;
   // The result every reference reads, or null.
   std::shared_ptr<const SharedWithResult> shared;

   // The recursive query's own name this query hides, where a clause its body starts with named a query alike:
   // read instead where this query itself is not yet visible, as in its own body.
   std::shared_ptr<const WithQuery> hiddenOwnName;

   bool namesItsOwnBody() const { return selfReference || seedReference || iteration; }
};

class Scope {
   public:
   // Statement-level scopes hold a statement's result columns.
   enum class Mode : uint8_t { Block = 0, Statement = 2 };

   // Name to the positions that carry it, in order of addition; names compare byte for byte.
   using NameIndex = std::unordered_map<std::string, std::vector<uint32_t>>;

   struct ColumnEntry {
      std::string name;
      const algebra::IU* iu = nullptr;
      CollateInfo collation;
      ColumnReference origin;
      // Left out of star expansion and of column alias lists, but resolvable by name.
      bool hidden = false;
      // Reached only through its binding's name, as a side's column that USING or NATURAL merged (a.x after
      // a JOIN b USING (x)); hidden, out of unqualified lookup, but in the binding's own star.
      bool qualifiedOnly = false;
   };

   struct Binding {
      std::string schema;
      std::string name;
      std::vector<ColumnEntry> columns;
      // Column name to positions in columns; built when the binding is added to a scope.
      NameIndex columnIndex;
      // A call of a function that yields one value a row: where no column takes the binding's name, the name
      // alone reads that value.
      bool namesItsValue = false;
      // The database of a relation named without an alias: relations of two attached databases may share their
      // schema's and their own name and still meet in one FROM list. Null for every other binding.
      const Schema* database = nullptr;
   };

   // A GROUP BY key, found again by the hash of its expression's parse tree: a grouped value read
   // through the key's IU, or a constant key's value (iu null).
   struct GroupingKey {
      const sqlparser::Node* node = nullptr;
      const algebra::IU* iu = nullptr;
      SqlValue value;
      CollateInfo collation;
   };

   // A nested scope belongs to the continuous view its outer scope belongs to.
   Scope(Mode mode, Scope* outer) : mode(mode), outer(outer), continuousView(outer && outer->continuousView) {}
   Scope(const Scope&) = delete;
   Scope& operator=(const Scope&) = delete;

   const std::vector<Binding>& getBindings() const { return bindings; }
   // Appends the binding and registers its names; duplicates make a name ambiguous.
   void addBinding(Binding binding);
   // Appends copies of the other scope's bindings in order; the scope itself adds nothing.
   void addBindingsFrom(const Scope& other);
   void clearBindings();
   // One binding takes the name; none or several become one binding of that name without
   // schema holding all their columns in order.
   void renameBindings(const std::string& name);
   // Whether this scope itself has a binding under the given binding's qualified name when it has a schema, else
   // under its name, that another FROM item may not take: any one, unless both are relations of different databases.
   bool containsBinding(const Binding& binding) const;
   // Whether this scope or an outer one has a binding of the qualified name, or of the name.
   bool hasBinding(const std::string& schema, const std::string& name) const;
   bool hasBinding(const std::string& name) const;

   // The column of the name in the first scope of the chain that has it (only this one without
   // searchOuter): unique tells whether that scope has it once; the first one's collation is
   // copied out. Null when none has it. Hidden columns are found like visible ones.
   const algebra::IU* findColumn(const std::string& name, bool searchOuter, bool& unique, const Scope*& found,
      CollateInfo& collation) const;
   // The first binding of the (schema-qualified when schema is not empty) name in the first scope
   // of the chain that has one, or null; unique is false when that scope has it more than once.
   const Binding* findBinding(const std::string& schema, const std::string& name, bool& unique, const Scope*& found) const;
   // The column of that binding as findBinding finds it; unique is also false when the binding has
   // the column more than once. Null when there is no such binding or it has no such column.
   const algebra::IU* findQualifiedColumn(const std::string& schema, const std::string& table, const std::string& column,
      bool& unique, const Scope*& found, CollateInfo& collation) const;

   // The WITH query of the name visible here: the first scope of the chain that has one, where a
   // scope of a WITH query's own analysis hides the queries of its clause from its position on.
   const WithQuery* findWithQuery(const std::string& name) const;

   // Groups the rows below the block's Map (its input slot) for the aggregates of a block that
   // has no GROUP BY; "aggregates are not allowed here" once an ungrouped column has been read.
   void installGroupBy(algebra::AggregationLogic::Behavior behavior);
   // Forgets the grouping of the block.
   void clearGrouping();
   // The scope whose grouping the aggregates and grouping keys met here belong to: the enclosing block's for the
   // arguments of a set-returning function in its select list, else this one.
   Scope& groupingScope() { return groupsInOuter && outer ? outer->groupingScope() : *this; }

   // A read of a stream, a view or a WITH query, counted here and in every outer scope.
   void countStreamReference() {
      for (Scope* scope = this; scope; scope = scope->outer) ++scope->streamReferences;
   }

   Mode mode;
   Scope* outer;
   // The scope analyses the query of a continuous view, which refuses what it cannot maintain as its
   // inputs grow; streamReferences counts the streams, views and WITH queries read here and below.
   bool continuousView;
   int32_t streamReferences = 0;

   // The grouping state of a query block: aggregates may stand in the current clause; the
   // arguments of an aggregate are being analysed; the block is grouped (by groupBy); a column
   // was read in an aggregation context before the block was grouped.
   bool aggregatesAllowed = false;
   bool insideAggregate = false;
   // While insideAggregate: the arguments read a column of this block, and one of an enclosing block, directly or
   // from a subquery among them.
   bool aggregateReadsOwnColumn = false;
   bool aggregateReadsOuterColumn = false;
   bool hasGroupBy = false;
   bool ungroupedColumnSeen = false;
   // Window functions may stand in the current clause (the select list and ORDER BY); the parts of a window
   // function's call are being analysed.
   bool windowsAllowed = false;
   bool insideWindow = false;
   algebra::GroupBy* groupBy = nullptr;
   // The scope analyses the arguments of a set-returning function, which read the grouping of the outer block.
   bool groupsInOuter = false;
   // Set-returning functions may stand in the select list being analysed; those met there so far.
   bool setReturningAllowed = false;
   uint32_t setReturningCalls = 0;
   // The joins that cross the rows of the clause's input with those of its set-returning functions.
   std::vector<const algebra::Operator*> setReturningJoins;
   // In the arguments of a set-returning function: the slot of the rows it runs on.
   std::unique_ptr<algebra::Operator>* setReturningInput = nullptr;
   // The deepest level of the set-returning calls analysed here: a call has level 1, or one more than the deepest
   // call in its arguments.
   uint32_t setReturningDepth = 0;
   // The levels of the clause's set-returning calls, lowest first: each a join that crosses the rows below with
   // those of the level's calls, which run side by side, paired by their row numbers (the last one where there are
   // several; none while the level has one call).
   struct SetReturningLevel {
      uint32_t depth;
      algebra::Join* join;
      const algebra::IU* rowNumber;
      // The level's calls in the order met.
      std::vector<algebra::Operator*> calls;
   };
   std::vector<SetReturningLevel> setReturningLevels;
   // The block's Map when it has no GROUP BY; an aggregate's grouping goes below it.
   algebra::Map* map = nullptr;
   // Keyed by the hash of the key's parse tree; equal hashes are told apart by comparing trees.
   std::unordered_multimap<uint64_t, GroupingKey> groupingKeys;
   // The WINDOW clause: window name to the node that defines the window, for the block's window calls.
   std::map<std::string, const sqlparser::Node*> namedWindows;
   // The WITH queries of the query expression this scope receives, by name.
   std::unordered_map<std::string, WithQuery> withQueries;
   // In the scope of a WITH query's analysis: the outer scope's WITH queries from this position on are hidden.
   uint32_t visibleOuterWithQueries = ~uint32_t{0};

   private:
   // The positions of the bindings under the key in this scope alone.
   const std::vector<uint32_t>* bindingsUnder(const std::string& schema, const std::string& name) const;
   void index(uint32_t position);

   std::vector<Binding> bindings;
   NameIndex bindingsByName;
   // Keyed by schema, a NUL byte and the name; only bindings with a schema.
   NameIndex bindingsByQualifiedName;
   // Column name to the positions of the bindings that have it, once per column.
   NameIndex columnsByName;
};

// Whether set-returning functions may stand in what is analysed in the scope while it lives: the select list
// allows them, CASE and COALESCE forbid them again inside it.
class SetReturningPermission {
   public:
   SetReturningPermission(Scope& scope, bool allowed) : scope(scope), before(scope.setReturningAllowed) { scope.setReturningAllowed = allowed; }
   SetReturningPermission(const SetReturningPermission&) = delete;
   SetReturningPermission& operator=(const SetReturningPermission&) = delete;
   ~SetReturningPermission() { scope.setReturningAllowed = before; }

   private:
   Scope& scope;
   bool before;
};

// A WITH query's result, stored once, and the columns under which its references read it.
struct SharedWithResult {
   std::shared_ptr<algebra::SharedOperatorHolder> holder;
   std::vector<Scope::ColumnEntry> columns;
};

}
