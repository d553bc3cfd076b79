// The set-up, emptying and release of a partition's embedded index structures by kind.
#include "rts/index/EmbeddedIndexes.hpp"

#include "rts/index/HashIndex.hpp"
#include "rts/index/OAHashIndex.hpp"
#include "rts/index/RadixTreeIndex.hpp"
#include "rts/index/TreeIndex.hpp"

namespace norda::EmbeddedIndexes {

namespace {
// Forwards set-up, emptying, payload checks and release of an index structure to its concrete
// class, chosen by a number. The structure arrives as untyped memory, so a caller must pass the
// same kind in every call for it; another of these kinds would cast it to the wrong class. An
// unlisted kind does nothing. init has to run before the other functions.
constexpr uint32_t hashKind = 0, treeKind = 1, radixTreeKind = 2, oaHashKind = 3;
}

void init(uint32_t kind, void* structure, void* partition, uint64_t memoryNode, const void* foldKey, uint64_t keyLength) noexcept {
   switch (kind) {
      case hashKind: HashIndex::init(*static_cast<HashIndex*>(structure)); break;
      case treeKind: TreeIndex::init(*static_cast<TreeIndex*>(structure)); break;
      case radixTreeKind:
         // Only this kind uses partition, foldKey and keyLength, the length cut to 32 bits. The
         // const_cast is there because the holder is taken through a non-const pointer.
         static_cast<RadixTreeIndex*>(structure)->init(partition, static_cast<uint32_t>(keyLength),
            RadixTreeIndex::FoldKey(Lambda(static_cast<LambdaHolder*>(const_cast<void*>(foldKey)))));
         break;
      case oaHashKind: OAHashIndex::init(*static_cast<OAHashIndex*>(structure), memoryNode); break;
      default: break;
   }
}

// Leaves the structure in place for further use, unlike destroy; a cleared hash index, for
// instance, allocates its directory again at the next insert.
void clear(uint32_t kind, void* structure) noexcept {
   switch (kind) {
      case hashKind: static_cast<HashIndex*>(structure)->clear(); break;
      case treeKind: static_cast<TreeIndex*>(structure)->clear(); break;
      case radixTreeKind: static_cast<RadixTreeIndex*>(structure)->clear(); break;
      case oaHashKind: static_cast<OAHashIndex*>(structure)->clear(); break;
      default: break;
   }
}

// Not noexcept like its siblings, since it reports damage by throwing. In the hash index a
// tupleCount of 100 admits the payloads 0 to 99.
void checkPayloads(uint32_t kind, const void* structure, uint64_t tupleCount) {
   switch (kind) {
      case hashKind: static_cast<const HashIndex*>(structure)->checkPayloads(tupleCount); break;
      case treeKind: static_cast<const TreeIndex*>(structure)->checkPayloads(tupleCount); break;
      case radixTreeKind: static_cast<const RadixTreeIndex*>(structure)->checkPayloads(tupleCount); break;
      case oaHashKind: static_cast<const OAHashIndex*>(structure)->checkPayloads(tupleCount); break;
      default: break;
   }
}

// Releases what the structure holds, not the memory it lies in, which is part of the partition.
void destroy(uint32_t kind, void* structure) noexcept {
   switch (kind) {
      case hashKind: HashIndex::destroy(*static_cast<HashIndex*>(structure)); break;
      case treeKind: TreeIndex::destroy(*static_cast<TreeIndex*>(structure)); break;
      case radixTreeKind: static_cast<RadixTreeIndex*>(structure)->destroy(); break;
      case oaHashKind: OAHashIndex::destroy(*static_cast<OAHashIndex*>(structure)); break;
      default: break;
   }
}

}
