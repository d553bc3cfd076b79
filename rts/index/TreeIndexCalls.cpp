// The tree index as generated code drives it: insertion and erasure ordered by a generated comparison of
// tuples, and the steps of a range that generated code's search positioned.
#include "rts/index/TreeIndex.hpp"

namespace norda {

namespace {

struct BoundComparator {
   TreeIndex::TupleComparator compare;
   void* partition;
};

int compareTuples(uint64_t a, uint64_t b, void* context) {
   auto& bound = *static_cast<BoundComparator*>(context);
   return bound.compare(bound.partition, &a, &b);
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

bool TreeIndex::rangeNext(Range& range) noexcept {
   if (!range.iter.depth || range.iter.stack[range.iter.depth - 1] == range.last) return false;
   return iteratorNext(range.iter);
}

bool TreeIndex::rangePrev(Range& range) noexcept {
   if (!range.iter.depth || range.iter.stack[range.iter.depth - 1] == range.last) return false;
   return iteratorPrev(range.iter);
}

}
