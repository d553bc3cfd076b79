// The tree index as generated code drives it: the steps of a range that generated code's search positioned
// (generated code inserts and erases entries itself).
#include "rts/index/TreeIndex.hpp"

namespace norda {

bool TreeIndex::rangeNext(Range& range) noexcept {
   if (!range.iter.depth || range.iter.stack[range.iter.depth - 1] == range.last) return false;
   return iteratorNext(range.iter);
}

bool TreeIndex::rangePrev(Range& range) noexcept {
   if (!range.iter.depth || range.iter.stack[range.iter.depth - 1] == range.last) return false;
   return iteratorPrev(range.iter);
}

}
