// The clean-up before compilation: branches on constants, unreachable blocks, phi entries of
// vanished edges and unused instructions without effect.
#include "ir/IRContainer.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace norda::codegen::ir {

namespace {

// Instructions that stay whatever their uses; direct calls decide by their callee's flags.
constexpr std::array<bool, opcodeCount> makeSideEffects() {
   // All entries start false, so an opcode missing from the list counts as removable once nothing
   // uses it.
   std::array<bool, opcodeCount> effects{};
   for (Opcode opcode : {Opcode::SAddBr, Opcode::UAddBr, Opcode::SSubBr, Opcode::USubBr, Opcode::SMulBr, Opcode::UMulBr,
                         Opcode::LongMulDivBr, Opcode::Store, Opcode::StoreAtomic, Opcode::AtomicXchg, Opcode::AtomicAdd,
                         Opcode::AtomicCmpXchg, Opcode::Switch, Opcode::Br, Opcode::CondBr, Opcode::Call,
                         Opcode::CallLambda, Opcode::CallIntrinsic, Opcode::Ret, Opcode::RetVoid, Opcode::Unreachable})
      effects[static_cast<uint8_t>(opcode)] = true;
   return effects;
}
constexpr std::array<bool, opcodeCount> sideEffects = makeSideEffects();

// Copies bytes because record fields sit at arbitrary offsets in the stream, where a direct
// uint32_t access could be misaligned.
void writeU32(std::vector<uint8_t>& stream, uint32_t at, uint32_t value) { std::memcpy(stream.data() + at, &value, 4); }

bool startsWithPhi(const IRContainer& container, const BlockInfo& block) {
   return !block.instructions.empty() && container.opcodeOf(block.instructions.front()) == Opcode::Phi;
}

// Rewrites a phi with the given entries, in their order, and moves its name behind them.
void rewritePhi(std::vector<uint8_t>& stream, IRValue phi, const std::vector<std::pair<uint32_t, BlockId>>& entries) {
   // A value is its record's stream offset plus one. In a phi record the count is at +6, the
   // sorted flag at +10, the values start at +11, the blocks follow the last value, and the name
   // comes last.
   uint32_t at = static_cast<uint32_t>(phi) - 1;
   RecordView view(stream.data() + at);
   // Copied out before the count and entries are overwritten: going from 3 entries to 2 moves the
   // name from +35 to +27. The new entries must not outnumber the old ones, or the writes would
   // run past the end of the record.
   std::string name = view.name();
   auto count = static_cast<uint32_t>(entries.size());
   writeU32(stream, at + 6, count);
   for (uint32_t i = 0; i < count; ++i) {
      writeU32(stream, at + 11 + 4 * i, entries[i].first);
      writeU32(stream, at + 11 + 4 * count + 4 * i, entries[i].second);
   }
   std::memcpy(stream.data() + at + 11 + 8 * count, name.c_str(), name.size() + 1);
}

// The pairs are copies, so callers can filter or sort them and then rewrite the record they came
// from.
std::vector<std::pair<uint32_t, BlockId>> phiEntries(RecordView view) {
   std::vector<std::pair<uint32_t, BlockId>> entries;
   entries.reserve(view.phiCount());
   for (uint32_t i = 0; i < view.phiCount(); ++i)
      entries.emplace_back(static_cast<uint32_t>(view.phiValue(i)), view.phiBlock(i));
   return entries;
}

// Large phis are sorted by block, then value, so that lookups can bisect.
void sortLargePhi(std::vector<uint8_t>& stream, IRValue phi) {
   uint32_t at = static_cast<uint32_t>(phi) - 1;
   RecordView view(stream.data() + at);
   if (view.phiCount() <= 16 || view.phiSorted()) return;
   auto entries = phiEntries(view);
   std::sort(entries.begin(), entries.end(),
             [](const auto& a, const auto& b) { return std::tie(a.second, a.first) < std::tie(b.second, b.first); });
   rewritePhi(stream, phi, entries);
   // Marks the order as established, so a later call returns early. Dropping entries through
   // rewritePhi keeps the remaining order, and the flag with it.
   stream[at + 10] = 1;
}

}

// Blocks go first: removed blocks and dropped phi entries take their uses with them, so the
// instruction pass no longer counts those. A function without a first block has no body to clean.
void IRContainer::eliminateDeadCode() {
   for (FunctionInfo& info : functions) {
      if (info.firstBlock == 0) continue;
      removeUnreachableBlocks(info);
      removeDeadInstructions(info);
   }
}

