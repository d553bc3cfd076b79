// Test support for the radix tree index: a key table that stands in for the partition, the fold-key
// callback over it, and a reading of the leaves below a child word.
#pragma once

#include "infra/osdep/Memory.hpp"
#include "rts/index/RadixTreeIndex.hpp"

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace norda::test {

using Key = std::vector<uint8_t>;

// The keys of the tuples by tuple id; keys longer than the index's buffer come back in a block of their own.
struct KeyTable {
   std::map<uint64_t, Key> keys;
   uint32_t bufferLength;
   uint64_t folds = 0;
};

inline uint8_t* foldKeyOfTable(void* partition, uint64_t tupleId, uint8_t* buffer, const LambdaHolder*) {
   auto& table = *static_cast<KeyTable*>(partition);
   ++table.folds;
   const Key& key = table.keys.at(tupleId);
   uint8_t* out = key.size() <= table.bufferLength ? buffer : static_cast<uint8_t*>(allocateMemory(key.size()));
   std::memcpy(out, key.data(), key.size());
   return out;
}

// A radix tree over a key table, released with the test.
class RadixTree {
   public:
   explicit RadixTree(uint32_t keyLength)
      : table{{}, keyLength}, index(&table, keyLength, RadixTreeIndex::FoldKey(Lambda(&holder))) {
      holder.entry = reinterpret_cast<const void*>(&foldKeyOfTable);
   }

   bool insert(uint64_t tupleId, const Key& key) {
      table.keys[tupleId] = key;
      return index.insert(table.keys[tupleId].data(), key.size(), tupleId);
   }
   bool erase(uint64_t tupleId, Key key) { return index.erase(key.data(), tupleId); }
   bool update(Key key, uint64_t oldTupleId, uint64_t newTupleId) {
      bool changed = index.update(key.data(), oldTupleId, newTupleId);
      if (changed) table.keys[newTupleId] = key;
      return changed;
   }
   uint64_t lookup(Key key) { return index.lookup(key.data(), static_cast<uint32_t>(key.size())); }
   // The tuple ids below the child word of a prefix.
   std::set<uint64_t> withPrefix(Key prefix) {
      return leavesBelow(index.lookupPrefix(prefix.data(), 0, static_cast<uint32_t>(prefix.size()), &index));
   }

   static std::set<uint64_t> leavesBelow(RadixTreeIndex::Node* word) {
      std::set<uint64_t> leaves;
      collect(word, leaves);
      return leaves;
   }
   static std::vector<RadixTreeIndex::Node*> childrenOf(RadixTreeIndex::Node* node) {
      std::vector<RadixTreeIndex::Node*> children;
      switch (node->type) {
         case 0: children.assign(static_cast<RadixTreeIndex::Node4*>(node)->children, static_cast<RadixTreeIndex::Node4*>(node)->children + node->count); break;
         case 1: children.assign(static_cast<RadixTreeIndex::Node16*>(node)->children, static_cast<RadixTreeIndex::Node16*>(node)->children + node->count); break;
         case 2:
            for (uint32_t b = 0; b < 256; ++b) {
               auto* n = static_cast<RadixTreeIndex::Node48*>(node);
               if (n->childIndex[b] != 255) children.push_back(n->children[n->childIndex[b]]);
            }
            break;
         default:
            for (uint32_t b = 0; b < 256; ++b)
               if (auto* child = static_cast<RadixTreeIndex::Node256*>(node)->children[b]) children.push_back(child);
      }
      return children;
   }

   KeyTable table;
   LambdaHolder holder;
   RadixTreeIndex index;

   private:
   static void collect(RadixTreeIndex::Node* word, std::set<uint64_t>& leaves) {
      if (!word) return;
      if (RadixTreeIndex::isLeaf(word)) {
         leaves.insert(RadixTreeIndex::tupleIdOf(word));
         return;
      }
      for (RadixTreeIndex::Node* child : childrenOf(word)) collect(child, leaves);
   }
};

inline uint64_t leafWordOf(uint64_t tupleId) { return (tupleId << 1) | 1; }

}
