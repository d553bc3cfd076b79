// The VM's block order: reverse post-order, loops found by a union-find sweep over the retreating
// edges, and the final order that lays every loop out as one run headed by its header.
#include "infra/util/RuntimeException.hpp"
#include "ir/VMFramePlanner.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

namespace norda::codegen {

using ir::BlockId;
using ir::IRFunction;

namespace {
constexpr char modulePath[] = "ir/VMFramePlanner";

// Predecessor positions, flat: those of position i are entries [begin[i], begin[i + 1]), increasing.
struct Predecessors {
   std::vector<uint32_t> begin;
   std::vector<uint32_t> entries;

   std::pair<const uint32_t*, const uint32_t*> of(uint32_t position) const {
      return {entries.data() + begin[position], entries.data() + begin[position + 1]};
   }
};

// Immediate dominators over reverse post-order positions, by the iterative intersection of
// dominator-tree paths.
std::vector<uint32_t> immediateDominators(const Predecessors& predecessors, uint32_t n) {
   constexpr uint32_t none = 0xFFFFFFFF;
   std::vector<uint32_t> dominator(n, none);
   if (n == 0) return dominator;
   dominator[0] = 0;
   auto intersect = [&](uint32_t a, uint32_t b) {
      while (a != b) {
         while (a > b) a = dominator[a];
         while (b > a) b = dominator[b];
      }
      return a;
   };
   for (bool changed = true; changed;) {
      changed = false;
      for (uint32_t w = 1; w < n; ++w) {
         uint32_t next = none;
         auto [first, last] = predecessors.of(w);
         for (const uint32_t* v = first; v != last; ++v) {
            if (dominator[*v] == none) continue;
            next = next == none ? *v : intersect(*v, next);
         }
         if (next != dominator[w]) {
            dominator[w] = next;
            changed = true;
         }
      }
   }
   return dominator;
}

bool dominates(const std::vector<uint32_t>& dominator, uint32_t a, uint32_t b) {
   while (b != a && b != 0) b = dominator[b];
   return b == a;
}
}

std::vector<BlockId> VMFramePlanner::successorsOf(BlockId block) const {
   std::vector<BlockId> successors;
   const std::vector<ir::IRValue>& instructions = container.block(block).instructions;
   if (instructions.empty()) return successors;
   ir::RecordView terminator = container.record(instructions.back());
   if (!terminator.isTerminator()) return successors;
   for (uint32_t i = 0; i < terminator.successorCount(); ++i) successors.push_back(terminator.successor(i));
   return successors;
}

std::vector<uint32_t> VMFramePlanner::reversePostOrder(IRFunction function) const {
   std::vector<uint32_t> order;
   BlockId entry = container.function(function).firstBlock;
   if (entry == 0) return order;
   std::vector<bool> visited(container.blocks.size() + 1);
   std::vector<std::pair<BlockId, bool>> stack{{entry, false}};
   while (!stack.empty()) {
      auto& [block, expanded] = stack.back();
      if (expanded) {
         order.push_back(block);
         stack.pop_back();
      } else if (visited[block]) {
         stack.pop_back();
      } else {
         visited[block] = true;
         expanded = true;
         BlockId expandedBlock = block;
         for (BlockId successor : successorsOf(expandedBlock))
            if (!visited[successor]) stack.push_back({successor, false});
      }
   }
   std::reverse(order.begin(), order.end());
   return order;
}

void VMFramePlanner::orderBlocks(IRFunction function, std::vector<uint32_t>& order) {
   const ir::FunctionInfo& info = container.function(function);
   std::vector<uint32_t> rpo = reversePostOrder(function);
   auto n = static_cast<uint32_t>(rpo.size());
   loops.clear();
   blockLoop.assign(info.blockCount, 0);
   order.clear();
   if (n == 0) return;

   std::vector<uint32_t> positionOf(container.blocks.size() + 1, 0);
   for (uint32_t i = 0; i < n; ++i) positionOf[rpo[i]] = i;
   std::vector<std::vector<BlockId>> successors(n);
   Predecessors predecessors;
   predecessors.begin.assign(n + 1, 0);
   for (uint32_t i = 0; i < n; ++i) {
      successors[i] = successorsOf(rpo[i]);
      for (BlockId s : successors[i]) ++predecessors.begin[positionOf[s] + 1];
   }
   std::partial_sum(predecessors.begin.begin(), predecessors.begin.end(), predecessors.begin.begin());
   predecessors.entries.resize(predecessors.begin[n]);
   std::vector<uint32_t> fill(predecessors.begin.begin(), predecessors.begin.end() - 1);
   for (uint32_t i = 0; i < n; ++i)
      for (BlockId s : successors[i]) predecessors.entries[fill[positionOf[s]]++] = i;

   // The loops below are meant for reducible graphs: every retreating edge must lead to a block
   // that dominates its source.
   std::vector<uint32_t> dominator = immediateDominators(predecessors, n);
   for (uint32_t w = 0; w < n; ++w) {
      auto [first, last] = predecessors.of(w);
      for (const uint32_t* v = first; v != last; ++v)
         if (*v >= w && !dominates(dominator, w, *v))
            throw RuntimeException(makeSqlstate("XX000"),
                                   LocalizedString(modulePath, "The control flow of the function {0} is irreducible.",
                                                   info.name));
   }

   std::vector<uint32_t> representative(n);
   std::iota(representative.begin(), representative.end(), 0);
   auto find = [&](uint32_t x) {
      uint32_t root = x;
      while (representative[root] != root) root = representative[root];
      while (representative[x] != root) x = std::exchange(representative[x], root);
      return root;
   };
   std::vector<uint32_t> header(n, 0);
   std::vector<bool> isHeader(n), inBody(n);
   std::vector<uint32_t> body, worklist;
   for (uint32_t w = n; w-- > 0;) {
      bool selfLoop = false;
      body.clear();
      worklist.clear();
      auto [first, last] = predecessors.of(w);
      for (const uint32_t* v = first; v != last; ++v) {
         if (*v == w) selfLoop = true;
         if (*v > w) {
            uint32_t r = find(*v);
            if (r != w && !inBody[r]) {
               inBody[r] = true;
               worklist.push_back(r);
            }
         }
      }
      while (!worklist.empty()) {
         uint32_t x = worklist.back();
         worklist.pop_back();
         body.push_back(x);
         auto [begin, end] = predecessors.of(x);
         for (const uint32_t* v = begin; v != end; ++v) {
            if (*v >= x) continue;
            uint32_t r = find(*v);
            if (!inBody[r] && r != w) {
               inBody[r] = true;
               worklist.push_back(r);
            }
         }
      }
      if (selfLoop || !body.empty()) {
         for (uint32_t x : body) {
            inBody[x] = false;
            header[x] = w;
            representative[find(x)] = find(w);
         }
         isHeader[w] = true;
      }
   }
   isHeader[0] = true;

   std::vector<uint32_t> loopIndex(n, 0);
   for (uint32_t i = 0; i < n; ++i) {
      if (!isHeader[i]) continue;
      loopIndex[i] = static_cast<uint32_t>(loops.size());
      loops.push_back({0, 0, loopIndex[header[i]], 0});
   }
   auto loopCount = static_cast<uint32_t>(loops.size());
   std::vector<uint32_t> memberBegin(loopCount + 1, 0);
   for (uint32_t j = 0; j < n; ++j) ++memberBegin[loopIndex[header[j]] + 1];
   std::partial_sum(memberBegin.begin(), memberBegin.end(), memberBegin.begin());
   std::vector<uint32_t> members(n);
   std::vector<uint32_t> memberFill(memberBegin.begin(), memberBegin.end() - 1);
   for (uint32_t j = 0; j < n; ++j) members[memberFill[loopIndex[header[j]]]++] = j;
   for (uint32_t l = 1; l < loopCount; ++l) loops[l].depth = loops[loops[l].parent].depth + 1;

   std::vector<std::pair<uint32_t, uint32_t>> stack{{0, memberBegin[0]}};
   while (!stack.empty()) {
      auto& [h, k] = stack.back();
      uint32_t loop = loopIndex[h];
      if (k >= memberBegin[loop + 1]) {
         stack.pop_back();
         continue;
      }
      uint32_t j = members[k++];
      uint32_t around = loopIndex[header[j]];
      auto p = static_cast<uint32_t>(order.size());
      order.push_back(rpo[j]);
      uint32_t& innermost = blockLoop[container.block(rpo[j]).label];
      innermost = around;
      loops[around].end = p;
      if (uint32_t headed = loopIndex[j]; headed != 0) {
         loops[headed].start = loops[headed].end = p;
         innermost = headed;
         stack.push_back({j, memberBegin[headed]});
      }
   }
   for (uint32_t l = loopCount; l-- > 0;) {
      VMLoop& parent = loops[loops[l].parent];
      parent.start = std::min(parent.start, loops[l].start);
      parent.end = std::max(parent.end, loops[l].end);
   }
}

}