// One walk from the first block both folds constant branches and marks what it reaches, so a block
// behind a folded edge is marked only if another path leads there. The block list is then
// relinked, and the phis are trimmed to the edges that remain. Labels serve as indexes and must
// lie below blockCount.
void IRContainer::removeUnreachableBlocks(FunctionInfo& info) {
   std::vector<uint8_t> reachable(info.blockCount, 0);
   std::vector<std::vector<BlockId>> removedEdges(info.blockCount);
   auto isReachable = [&](BlockId id) { return id != 0 && id <= blocks.size() && reachable[block(id).label]; };
   std::vector<BlockId> work{info.firstBlock};
   reachable[block(info.firstBlock).label] = 1;
   while (!work.empty()) {
      BlockId current = work.back();
      work.pop_back();
      const auto& instructions = block(current).instructions;
      if (instructions.empty()) continue;
      IRValue terminator = instructions.back();
      RecordView view = record(terminator);
      if (view.opcode() == Opcode::CondBr && isConstant(view.operand(0))) {
         bool truth = record(view.operand(0)).u8(6) != 0;
         BlockId taken = truth ? view.trueBlock() : view.falseBlock();
         BlockId other = truth ? view.falseBlock() : view.trueBlock();
         // A phi tells the two edges apart only by their block, so such a branch stays.
         if (!(taken == other && startsWithPhi(*this, block(taken)))) {
            uint32_t at = static_cast<uint32_t>(terminator) - 1;
            // Measured while the record is still a CondBr with its name at +18; a Br has one
            // target and its name at +10. The two ranges can overlap, hence the memmove below.
            size_t nameLength = std::strlen(view.name());
            stream[at + 4] = static_cast<uint8_t>(Opcode::Br);
            writeU32(stream, at + 6, taken);
            std::memmove(stream.data() + at + 10, stream.data() + at + 18, nameLength + 1);
            // The current block stays reachable, so the later reachability test alone would keep
            // its entry in the other block's phis; the lost edge is noted for that reason.
            if (taken != other && startsWithPhi(*this, block(other))) removedEdges[block(other).label].push_back(current);
         }
         view = record(terminator);
      }
      for (uint32_t i = 0; i < view.successorCount(); ++i) {
         BlockId successor = view.successor(i);
         if (successor == 0 || successor > blocks.size() || reachable[block(successor).label]) continue;
         reachable[block(successor).label] = 1;
         work.push_back(successor);
      }
   }

   BlockId previous = 0;
   for (BlockId id = info.firstBlock; id != 0;) {
      BlockId next = block(id).next;
      if (reachable[block(id).label]) {
         block(id).prev = previous;
         if (previous != 0)
            block(previous).next = id;
         else
            info.firstBlock = id;
         previous = id;
      }
      id = next;
   }
   // previous is not 0 here, since the first block is marked before the walk. Skipped blocks
   // remain in blocks and only leave the list.
   block(previous).next = 0;
   info.lastBlock = previous;

   for (BlockId id = info.firstBlock; id != 0; id = block(id).next) {
      std::vector<BlockId>& removed = removedEdges[block(id).label];
      std::sort(removed.begin(), removed.end());
      for (IRValue instruction : block(id).instructions) {
         if (opcodeOf(instruction) != Opcode::Phi) break;
         auto entries = phiEntries(record(instruction));
         auto kept = entries;
         std::erase_if(kept, [&](const auto& entry) {
            return !isReachable(entry.second) || std::binary_search(removed.begin(), removed.end(), entry.second);
         });
         if (kept.size() != entries.size()) rewritePhi(stream, instruction, kept);
         sortLargePhi(stream, instruction);
      }
   }
}

void IRContainer::removeDeadInstructions(FunctionInfo& info) {
   std::vector<uint32_t> uses(size_t{globalValueCount} + info.valueCount, 0);
   auto counter = [&](IRValue value) -> uint32_t* {
      if (value == IRValue::None) return nullptr;
      uint32_t index = denseIndex(value);
      return index < uses.size() ? &uses[index] : nullptr;
   };
   auto add = [&](IRValue value, uint32_t amount) {
      if (uint32_t* count = counter(value)) *count += amount;
   };
   for (BlockId id = info.firstBlock; id != 0; id = block(id).next) {
      const auto& instructions = block(id).instructions;
      for (size_t i = 0; i < instructions.size(); ++i) {
         IRValue instruction = instructions[i];
         RecordView view = record(instruction);
         for (uint32_t k = 0; k < view.operandCount(); ++k) add(view.operand(k), 1);
         // The overflow flag reads the instruction before it: the pair stays together.
         if (view.opcode() == Opcode::Overflow) {
            if (i > 0) add(instructions[i - 1], 1);
            // With this extra count an Overflow is kept even when nothing reads it, and its
            // predecessor with it.
            add(instruction, 1);
         }
         // A call whose callee is ReadOnly or Pure can go when its result is unused.
         bool keep = view.opcode() == Opcode::Call
                        ? (function(view.function()).flags & (FunctionFlags::ReadOnly | FunctionFlags::Pure)) == 0
                        : sideEffects[static_cast<uint8_t>(view.opcode())];
         // One count marks an instruction the sweep has not visited yet; the second is never
         // released and so pins what must stay.
         add(instruction, keep ? 2 : 1);
      }
   }

   std::vector<IRValue> work;
   for (BlockId id = info.firstBlock; id != 0; id = block(id).next) {
      for (IRValue instruction : block(id).instructions) {
         uint32_t* count = counter(instruction);
         if (!count) continue;
         // A count of 1 is the marker alone: nothing uses the instruction, and it dies. Otherwise
         // the marker is taken off and the uses decide later. If v2 alone uses v1 and is itself
         // unused, v1 falls from 2 to 1 on its visit; then v2 falls from 1 to 0 and releases its
         // operand, and v1 reaches 0.
         if (*count != 1) {
            --*count;
            continue;
         }
         work.push_back(instruction);
         while (!work.empty()) {
            IRValue value = work.back();
            work.pop_back();
            uint32_t* remaining = counter(value);
            if (!remaining || *remaining == 0 || --*remaining != 0) continue;
            RecordView dead = record(value);
            for (uint32_t k = 0; k < dead.operandCount(); ++k)
               if (dead.operand(k) != IRValue::None) work.push_back(dead.operand(k));
         }
      }
   }

   for (BlockId id = info.firstBlock; id != 0; id = block(id).next)
      std::erase_if(block(id).instructions, [&](IRValue instruction) {
         uint32_t* count = counter(instruction);
         return count && *count == 0;
      });
}

}
