// The VM translation's control flow: which functions are translated in which order, their frames and
// argument slots, block placement with fixups, phi copies on edges, and switches as jump tables or
// search trees.
#include "ir/VMTranslator.hpp"

#include "infra/util/RuntimeException.hpp"

#include <algorithm>
#include <string>

namespace norda::codegen {

using ir::BlockId;
using ir::IRFunction;
using ir::IRValue;
using ir::Opcode;
using ir::RecordView;
using ir::Type;

namespace {
constexpr char modulePath[] = "ir/VMTranslator";

uint32_t byteSize(uint8_t kind) { return FrameSlotAllocator::shapeOf(kind).size; }

VMOpcode copyOf(uint8_t kind) {
   switch (kind) {
      case Type::Int1: return VMOpcode::Copy1;
      case Type::Int8: return VMOpcode::Copy8;
      case Type::Int16: return VMOpcode::Copy16;
      case Type::Int32: return VMOpcode::Copy32;
      case Type::Data128: return VMOpcode::Copy128;
      default: return VMOpcode::Copy64;
   }
}

// Offsets in the families that start at 8 bits: 8, 16, 32, 64 (Ptr as 64).
uint32_t wideOffset(uint8_t kind) {
   switch (kind) {
      case Type::Int8: return 0;
      case Type::Int16: return 1;
      case Type::Int32: return 2;
      default: return 3;
   }
}

// A switch whose values spread wider than this many table entries per case uses a search tree.
constexpr uint64_t entriesPerCase = 4;
constexpr uint64_t smallestTable = 8;
// Table entries are counted in 32 bits.
constexpr uint64_t largestTable = 0x7FFFFFFF;
// Cases of a leaf of the search tree, compared one after the other.
constexpr size_t leafCases = 4;
}

VMTranslator::VMTranslator(const ir::IRContainer& container, std::span<LambdaHolder> holders, FunctionResolver resolver)
   : container(container), holders(holders), resolver(std::move(resolver)), states(container.functions.size()),
     isAddressTaken(container.functions.size(), false) {}

std::optional<uint32_t> VMTranslator::functionIndex(IRFunction function) const {
   const FunctionState& state = states[static_cast<uint32_t>(function) - 1];
   if (!state.translated) return std::nullopt;
   return state.index;
}

void VMTranslator::translate(std::span<const IRFunction> functions) {
   for (IRValue global : container.globalData) {
      RecordView view = container.record(global);
      uint64_t length = view.dataLength();
      if (length > 0xFFFFFFFFu)
         throw RuntimeException(makeSqlstate("54000"),
                                LocalizedString(modulePath, "The global data of the query exceed the VM limit of 4 GiB."));
      globalOffsets[view.number()] =
         program.addGlobal(view.data(), static_cast<uint32_t>(length), std::max<uint32_t>(view.dataAlignment(), 1));
   }
   for (IRFunction function : functions) {
      if (container.function(function).firstBlock == 0)
         throw RuntimeException(makeSqlstate("XX000"),
                                LocalizedString(modulePath, "The function {0} has no body to compile.",
                                                container.function(function).name));
      translateFunction(function);
   }
   // Translating an address-taken function can take further addresses.
   for (size_t i = 0; i < addressTaken.size(); ++i) translateFunction(addressTaken[i]);
   patchInternalCalls();
   for (uint32_t i = 0; i < program.functions.size(); ++i) program.addClosure(i);
}

void VMTranslator::patchInternalCalls() {
   for (uint32_t at : internalCalls) {
      VMInstruction& call = program.instructions[at];
      call.d = states[call.d - 1].index;
   }
}

void VMTranslator::translateFunction(IRFunction function) {
   FunctionState& state = states[static_cast<uint32_t>(function) - 1];
   const ir::FunctionInfo& info = container.function(function);
   if (info.firstBlock == 0 || state.translated) return;
   state.translated = true;
   // Callees first; a call whose callee is still on the way is patched when all are done.
   for (IRFunction callee : info.callees) translateFunction(callee);

   VMFramePlanner planner(container);
   plan = planner.planFunction(function, 16);
   temporaries = FrameSlotAllocator(plan.frameSize);
   labels.assign(info.blockCount, unresolved);
   placed.assign(info.blockCount, false);
   fixups.assign(info.blockCount, {});
   pendingEdges.clear();
   pendingOverflow = IRValue::None;

   std::vector<VMArgument> arguments;
   for (size_t i = 0; i < info.argumentValues.size(); ++i)
      arguments.push_back({byteSize(info.parameters[i].kind), registerOf(info.argumentValues[i])});
   state.index = program.addFunction(0, std::move(arguments));

   for (BlockId block : plan.blockOrder) {
      bindBlock(block);
      selectBlock(container.block(block).instructions);
   }
   program.functions[state.index].frameSize = temporaries.frameTop;
}

bool VMTranslator::startsWithPhi(BlockId block) const {
   const auto& instructions = container.block(block).instructions;
   return !instructions.empty() && container.opcodeOf(instructions.front()) == Opcode::Phi;
}

void VMTranslator::bindBlock(BlockId block) {
   currentBlock = block;
   uint32_t local = container.block(block).label;
   auto here = static_cast<uint32_t>(program.instructions.size());
   labels[local] = here;
   placed[local] = true;
   for (const BlockFixup& fixup : fixups[local]) patch(fixup.instruction, fixup.slot, here);
   fixups[local].clear();
}

void VMTranslator::patch(uint32_t instruction, uint32_t slot, uint32_t target) {
   VMInstruction& at = program.instructions[instruction];
   switch (slot) {
      case 0: at.a = target; return;
      case 1: at.b = target; return;
      case 2: at.c = target; return;
      case 3: at.d = target; return;
      case 4:
         for (uint32_t& entry : program.jumpTables[at.b])
            if (entry == unresolved) entry = target;
         return;
      default: program.jumpTables[at.b][slot - 5] = target;
   }
}

uint32_t VMTranslator::blockTarget(BlockId block, uint32_t slot) {
   auto here = static_cast<uint32_t>(program.instructions.size());
   if (startsWithPhi(block)) {
      pendingEdges.push_back({here, slot, currentBlock, block});
      return unresolved;
   }
   uint32_t local = container.block(block).label;
   if (placed[local]) return labels[local];
   fixups[local].push_back({here, slot});
   return unresolved;
}

void VMTranslator::emitPendingEdges() {
   std::vector<PendingEdge> edges;
   edges.swap(pendingEdges);
   for (const PendingEdge& edge : edges) {
      patch(edge.instruction, edge.slot, static_cast<uint32_t>(program.instructions.size()));
      emitPhiCopies(edge.target, edge.source);
      uint32_t local = container.block(edge.target).label;
      if (placed[local]) {
         emit(VMOpcode::Br, labels[local]);
      } else {
         fixups[local].push_back({static_cast<uint32_t>(program.instructions.size()), 0});
         emit(VMOpcode::Br, unresolved);
      }
   }
}

void VMTranslator::emitJump(BlockId target) {
   if (startsWithPhi(target)) emitPhiCopies(target, currentBlock);
   uint32_t local = container.block(target).label;
   if (placed[local]) {
      emit(VMOpcode::Br, labels[local]);
      return;
   }
   fixups[local].push_back({static_cast<uint32_t>(program.instructions.size()), 0});
   emit(VMOpcode::Br, unresolved);
}

void VMTranslator::emitPhiCopies(BlockId target, BlockId source) {
   // The copies of one edge happen at once: a destination is written only when no remaining copy
   // reads it, and a cycle is broken by saving one destination in a temporary.
   struct Move {
      uint32_t destination;
      uint32_t source;
      uint8_t kind;
   };
   std::vector<Move> moves;
   for (IRValue phi : container.block(target).instructions) {
      RecordView view = container.record(phi);
      if (view.opcode() != Opcode::Phi) break;
      IRValue incoming = view.phiValueFor(source);
      if (incoming == IRValue::None || incoming == phi) continue;
      uint32_t from = operandRegister(incoming);
      uint32_t to = registerOf(phi);
      if (from != to) moves.push_back({to, from, view.kind()});
   }
   std::vector<std::pair<uint32_t, uint8_t>> saved;
   while (!moves.empty()) {
      bool progressed = false;
      for (size_t i = 0; i < moves.size(); ++i) {
         bool read = std::any_of(moves.begin(), moves.end(), [&](const Move& other) {
            return &other != &moves[i] && other.source == moves[i].destination;
         });
         if (read) continue;
         emit(copyOf(moves[i].kind), moves[i].destination, moves[i].source);
         moves.erase(moves.begin() + static_cast<std::ptrdiff_t>(i));
         progressed = true;
         break;
      }
      if (progressed) continue;
      // Every remaining destination is still read: all moves lie on cycles.
      Move& first = moves.front();
      uint32_t slot = temporary(first.kind);
      saved.push_back({slot, first.kind});
      emit(copyOf(first.kind), slot, first.destination);
      uint32_t overwritten = first.destination;
      for (Move& move : moves)
         if (move.source == overwritten) move.source = slot;
   }
   for (auto [slot, kind] : saved) release(slot, kind);
}

void VMTranslator::selectSwitch(const RecordView& view) {
   IRValue condition = view.switchCondition();
   uint8_t kind = container.kindOf(condition);
   std::vector<std::pair<int64_t, uint64_t>> cases;
   for (uint64_t i = 0; i < view.caseCount(); ++i)
      cases.push_back({container.record(view.caseValue(i)).constantSigned(), i});
   std::sort(cases.begin(), cases.end());
   for (size_t i = 1; i < cases.size(); ++i)
      if (cases[i].first == cases[i - 1].first)
         throw RuntimeException(makeSqlstate("XX000"),
                                LocalizedString(modulePath, "The switch has the case value {0} twice.",
                                                std::to_string(cases[i].first)));
   if (cases.empty()) {
      emitJump(view.defaultBlock());
      return;
   }
   uint32_t selector = operandRegister(condition);
   int64_t minimum = cases.front().first;
   uint64_t span = static_cast<uint64_t>(cases.back().first) - static_cast<uint64_t>(minimum);
   if (span < std::max<uint64_t>(smallestTable, entriesPerCase * cases.size()) && span < largestTable) {
      emitTableSwitch(view, selector, kind, minimum, span, cases);
      return;
   }
   uint32_t flag = temporary(Type::Int1);
   emitSearchTree(view, selector, kind, cases, 0, cases.size(), flag);
   release(flag, Type::Int1);
}

void VMTranslator::emitTableSwitch(const RecordView& view, uint32_t selector, uint8_t kind, int64_t minimum,
                                   uint64_t span, const std::vector<std::pair<int64_t, uint64_t>>& cases) {
   // The table reads 32 bits: narrow selectors are sign-extended like their case values, and a
   // 64-bit selector is first moved to the table's range and checked, so that values that agree
   // only in their low 32 bits never meet.
   uint32_t index = selector;
   uint32_t base = static_cast<uint32_t>(minimum);
   uint32_t widened = noRegister;
   std::vector<std::pair<uint32_t, uint8_t>> scratch;
   auto scratchOf = [&](uint8_t scratchKind) {
      uint32_t slot = temporary(scratchKind);
      scratch.push_back({slot, scratchKind});
      return slot;
   };
   switch (kind) {
      case Type::Int1:
      case Type::Int8:
      case Type::Int16: {
         widened = scratchOf(Type::Int32);
         VMOpcode extend = kind == Type::Int1 ? VMOpcode::SExt1_32
                           : kind == Type::Int8 ? VMOpcode::SExt8_32
                                                : VMOpcode::SExt16_32;
         emit(extend, widened, selector);
         index = widened;
         break;
      }
      case Type::Int32: break;
      default: {
         uint32_t offset = selector;
         if (minimum != 0) {
            uint32_t minimumTemporary = noRegister;
            uint32_t minimumRegister = constant64(static_cast<uint64_t>(minimum), minimumTemporary);
            offset = scratchOf(Type::Int64);
            emit(VMOpcode::Sub64, offset, selector, minimumRegister);
            if (minimumTemporary != noRegister) release(minimumTemporary, Type::Int64);
         }
         uint32_t spanTemporary = noRegister;
         uint32_t spanRegister = constant64(span, spanTemporary);
         uint32_t inRange = scratchOf(Type::Int1);
         emit(VMOpcode::ICmpUle64, inRange, offset, spanRegister);
         if (spanTemporary != noRegister) release(spanTemporary, Type::Int64);
         auto here = static_cast<uint32_t>(program.instructions.size());
         emit(VMOpcode::CondBr, inRange, here + 1, blockTarget(view.defaultBlock(), 2));
         widened = scratchOf(Type::Int32);
         emit(VMOpcode::Trunc64_32, widened, offset);
         index = widened;
         base = 0;
      }
   }
   auto count = static_cast<uint32_t>(span + 1);
   uint32_t table = program.addJumpTable(std::vector<uint32_t>(count + 1, unresolved));
   uint32_t defaultTarget = blockTarget(view.defaultBlock(), 4);
   if (defaultTarget != unresolved)
      for (uint32_t& entry : program.jumpTables[table]) entry = defaultTarget;
   for (auto [value, caseIndex] : cases) {
      auto entry = static_cast<uint32_t>(static_cast<uint64_t>(value) - static_cast<uint64_t>(minimum));
      program.jumpTables[table][entry] = blockTarget(view.caseBlock(caseIndex), 5 + entry);
   }
   // A default block placed later is written into the entries still open when it is bound; the
   // case entries waiting for their own blocks are overwritten by their fixups afterwards.
   emit(VMOpcode::TableSwitch, index, table, count, base);
   for (auto [slot, scratchKind] : scratch) release(slot, scratchKind);
   emitPendingEdges();
}

void VMTranslator::emitSearchTree(const RecordView& view, uint32_t selector, uint8_t kind,
                                  const std::vector<std::pair<int64_t, uint64_t>>& cases, size_t begin, size_t end,
                                  uint32_t flag) {
   auto width = kind == Type::Int1 ? 0u : wideOffset(kind);
   if (end - begin <= leafCases) {
      for (size_t i = begin; i < end; ++i) {
         uint32_t value = operandRegister(view.caseValue(cases[i].second));
         emit(kind == Type::Int1 ? VMOpcode::ICmpEq1 : familyMember(VMOpcode::ICmpEq8, width), flag, selector, value);
         uint32_t target = blockTarget(view.caseBlock(cases[i].second), 1);
         uint32_t branch = emit(VMOpcode::CondBr, flag, target, unresolved);
         emitPendingEdges();
         program.instructions[branch].c = static_cast<uint32_t>(program.instructions.size());
      }
      emitJump(view.defaultBlock());
      return;
   }
   size_t middle = begin + (end - begin) / 2;
   uint32_t pivot = operandRegister(view.caseValue(cases[middle].second));
   emit(familyMember(VMOpcode::ICmpSlt8, width), flag, selector, pivot);
   auto branch = static_cast<uint32_t>(program.instructions.size());
   emit(VMOpcode::CondBr, flag, branch + 1, unresolved);
   emitSearchTree(view, selector, kind, cases, begin, middle, flag);
   program.instructions[branch].c = static_cast<uint32_t>(program.instructions.size());
   emitSearchTree(view, selector, kind, cases, middle, end, flag);
}

}
