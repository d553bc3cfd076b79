// The tree index as generated code drives it: insertion and erasure ordered by a generated comparison of
// tuples, and the range of the entries of one search key, found by a generated comparison with the key.
#include "rts/index/TreeIndex.hpp"

#include <iterator>

namespace norda {

namespace {

using Node = TreeIndex::Node;

struct BoundComparator {
   TreeIndex::TupleComparator compare;
   void* partition;
};

int compareTuples(uint64_t a, uint64_t b, void* context) {
   auto& bound = *static_cast<BoundComparator*>(context);
   return bound.compare(bound.partition, &a, &b);
}

// Descends from the node on top of the iterator (from the root when it is empty) towards the first (d = 0)
// or the last (d = 1) entry equal to the search key; the iterator ends at the last equal node met.
template <int d>
void descendToEqual(const TreeIndex& index, TreeIndex::Iterator& iterator, TreeIndex::SearchComparator compare, void* context) {
   uint64_t depth = iterator.depth;
   Node* node = depth ? iterator.stack[depth - 1]->link[d] : index.getRoot();
   while (node && depth < std::size(iterator.stack)) {
      iterator.stack[depth++] = node;
      int c = compare(context, &node->data);
      if (c == 0) {
         iterator.depth = depth;
         node = node->link[d];
      } else {
         node = node->link[c > 0];
      }
   }
}

}

void TreeIndex::insertTuple(TreeIndex& index, uint64_t tupleId, TupleComparator compare, void* partition) {
   BoundComparator bound{compare, partition};
   index.insert(tupleId, compareTuples, &bound);
}

void TreeIndex::eraseTuple(TreeIndex& index, uint64_t tupleId, TupleComparator compare, void* partition) {
   BoundComparator bound{compare, partition};
   index.erase(tupleId, compareTuples, &bound);
}

namespace {

// The paths to the first and the last entry equal to the search key; false when there is none.
bool findEnds(const TreeIndex& index, TreeIndex::Iterator& lower, TreeIndex::Iterator& upper, TreeIndex::SearchComparator compare,
              void* context) {
   lower.depth = 0;
   upper.depth = 0;
   descendToEqual<0>(index, lower, compare, context);
   if (!lower.depth) return false;
   // The last entry lies below the first match met on the way down, as the first does.
   // The path to that match is the start of the lower one.
   for (uint64_t i = 0; i < lower.depth; ++i) {
      upper.stack[i] = lower.stack[i];
      if (compare(context, &upper.stack[i]->data) == 0) {
         upper.depth = i + 1;
         break;
      }
   }
   descendToEqual<1>(index, upper, compare, context);
   return true;
}

}

bool TreeIndex::lookupRange(TreeIndex& index, Range& range, SearchComparator compare, void* context) {
   Iterator upper;
   range.last = nullptr;
   if (!findEnds(index, range.iter, upper, compare, context)) return false;
   range.last = upper.stack[upper.depth - 1];
   return true;
}

bool TreeIndex::lookupRangeLast(TreeIndex& index, Range& range, SearchComparator compare, void* context) {
   Iterator lower;
   range.last = nullptr;
   if (!findEnds(index, lower, range.iter, compare, context)) {
      range.iter.depth = 0;
      return false;
   }
   range.last = lower.stack[lower.depth - 1];
   return true;
}

bool TreeIndex::rangeNext(Range& range) noexcept {
   if (!range.iter.depth || range.iter.stack[range.iter.depth - 1] == range.last) return false;
   return iteratorNext(range.iter);
}

bool TreeIndex::rangePrev(Range& range) noexcept {
   if (!range.iter.depth || range.iter.stack[range.iter.depth - 1] == range.last) return false;
   return iteratorPrev(range.iter);
}

}
