// The join-order search over the relations of a tree of inner joins and the rebuilding of the chosen tree.
#include "cts/algebra/InnerJoinOrdering.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/Join.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/algebra/PredicateList.hpp"
#include "cts/algebra/PredicateSelectivity.hpp"
#include "cts/algebra/Select.hpp"
#include "cts/optimizer/BitSet.hpp"
#include "cts/optimizer/JoinSolver.hpp"
#include "cts/optimizer/NodeSet.hpp"
#include "cts/optimizer/OptimizerLogic.hpp"
#include "cts/optimizer/OptimizerSettings.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"

#include <algorithm>
#include <sstream>
#include <unordered_set>
#include <utility>

namespace norda::algebra {

namespace {

// The predicates between the same relations: one edge of the graph (two relations) or one filter (more).
template <class NodeSet>
struct PredicateGroup {
   // Unique among the groups of one search, so at most one edge is made for a pair of relations.
   NodeSet relations;
   std::vector<JoinPredicate> predicates;
   bool applied = false;
};

// Turns the chosen plan bottom-up into inner joins. Each relation is moved out of its slot and
// each group is applied at the first join that covers it, so one instance can build one tree. Both
// vectors are held by reference and must outlive it.
template <class NodeSet>
class Rebuilder {
   public:
   Rebuilder(std::vector<std::unique_ptr<Operator>>& relations, std::vector<PredicateGroup<NodeSet>>& groups) : relations(relations), groups(groups) {}

   // The operator of the entry's subtree and its relations.
   std::unique_ptr<Operator> build(const PlanEntry& entry, NodeSet& set) {
      if (entry.isRelation()) {
         auto i = static_cast<unsigned>(entry.relationId());
         set = NodeSet::fromIndices({i});
         return std::move(relations[i]);
      }
      NodeSet leftSet, rightSet;
      std::unique_ptr<Operator> left = build(*entry.left, leftSet);
      std::unique_ptr<Operator> right = build(*entry.right, rightSet);
      set = NodeSet::unionOf(leftSet, rightSet);
      PredicateList condition;
      for (PredicateGroup<NodeSet>& group : groups) {
         // Children are built first, so a group lands on the lowest join covering it: for ((0, 1),
         // 2), group {0, 1} goes to the inner join and {0, 2} to the top one. The flag keeps
         // moved-out predicates from being used again.
         if (group.applied || !NodeSet::isSubsetOf(group.relations, set)) continue;
         group.applied = true;
         for (JoinPredicate& p : group.predicates) condition.push_back(std::move(p.predicate));
      }
      // Decides by estimates alone; the dependency test below comes afterwards because it has to
      // overrule this choice.
      if (shouldSwap(*left, *right)) std::swap(left, right);
      // A side that reads IUs of the other is evaluated per row of it: it goes right.
      IUSet leftRequired;
      left->getRequiredIUsRecursively(leftRequired);
      if (leftRequired.intersects(right->getProducedIUSet())) std::swap(left, right);
      if (condition.empty()) condition.push_back(Const::createBool(true));
      return std::make_unique<Join::Inner>(std::move(left), std::move(right), makeConjunction(condition));
   }

   private:
   // The smaller input, or the one of a single row, is the left (built) one.
   static bool shouldSwap(const Operator& left, const Operator& right) {
      double l = left.estimateOutputCardinality(), r = right.estimateOutputCardinality();
      if (r < l) return true;
      if (r > l) return false;
      // Reached when neither estimate is smaller, so the singleton tests only break ties; if both
      // sides answer alike, the order stays.
      if (right.isSingleton(false) && !left.isSingleton(false)) return true;
      return right.isSingleton(true) && !left.isSingleton(true);
   }

