// Join ordering of one region of joins: extraction, merging of filters and edges over the same relations, the query
// graph and the search of the setting, and the rebuilding of the chosen tree in the slot of the region's top join.
#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/JoinRegion.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PredicateList.hpp"
#include "cts/algebra/PredicateSelectivity.hpp"
#include "cts/algebra/operator/Select.hpp"
#include "cts/optimizer/BitSet.hpp"
#include "cts/optimizer/JoinSolver.hpp"
#include "cts/optimizer/NodeSet.hpp"
#include "cts/optimizer/OptimizerLogic.hpp"
#include "cts/optimizer/OptimizerSettings.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"

#include <algorithm>
#include <deque>
#include <sstream>
#include <utility>

namespace norda::algebra {

namespace {

// The IUs the conditions of the region's joins and Selects read: the relations must keep producing them.
void collectConditionInputs(Operator& op, IUSet& out) {
   auto* join = dynamic_cast<Join*>(&op);
   if (join && isDissolvable(*join)) {
      join->getRequiredIUs(out);
      collectConditionInputs(*join->getLeft(), out);
      collectConditionInputs(*join->getRight(), out);
   } else if (op.getKind() == OperatorKind::Select && op.getReferences().empty()) {
      auto& select = static_cast<Select&>(op);
      select.getRequiredIUs(out);
      collectConditionInputs(*select.getInput(), out);
   }
}

void combine(std::unique_ptr<Expression>& target, std::unique_ptr<Expression>&& addition) { andPredicates(target, std::move(addition)); }

// All five sets equal as they are (1), crosswise (2), or not (0).
int sameSets(const JoinEdge& a, const JoinEdge& b) {
   using S = RelationSet;
   if (!S::equals(a.required, b.required)) return 0;
   if (S::equals(a.leftRelations, b.leftRelations) && S::equals(a.rightRelations, b.rightRelations) && S::equals(a.leftConflicts, b.leftConflicts) &&
       S::equals(a.rightConflicts, b.rightConflicts))
      return 1;
   if (S::equals(a.leftRelations, b.rightRelations) && S::equals(a.rightRelations, b.leftRelations) && S::equals(a.leftConflicts, b.rightConflicts) &&
       S::equals(a.rightConflicts, b.leftConflicts))
      return 2;
   return 0;
}

// Only inner and semi edges take part in merging.
bool merges(const JoinEdge& edge) { return edge.kind == 0 || edge.kind == 4 || edge.kind == 5; }

template <class NodeSet>
NodeSet nodeSetOf(const RelationSet& set) {
   NodeSet result;
   set.forEach([&](unsigned i) { result.add(i); });
   return result;
}

// The arguments of a top-level AND, or the predicate itself.
std::vector<const Expression*> conjunctsOf(const Expression& predicate) {
   if (predicate.getKind() == ExpressionKind::BuiltinFunction) {
      auto& builtin = static_cast<const BuiltinExpression&>(predicate);
      if (builtin.getFunctionId() == FunctionDescriptor::andFunction) {
         std::vector<const Expression*> result;
         for (const auto& argument : builtin.getArguments()) result.push_back(argument.get());
         return result;
      }
   }
   return {&predicate};
}

template <class NodeSet>
typename QueryGraph<NodeSet>::Edge graphEdge(const JoinEdge& edge, const QueryGraph<NodeSet>& graph, const std::vector<const Expression*>& conjuncts) {
   typename QueryGraph<NodeSet>::Edge result;
   result.left = nodeSetOf<NodeSet>(RelationSet::unionOf(edge.leftRelations, edge.leftConflicts));
   result.right = nodeSetOf<NodeSet>(RelationSet::unionOf(edge.rightRelations, edge.rightConflicts));
   result.required = nodeSetOf<NodeSet>(edge.required);
   // Several equalities between the same relations compare a combined key (see estimateConjunctSelectivity).
   double largest = 0;
   RelationSet::unionOf(edge.leftRelations, edge.rightRelations).forEach([&](unsigned i) { largest = std::max(largest, graph.relations[i].cardinality); });
   bool equalityFound = false, keyBound = false;
   result.selectivity = estimateConjunctSelectivity(conjuncts, largest, equalityFound, &keyBound);
   // Equalities that bind every column of a key of several columns join on a key as one of a single key does.
   result.keyJoin = keyBound || std::any_of(conjuncts.begin(), conjuncts.end(), [](const Expression* c) { return c->isKeyPredicate(); });
   result.type = static_cast<typename QueryGraph<NodeSet>::EdgeType>(edge.kind + 1);
   return result;
}

// A plan that follows the joins as the query wrote them, for a region whose search found no order that keeps them.
template <class NodeSet>
class WrittenOrder {
   public:
   explicit WrittenOrder(const QueryGraph<NodeSet>& graph) : graph(graph) {}

