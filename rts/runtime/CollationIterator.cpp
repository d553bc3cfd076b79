// Restarting a collation element stream and appending elements to its buffer.
#include "rts/runtime/CollationIterator.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"

namespace norda {

void CollationIterator::restart(const char* begin, uint32_t newMask) noexcept {
   position = begin;
   mask = newMask;
   count = 0;
   readIndex = 0;
   pendingCount = 0;
   pendingPosition = 0;
}

void appendCollationWeights(CollationIterator& iterator, uint32_t count, uint32_t element) {
   // The buffer is a fixed array: more elements would be written past it.
   if (count > CollationIterator::bufferCapacity - iterator.count)
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString("rts/runtime/CollationIterator", "{0} collation elements do not fit into the buffer holding {1}", count,
            iterator.count));
   for (uint32_t i = 0; i < count; ++i) {
      iterator.elements[iterator.count] = element;
      iterator.sources[iterator.count] = 0;
      ++iterator.count;
   }
}

}
