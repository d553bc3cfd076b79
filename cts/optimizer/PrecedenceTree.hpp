// Precedence trees over the relations of a query graph and their linearization by rank: chains are normalized by
// absorbing children of lower rank, and sibling chains are merged by ascending rank, a head waiting while relations
// it must follow are not placed yet.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace norda {

template <class NodeSet>
struct PrecedenceNode {
   using Owned = std::unique_ptr<PrecedenceNode>;

   // A node of weight w: the factor it multiplies an intermediate result by, and its cost.
   PrecedenceNode(std::vector<uint32_t> sequence, const NodeSet& relations, double w)
      : sequence(std::move(sequence)), relations(relations), subtreeRelations(relations), t(w), cost(w),
        rank(w == 0 ? -std::numeric_limits<double>::infinity() : (w - 1) / w) {}

   std::vector<Owned> children;
   std::vector<uint32_t> sequence;
   NodeSet relations;
   NodeSet subtreeRelations;
   // Relations that must come earlier but are not ancestors.
   NodeSet missing;
   double t;
   double cost;
   double rank;

   // On a chain: absorbs the child while it has the lower rank and waits for nothing.
   void normalize() {
      while (!children.empty()) {
         PrecedenceNode& child = *children.front();
         // A rank that is not a number never compares greater.
         if (!(rank > child.rank) || !child.missing.empty()) return;
         Owned absorbed = std::move(children.front());
         children.clear();
         sequence.insert(sequence.end(), absorbed->sequence.begin(), absorbed->sequence.end());
         relations.unionWith(absorbed->relations);
         cost = cost + t * absorbed->cost;
         t = t * absorbed->t;
         rank = (t - 1) / cost;
         children = std::move(absorbed->children);
      }
   }

   // Turns the tree below this node into a chain; the nodes above the first branching are left as they are.
   void linearize() {
      PrecedenceNode* q = this;
      while (q->children.size() == 1) q = q->children.front().get();
      if (q->children.empty()) return;
      for (Owned& child : q->children) {
         child->linearize();
         for (PrecedenceNode* d = child.get(); !d->children.empty();) {
            d->normalize();
            if (!d->children.empty()) d = d->children.front().get();
         }
      }
      q->mergeChildren();
   }

   // This node's sequence followed by those of the chain below.
   std::vector<uint32_t> collectSequence() const {
      std::vector<uint32_t> result;
      for (const PrecedenceNode* node = this; node; node = node->children.empty() ? nullptr : node->children.front().get())
         result.insert(result.end(), node->sequence.begin(), node->sequence.end());
      return result;
   }

   // Replaces the child chains by one chain in ascending rank of their heads.
   void mergeChildren();
};

namespace detail {

// The heads of chains by rank, lowest on top; the array rules fix the order of equal ranks.
template <class Node>
class RankHeap {
   public:
   using Owned = std::unique_ptr<Node>;

   bool empty() const { return heap.empty(); }
   void append(Owned node) { heap.push_back(std::move(node)); }
   void build() {
      if (heap.size() < 2) return;
      for (size_t p = (heap.size() - 2) / 2 + 1; p-- > 0;) {
         Owned e = std::move(heap[p]);
         sink(std::move(e), p);
      }
   }
   void push(Owned node) {
      heap.push_back(std::move(node));
      siftUp(std::move(heap.back()), heap.size() - 1, 0);
   }
   Owned pop() {
      Owned top = std::move(heap.front());
      Owned last = std::move(heap.back());
      heap.pop_back();
      if (!heap.empty()) sink(std::move(last), 0);
      return top;
   }

   private:
   static bool greater(const Owned& x, const Owned& y) { return x->rank > y->rank; }
   // Moves the lower child up into the hole down to a leaf, then puts e there and lets it rise, not above top.
   void sink(Owned e, size_t top) {
      size_t hole = top;
      while (2 * hole + 2 < heap.size()) {
         size_t child = greater(heap[2 * hole + 2], heap[2 * hole + 1]) ? 2 * hole + 1 : 2 * hole + 2;
         heap[hole] = std::move(heap[child]);
         hole = child;
      }
      if (2 * hole + 1 == heap.size() - 1) {
         heap[hole] = std::move(heap[2 * hole + 1]);
         hole = 2 * hole + 1;
      }
      siftUp(std::move(e), hole, top);
   }
   void siftUp(Owned e, size_t hole, size_t top) {
      while (hole > top) {
         size_t parent = (hole - 1) / 2;
         if (!(heap[parent]->rank > e->rank)) break;
         heap[hole] = std::move(heap[parent]);
         hole = parent;
      }
      heap[hole] = std::move(e);
   }

   std::vector<Owned> heap;
};

}

template <class NodeSet>
void PrecedenceNode<NodeSet>::mergeChildren() {
   NodeSet pending = NodeSet::differenceOf(subtreeRelations, relations);
   detail::RankHeap<PrecedenceNode> heap;
   std::vector<Owned> deferred;
   for (Owned& child : children) {
      if (NodeSet::intersects(child->missing, pending))
         deferred.push_back(std::move(child));
      else
         heap.append(std::move(child));
   }
   children.clear();
   heap.build();
   PrecedenceNode* tail = this;
   auto releaseDeferred = [&] {
      for (size_t i = 0; i < deferred.size();) {
         if (NodeSet::intersects(deferred[i]->missing, pending)) {
            ++i;
            continue;
         }
         heap.push(std::move(deferred[i]));
         deferred[i] = std::move(deferred.back());
         deferred.pop_back();
      }
   };
   while (!heap.empty()) {
      Owned head = heap.pop();
      pending.subtract(head->relations);
      tail->subtreeRelations.unionWith(head->subtreeRelations);
      Owned next;
      if (!head->children.empty()) {
         next = std::move(head->children.front());
         head->children.clear();
      }
      PrecedenceNode* placed = head.get();
      tail->children.push_back(std::move(head));
      tail = placed;
      if (next) {
         if (NodeSet::intersects(next->missing, pending))
            deferred.push_back(std::move(next));
         else
            heap.push(std::move(next));
      }
      releaseDeferred();
   }
   // Heads that wait for relations never placed below this node still belong to the order: they follow in the
   // order they were deferred, each with its chain.
   for (Owned& waiting : deferred) {
      PrecedenceNode* placed = waiting.get();
      tail->subtreeRelations.unionWith(waiting->subtreeRelations);
      tail->children.push_back(std::move(waiting));
      tail = placed;
      while (!tail->children.empty()) tail = tail->children.front().get();
   }
}

}