   const PlanEntry* build(const JoinTreeNode& node) {
      if (node.isLeaf()) {
         RelationEntry& relation = relations.emplace_back();
         relation.relation = static_cast<int32_t>(node.relations.lowest());
         relation.cardinality = graph.relations[relation.relation].cardinality;
         PlanEntry& entry = joins.emplace_back();
         entry.left = &relation;
         entry.cardinality = relation.cardinality;
         return &entry;
      }
      const PlanEntry* left = build(*node.left);
      const PlanEntry* right = build(*node.right);
      PlanEntry& entry = joins.emplace_back();
      entry.left = left;
      entry.right = right;
      entry.cardinality = graph.estimateCardinality(nodeSetOf<NodeSet>(node.relations));
      return &entry;
   }

   private:
   const QueryGraph<NodeSet>& graph;
   std::deque<RelationEntry> relations;
   std::deque<PlanEntry> joins;
};

void logJoinTree(const PlanEntry& root) {
   if (!logJoinPlan.get()) return;
   logging::Log log(logging::Level::info, "query-join-plan");
   if (!log.active) return;
   std::ostringstream text;
   writeJoinTree(&root, text);
   log.writer().objectEntry("plan");
   log.writer().stringValue(text.str());
}

template <class NodeSet>
void orderRegion(JoinRegion& region, const JoinTreeNode& tree, std::unique_ptr<Operator>& slot) {
   using Graph = QueryGraph<NodeSet>;
   Graph graph;
   graph.name = "q";
   for (uint32_t i = 0; i < region.relations.size(); ++i)
      graph.addRelation({Graph::relationName(i), region.relations[i]->estimateOutputCardinality(), static_cast<int32_t>(i)});
   for (const JoinEdge& edge : region.edges) graph.addEdge(graphEdge(edge, graph, conjunctsOf(*edge.predicate)));
   for (const JoinFilter& filter : region.filters) {
      double selectivity = 1.0;
      for (const Expression* conjunct : conjunctsOf(*filter.predicate)) selectivity *= getSelectivity(*conjunct->getValueDistribution());
      graph.addSelection({nodeSetOf<NodeSet>(filter.relations), selectivity});
   }
   if (!graph.isConnected())
      for (JoinEdge& edge : region.crossEdges) {
         graph.addEdge(graphEdge(edge, graph, conjunctsOf(*edge.predicate)));
         region.edges.push_back(std::move(edge));
      }
   graph.makeConnected();
   graph.prepare();

   OptimizerLogic<NodeSet> logic;
   const PlanEntry* root = logic.findJoinOrder(graph);
   JoinSolver<NodeSet> greedy;
   if (!root) root = greedy.greedyOperatorOrdering(graph);
   WrittenOrder<NodeSet> written(graph);
   // The searches order by the graph's edges alone; a tree that would evaluate an edge against its join kind, which
   // a product added to connect the graph allows, is replaced by the order the query wrote.
   if (!root || !keepsJoinSemantics(region, *root)) root = written.build(tree);
   logJoinTree(*root);
   reconstructJoinTree(region, slot, *root);
}

}

void mergeFilters(std::vector<JoinFilter>& filters) {
   size_t live = filters.size();
   for (size_t f = 0; f + 1 < live; ++f)
      for (size_t g = f + 1; g < live;) {
         if (!RelationSet::equals(filters[f].relations, filters[g].relations)) {
            ++g;
            continue;
         }
         combine(filters[f].predicate, std::move(filters[g].predicate));
         std::swap(filters[g], filters[live - 1]);
         --live;
      }
   filters.resize(live);
}

void mergeEdges(std::vector<JoinEdge>& edges) {
   size_t live = edges.size();
   for (size_t f = 0; f + 1 < live; ++f) {
      if (!merges(edges[f])) continue;
      for (size_t g = f + 1; g < live;) {
         int match = merges(edges[g]) ? sameSets(edges[f], edges[g]) : 0;
         if (!match) {
            ++g;
            continue;
         }
         combine(edges[f].predicate, std::move(edges[g].predicate));
         // A semi edge the other way round is the mirrored semi join of this edge's sides.
         if (edges[f].kind == 0) edges[f].kind = match == 1 ? edges[g].kind : mirrorKind(edges[g].kind);
         edges[f].complex = edges[f].complex && edges[g].complex;
         std::swap(edges[g], edges[live - 1]);
         --live;
      }
   }
   edges.resize(live);
}

void orderBySimplicity(std::vector<JoinEdge>& edges) {
   size_t p = 0, e = edges.size();
   while (p < e) {
      if (!edges[p].complex) {
         ++p;
         continue;
      }
      std::swap(edges[p], edges[e - 1]);
      --e;
   }
}

void reorderJoinRegion(std::unique_ptr<Operator>& slot, OptimizerContext& context) {
   JoinRegion region;
   std::unique_ptr<JoinTreeNode> tree;
   IUSet used;
   collectConditionInputs(*slot, used);
   context.addRequired(used);
   {
      NullRejectionScope scope(region);
      extractJoinTree(region, slot, tree, context);
   }
   mergeFilters(region.filters);
   mergeEdges(region.edges);
   orderBySimplicity(region.edges);
   if (region.relations.size() <= 64)
      orderRegion<BitSet64>(region, *tree, slot);
   else
      orderRegion<BitSet>(region, *tree, slot);
}

}
