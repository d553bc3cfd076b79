// The selectivity of a join condition of several conjuncts: the predicates of the whole join tree grouped by the base
// relations they connect, and only the groups needed to connect the left relations with the right ones counted, most
// selective first, the connections within each input divided out. Equalities that transitive closure added repeat a
// connection and so select nothing more.
#include "cts/algebra/operator/JoinSelectivity.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ExpressionKind.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/PredicateList.hpp"
#include "cts/algebra/PredicateSelectivity.hpp"
#include "cts/algebra/operator/Select.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

namespace norda::algebra {

namespace {

using RelationSet = std::set<unsigned>;

bool isSubset(const RelationSet& a, const RelationSet& b) { return std::includes(b.begin(), b.end(), a.begin(), a.end()); }

bool intersects(const RelationSet& a, const RelationSet& b) {
   return std::any_of(a.begin(), a.end(), [&](unsigned r) { return b.count(r) != 0; });
}

struct Entry {
   RelationSet relations;
   double selectivity;
   bool flag;
};

class Estimate {
   public:
   void collect(const Operator& op, RelationSet& set) {
      if (op.getKind() == OperatorKind::Select) {
         const auto& select = static_cast<const Select&>(op);
         collect(*select.getInput(), set);
         addCondition(select.getCondition());
         return;
      }
      if (const auto* join = dynamic_cast<const Join*>(&op)) {
         auto& inputs = const_cast<Join&>(*join);
         collect(*inputs.getLeft(), set);
         RelationSet second;
         collect(*inputs.getRight(), second);
         addCondition(join->getCondition());
         set.insert(second.begin(), second.end());
         return;
      }
      unsigned number = relationRows.size();
      relationRows.push_back(op.estimateOutputCardinality());
      for (const IU* iu : op.getProducedIUSet()) relationOf.emplace(iu, number);
      set.insert(number);
   }

   // Conjuncts of the join's own condition over no relation of the tree (outer values, parameters) filter as
   // independent factors; the others form the groups.
   void addCondition(const Expression* condition, bool own = false) {
      if (!condition) return;
      if (condition->getKind() == ExpressionKind::BuiltinFunction) {
         const auto& call = static_cast<const BuiltinExpression&>(*condition);
         if (call.isCallOf(FunctionDescriptor::andFunction)) {
            for (const auto& argument : call.getArguments()) addCondition(argument.get(), own);
            return;
         }
      }
      RelationSet relations;
      for (const IU* iu : condition->collectInputs())
         if (auto found = relationOf.find(iu); found != relationOf.end()) relations.insert(found->second);
      if (!relations.empty())
         groups[relations].push_back(condition);
      else if (own && !isConstantTrue(*condition))
         unattached *= getSelectivity(*condition->getValueDistribution());
   }

   double unattachedSelectivity() const { return unattached; }

   void makeEntries() {
      for (const auto& [relations, conjuncts] : groups) {
         // A combined key between two relations keeps at least one row of the larger one per row of the other.
         double largest = 0.0;
         if (relations.size() == 2)
            for (unsigned r : relations) largest = std::max(largest, relationRows[r]);
         bool flag = false;
         double selectivity = estimateConjunctSelectivity(conjuncts, largest, flag);
         entries.push_back({relations, selectivity, flag});
      }
      std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
         if (a.flag != b.flag) return a.flag;
         return a.selectivity < b.selectivity;
      });
   }

   // The product of the selectivities of the groups a spanning tree of the relations of t takes.
   double spanningProduct(const RelationSet& t) const {
      std::vector<const Entry*> candidates;
      for (const Entry& entry : entries)
         if (isSubset(entry.relations, t)) candidates.push_back(&entry);
      std::vector<RelationSet> components;
      for (unsigned r : t) components.push_back({r});
      double product = 1.0;
      for (bool progress = true; progress;) {
         progress = false;
         std::vector<const Entry*> waiting;
         for (const Entry* candidate : candidates) {
            const RelationSet& e = candidate->relations;
            bool dropped = false;
            for (size_t c = 0; c < components.size() && !dropped; ++c) {
               if (!intersects(e, components[c])) continue;
               if (isSubset(e, components[c])) {
                  dropped = true;
                  break;
               }
               for (size_t d = 0; d < components.size(); ++d) {
                  if (d == c) continue;
                  RelationSet joined = components[c];
                  joined.insert(components[d].begin(), components[d].end());
                  if (!isSubset(e, joined)) continue;
                  size_t kept = std::min(c, d), merged = std::max(c, d);
                  components[kept] = std::move(joined);
                  if (merged + 1 != components.size()) components[merged] = std::move(components.back());
                  components.pop_back();
                  product *= candidate->selectivity;
                  progress = dropped = true;
                  break;
               }
            }
            if (!dropped) waiting.push_back(candidate);
         }
         candidates = std::move(waiting);
      }
      return product;
   }

   private:
   std::vector<double> relationRows;
   std::unordered_map<const IU*, unsigned> relationOf;
   std::map<RelationSet, std::vector<const Expression*>> groups;
   std::vector<Entry> entries;
   double unattached = 1.0;
};

}

double estimateJoinTreeSelectivity(const Operator& left, const Operator& right, const Expression& condition) {
   Estimate estimate;
   RelationSet leftRelations, rightRelations;
   estimate.collect(left, leftRelations);
   estimate.collect(right, rightRelations);
   estimate.addCondition(&condition, true);
   estimate.makeEntries();
   double g = estimate.spanningProduct(leftRelations);
   double h = estimate.spanningProduct(rightRelations);
   RelationSet all = leftRelations;
   all.insert(rightRelations.begin(), rightRelations.end());
   double l = estimate.spanningProduct(all);
   if (g * h == 0.0) return 1.0;
   return l / (g * h) * estimate.unattachedSelectivity();
}

}