   std::vector<std::unique_ptr<Operator>>& relations;
   std::vector<PredicateGroup<NodeSet>>& groups;
};

void logJoinTree(const PlanEntry& root) {
   logging::Log log(logging::Level::info, "query-join-plan");
   if (!log.active) return;
   std::ostringstream text;
   writeJoinTree(&root, text);
   log.writer().objectEntry("plan");
   log.writer().stringValue(text.str());
}

// Several equalities between two relations compare a combined key (see estimateConjunctSelectivity).
double selectivityOf(const std::vector<JoinPredicate>& predicates, double leftRows, double rightRows) {
   // Borrowed pointers: this must run before the rebuilder moves the predicates out of their
   // groups.
   std::vector<const Expression*> conjuncts;
   for (const JoinPredicate& p : predicates) conjuncts.push_back(p.predicate.get());
   bool equalityFound = false;
   return estimateConjunctSelectivity(conjuncts, std::max(leftRows, rightRows), equalityFound);
}

}

// Records the operators that hold a cardinality already, a negative value meaning none, so that
// forgetEstimates can tell them from those filled in during the search.
void collectEstimated(const Operator& op, std::unordered_set<const Operator*>& estimated) {
   if (op.getStoredCardinality() >= 0) estimated.insert(&op);
   op.enumerateInputs([&](const Operator& input) { collectEstimated(input, estimated); });
}

// Membership goes by address, which survives moving the owning pointers. Joins built by the search
// are not in the set, so they are reset too.
void forgetEstimates(const Operator& op, const std::unordered_set<const Operator*>& estimated) {
   if (!estimated.count(&op)) op.setStoredCardinality(-1.0);
   op.enumerateInputs([&](const Operator& input) { forgetEstimates(input, estimated); });
}

namespace {

// Node sets of one word up to 64 relations, of several beyond.
template <class NodeSet>
std::unique_ptr<Operator> orderWith(std::vector<std::unique_ptr<Operator>>& relations, const std::vector<IUSet>& produced,
                                    std::vector<JoinPredicate>& predicates) {
   using Graph = QueryGraph<NodeSet>;
   std::vector<PredicateGroup<NodeSet>> groups;
   std::vector<JoinPredicate> outside;
   for (JoinPredicate& p : predicates) {
      NodeSet set;
      IUSet covered;
      for (unsigned i = 0; i < relations.size(); ++i)
         if (produced[i].intersects(p.used)) {
            set.add(i);
            covered.insertAll(produced[i]);
         }
      // An IU that no relation produces cannot be resolved inside this tree: if a predicate uses a
      // from relation 0 and x from none, it goes back to the caller.
      if (!p.used.isSubsetOf(covered)) {
         outside.push_back(std::move(p));
         continue;
      }
      // Predicates over the same relations share a group whatever their form: a.x = b.x and b.y =
      // a.y both map to {0, 1} and are estimated together.
      auto group = std::find_if(groups.begin(), groups.end(), [&](const PredicateGroup<NodeSet>& g) { return NodeSet::equals(g.relations, set); });
      if (group == groups.end()) group = groups.insert(groups.end(), PredicateGroup<NodeSet>{set, {}, false});
      group->predicates.push_back(std::move(p));
   }
   predicates = std::move(outside);

   // Must be taken before the first estimate below; otherwise values stored during this search
   // would look like earlier ones.
   std::unordered_set<const Operator*> estimated;
   for (const auto& relation : relations) collectEstimated(*relation, estimated);
   Graph graph;
   graph.name = "q";
   // The index serves as graph position, node bit and relation id at once, which is how the
   // rebuilder finds the operator for a leaf.
   for (unsigned i = 0; i < relations.size(); ++i) graph.addRelation({Graph::relationName(i), relations[i]->estimateOutputCardinality(), static_cast<int32_t>(i)});
   for (const PredicateGroup<NodeSet>& group : groups) {
      if (group.relations.count() == 2) {
         unsigned first = group.relations.lowest();
         NodeSet rest = NodeSet::differenceOf(group.relations, NodeSet::fromIndices({first}));
         double selectivity = selectivityOf(group.predicates, graph.relations[first].cardinality, graph.relations[rest.lowest()].cardinality);
         typename Graph::Edge edge;
         edge.left = NodeSet::fromIndices({first});
         edge.right = rest;
         edge.selectivity = selectivity;
         edge.type = Graph::EdgeType::Join;
         graph.addEdge(edge);
      } else {
         // Multiplying treats the predicates as independent: selectivities 0.1 and 0.5 give 0.05.
         double selectivity = 1.0;
         for (const JoinPredicate& p : group.predicates) selectivity *= getSelectivity(*p.predicate->getValueDistribution());
         graph.addSelection({group.relations, selectivity});
      }
   }
   graph.makeConnected();
   graph.prepare();

   OptimizerLogic<NodeSet> logic;
   const PlanEntry* root = logic.findJoinOrder(graph);
   // A search may find no plan of all relations; the greedy order on the connected graph always does.
   JoinSolver<NodeSet> fallback;
   if (!root) root = fallback.greedyOperatorOrdering(graph);
   if (logJoinPlan.get()) logJoinTree(*root);
   NodeSet all;
   Rebuilder<NodeSet> rebuilder(relations, groups);
   std::unique_ptr<Operator> tree = rebuilder.build(*root, all);
   // A group of one relation (never made by the caller) filters the whole tree.
   PredicateList rest;
   // The root join covers all relations, so groups remain only when a single relation produced no
   // join.
   for (PredicateGroup<NodeSet>& group : groups)
      if (!group.applied)
         for (JoinPredicate& p : group.predicates) rest.push_back(std::move(p.predicate));
   if (!rest.empty()) tree = std::make_unique<Select>(std::move(tree), makeConjunction(rest));
   // Comes last because the rebuilder asks for estimates too when it orders the inputs.
   forgetEstimates(*tree, estimated);
   return tree;
}

}

// Entry i of produced must describe relation i. Afterwards the relation slots are null and
// predicates keeps only those that use an IU no relation produces; with no relations the result is
// null and predicates stays untouched.
std::unique_ptr<Operator> orderInnerJoins(std::vector<std::unique_ptr<Operator>>& relations, const std::vector<IUSet>& produced,
                                          std::vector<JoinPredicate>& predicates) {
   if (relations.empty()) return nullptr;
   if (relations.size() > 64) return orderWith<BitSet>(relations, produced, predicates);
   return orderWith<BitSet64>(relations, produced, predicates);
}

}
