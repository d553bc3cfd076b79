// Tests of the IR program model: the byte encoding of records, shared constants, functions, blocks,
// declarations, value numbering and the limits of the format.
#include "IRTestSupport.hpp"

#include "ir/IRCodegen.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace norda::codegen::ir {
// Needed by the dependency test, which turns this setting on. The declaration must sit in the same
// namespace as the definition, or the program does not link.
extern Setting<bool> logCompilationDependencies;
}

using namespace norda;
using namespace norda::codegen::ir;
using namespace norda::codegen::ir::test;

namespace {

// Provides a real function address for the declarations; the tests take the address and do not
// call it.
int32_t runtimeTarget(int64_t value) { return static_cast<int32_t>(value); }
// The body differs from the one above, so even a linker that merges identical functions keeps two
// addresses. The test of declarations keyed by address depends on that.
int32_t otherRuntimeTarget(int64_t value) { return static_cast<int32_t>(value + 1); }

// A record holds a 32-bit number, an opcode byte, a type byte, the operands, and then the name
// closed by a NUL. Operands are byte positions in the stream, not value numbers.
TEST(IRProgramModel, RecordsArePackedLittleEndianWithTheirNames) {
   UnitBuilder unit;
   IRValue x = unit.argument(0), y = unit.argument(1);
   EXPECT_EQ(unit.bytes(x), concat({le32(0), {13, Type::Int64}, le32(0), text("x"), {0}}));
   // The handle of a value is the position of its record. The record of x starts at 1 and takes 4
   // + 2 + 4 + 1 + 1 = 12 bytes, so y starts at 13.
   EXPECT_EQ(static_cast<uint32_t>(x), 1u);
   EXPECT_EQ(static_cast<uint32_t>(y), 13u);

   // Constants are numbered separately from the values of a function, so this one has number 0
   // just as x does.
   IRValue seven = unit.ir.constInt32(7, "seven");
   EXPECT_EQ(unit.bytes(seven), concat({le32(0), {9, Type::Int32}, le32(7), text("seven"), {0}}));

   // The arguments took numbers 0 and 1, so the sum has number 2, while its operands are written
   // as the positions 1 and 13.
   IRValue sum = unit.ir.add(x, y, "sum");
   EXPECT_EQ(unit.bytes(sum), concat({le32(2), {0, Type::Int64}, le32(1), le32(13), text("sum"), {0}}));

   ParameterInfo parameter{"value", Type::Int64, 1};
   IRFunction target = unit.ir.declareExternalFunction("_Z13runtimeTargetl", 0, Type::Int32, 1,
                                                       std::span(&parameter, 1),
                                                       reinterpret_cast<const void*>(&runtimeTarget), 0);
   IRValue arguments[] = {x};
   // After the header come the function id 2, one byte for the argument count and the position of
   // x. No name is given, so only the NUL follows.
   IRValue call = unit.ir.call(target, arguments);
   EXPECT_EQ(unit.bytes(call), concat({le32(3), {88, Type::Int32}, le32(2), {1}, le32(1), {0}}));

   unit.ir.store(Type(Type::Int64), x, sum, {});
   // The new record is found as the last entry in the instruction list of the block. In its bytes
   // the first 1 is an id in the type table and the second 1 is the position of x; the zero byte
   // between them is the number of indices.
   IRValue store = unit.ir.block(unit.entry).instructions.back();
   EXPECT_EQ(unit.bytes(store), concat({le32(4), {76, Type::Int64}, le32(1), {0}, le32(1), le32(static_cast<uint32_t>(sum)), {0}}));

   // Constants use no number of the function, so the slot created next still follows the store
   // directly and gets 5.
   IRValue zero = unit.ir.constInt64(0);
   // The store registered int64 as type 1, so the array type gets id 2. The id is followed by the
   // count of 0 and one byte for the alignment.
   IRValue slot = unit.ir.createAlloca(Type(Type::Int64).arrayOf(2), "slot", 0, 16);
   EXPECT_EQ(unit.bytes(slot), concat({le32(5), {14, Type::Ptr}, le32(2), le32(0), {16}, text("slot"), {0}}));
   IRValue indices[] = {zero, unit.ir.constInt32(1)};
   // Two indices lead through the array to one element, so the type byte of the record is int64
   // while the type id 2 still names the whole array.
   IRValue element = unit.ir.load(Type(Type::Int64).arrayOf(2), slot, indices, "e");
   EXPECT_EQ(unit.bytes(element),
             concat({le32(6), {75, Type::Int64}, le32(2), {2}, le32(static_cast<uint32_t>(slot)),
                     le32(static_cast<uint32_t>(zero)), le32(static_cast<uint32_t>(indices[1])), text("e"), {0}}));

   BlockId next = unit.ir.createBlock("next", unit.function);
   BlockId other = unit.ir.createBlock("other", unit.function);
   std::pair<IRValue, BlockId> cases[] = {{seven, next}};
   // The record ends with the case value, then the case target, then the default target.
   IRValue switchValue = unit.ir.switchOn(x, other, cases);
   EXPECT_EQ(unit.bytes(switchValue),
             concat({le32(7), {84, Type::Void}, le32(1), le32(0), le32(1), le32(static_cast<uint32_t>(seven)),
                     le32(next), le32(other), {0}}));

   // The switch ended the entry block, so the phi needs another block to go into.
   unit.ir.currentBlock = next;
   // The number of slots is fixed here. In the record the two incoming values stand together first
   // and the two blocks follow, rather than in pairs.
   IRValue phi = unit.ir.phi(Type::Int64, 2, "p");
   unit.ir.setPhiIncoming(phi, 0, x, unit.entry);
   unit.ir.setPhiIncoming(phi, 1, y, other);
   EXPECT_EQ(unit.bytes(phi), concat({le32(8), {91, Type::Int64}, le32(2), {0}, le32(1), le32(13), le32(unit.entry),
                                      le32(other), text("p"), {0}}));
   // A jump stores the block id itself, since blocks live in a table of their own and have no
   // position in the stream.
   IRValue jump = unit.ir.br(other);
   EXPECT_EQ(unit.bytes(jump), concat({le32(9), {86, Type::Void}, le32(other), {0}}));
   expectRecordsTileTheStream(unit.ir);
}

TEST(IRProgramModel, RecordViewsDecodeOperandsAndSuccessors) {
   UnitBuilder unit;
   IRValue x = unit.argument(0), y = unit.argument(1);
   BlockId yes = unit.ir.createBlock("yes", unit.function);
   BlockId no = unit.ir.createBlock("no", unit.function);
   // One instruction can be both a value and a terminator, so its view has to report two operands
   // as well as two successors, in the order in which they were passed.
   IRValue sum = unit.ir.saddBr(x, y, yes, no, "s");
   RecordView view = unit.ir.record(sum);
   EXPECT_TRUE(view.isTerminator());
   ASSERT_EQ(view.successorCount(), 2u);
   EXPECT_EQ(view.successor(0), yes);
   EXPECT_EQ(view.successor(1), no);
   ASSERT_EQ(view.operandCount(), 2u);
   EXPECT_EQ(view.operand(1), y);
   EXPECT_STREQ(view.name(), "s");

   unit.ir.currentBlock = yes;
   unit.ir.store(Type(Type::Int64), x, y, std::span<const IRValue>());
   // Only the pointer and the stored value count as operands; the type id and the index count that
   // stand before them in the record are skipped.
   RecordView store = unit.ir.record(unit.ir.block(yes).instructions.back());
   EXPECT_FALSE(store.isTerminator());
   ASSERT_EQ(store.operandCount(), 2u);
   EXPECT_EQ(store.operand(0), x);
   EXPECT_EQ(store.operand(1), y);
   // A return is a terminator with no successors, so a successor count of 0 does not mean that a
   // block is still open.
   IRValue returned = unit.ir.ret(y);
   EXPECT_TRUE(unit.ir.record(returned).isTerminator());
   EXPECT_EQ(unit.ir.record(returned).successorCount(), 0u);
   EXPECT_TRUE(unit.ir.isBlockTerminated());
   // The 0 is the number of x in its function. Locals are placed behind the global values, because
   // both kinds of number start at 0 and would otherwise collide.
   EXPECT_EQ(unit.ir.denseIndex(x), unit.ir.globalValueCount + 0);
}

// Two requests give the same handle when kind and value match. The name is not part of the key:
// the first one stays and later ones are dropped.
TEST(IRProgramModel, ConstantsAreSharedByValue) {
   UnitBuilder unit;
   IRCodegen& ir = unit.ir;
   IRValue first = ir.constInt64(42, "first");
   EXPECT_EQ(ir.constInt64(42, "second"), first);
   EXPECT_STREQ(ir.getValueName(ir.constInt64(42)), "first");
   EXPECT_NE(ir.constInt64(42), ir.constInt32(42));
   EXPECT_EQ(ir.constInt1(true), ir.constInt1(true));
   EXPECT_NE(ir.constInt1(true), ir.constInt1(false));
   EXPECT_EQ(ir.constFloat64(2.5), ir.constFloat64(2.5));
   double nan = std::numeric_limits<double>::quiet_NaN();
   // A NaN does not equal itself, so each request makes a new constant. The two zeros compare
   // equal in C++ and still have to stay apart, because their bits differ; a key that used plain
   // comparison would merge them.
   EXPECT_NE(ir.constFloat64(nan), ir.constFloat64(nan));
   EXPECT_NE(ir.constFloat64(0.0), ir.constFloat64(-0.0));
   EXPECT_EQ(ir.constData128({1, 2}), ir.constData128({1, 2}));
   EXPECT_NE(ir.constData128({1, 2}), ir.constData128({2, 1}));
   int anchor = 0;
   EXPECT_EQ(ir.constPtr(&anchor), ir.constPtr(&anchor));
   IRValue pointer = ir.constPtr(&anchor);
   EXPECT_EQ(ir.hdrPtrConstant(7, pointer), ir.hdrPtrConstant(7, pointer));
   EXPECT_NE(ir.hdrPtrConstant(7, pointer), ir.hdrPtrConstant(8, pointer));
   // The payload is the same pair of numbers in both constants, but in the first the second half
   // refers to another record. Sharing them would lose that reference.
   EXPECT_NE(ir.hdrPtrConstant(7, pointer), ir.constData128({7, static_cast<uint32_t>(pointer)}));
   // The single bit of an int1 is also its sign bit, so true reads as -1 when taken as signed.
   EXPECT_EQ(ir.record(ir.constInt1(true)).constantSigned(), -1);
   EXPECT_EQ(ir.record(ir.constInt8(-3)).constantSigned(), -3);
   // The raw bits are cut to the width of the type and not sign-extended: 65536 - 3 is 65533, or
   // 0xFFFD.
   EXPECT_EQ(ir.record(ir.constInt16(-3)).constantBits(), 0xFFFDu);
}

TEST(IRProgramModel, GlobalDataIsSharedByBytesAndAlignment) {
   IRCodegen ir(true);
   const char bytes[] = "abc";
   IRValue first = ir.addGlobalData(Type::Int8, bytes, 3, 1, "g");
   // Neither the element kind nor the name is part of the key. This request gets the existing
   // entry, which keeps the kind int8 and the name g, as the view below shows.
   EXPECT_EQ(ir.addGlobalData(Type::Int32, bytes, 3, 1, "h"), first);
   EXPECT_NE(ir.addGlobalData(Type::Int8, bytes, 3, 4), first);
   EXPECT_NE(ir.addGlobalData(Type::Int8, bytes, 2, 1), first);
   // Four requests leave three entries: a different alignment or length makes a new one.
   EXPECT_EQ(ir.globalData.size(), 3u);
   RecordView view = ir.record(first);
   EXPECT_EQ(view.elementKind(), Type::Int8);
   EXPECT_EQ(view.dataLength(), 3u);
   EXPECT_STREQ(view.name(), "g");
   EXPECT_EQ(view.opcode(), Opcode::GlobalData);
   // The value itself is a pointer to the data; the kind of the elements is kept apart from it.
   EXPECT_EQ(view.kind(), Type::Ptr);
}

TEST(IRProgramModel, ExternalDeclarationsAreKeyedByAddress) {
   IRCodegen ir(false);
   ParameterInfo parameter{"value", Type::Int64, 1};
   auto address = reinterpret_cast<const void*>(&runtimeTarget);
   IRFunction first = ir.declareExternalFunction("first", 0, Type::Int32, 1, std::span(&parameter, 1), address,
                                                 FunctionFlags::Pure);
   // The address alone decides, so the name, result type, parameters and flags passed here are
   // ignored in favour of the first declaration.
   IRFunction again = ir.declareExternalFunction("second", 0, Type::Int64, 0, {}, address, 0);
   EXPECT_EQ(first, again);
   EXPECT_EQ(ir.function(first).name, "first");
   EXPECT_EQ(ir.function(first).flags, FunctionFlags::Pure);
   IRFunction other = ir.declareExternalFunction("other", 0, Type::Int32, 1, std::span(&parameter, 1),
                                                 reinterpret_cast<const void*>(&otherRuntimeTarget), 0);
   // Ids start at 1, and the repeated declaration did not use one up, so this is 2.
   EXPECT_EQ(static_cast<uint32_t>(other), 2u);
   // The address is the key of a declaration, so a null one is refused.
   EXPECT_EQ(sqlstateOf([&] { ir.declareExternalFunction("null", 0, Type::Void, 0, {}, nullptr, 0); }), "XX000");
}

TEST(IRProgramModel, DefinedFunctionsAreNamedByIdAndNumberTheirOwnValues) {
   IRCodegen ir(true);
   ir.defineFunction("a", Type::Void, {});
   ir.defineFunction("b", Type::Void, {});
   ParameterInfo parameters[] = {{"p", Type::Int32, 0}};
   // The functions a and b hold ids 1 and 2, so this one is id 3, which becomes the suffix of its
   // name.
   IRFunction scan = ir.defineFunction("scan", Type::Int32, parameters);
   EXPECT_EQ(ir.function(scan).name, "scan_3");
   BlockId first = ir.createBlock("b", IRFunction{1});
   BlockId third = ir.createBlock("s", scan);
   ir.currentBlock = first;
   // Adding two constants is folded at once and leaves no instruction. The operands and the result
   // 3 take the global numbers 0 to 2, so the constant 5 below gets number 3.
   IRValue inFirst = ir.add(ir.constInt32(1), ir.constInt32(2));
   EXPECT_TRUE(ir.isConstant(inFirst));
   IRValue global = ir.constInt64(5);
   ir.currentBlock = third;
   IRValue local = ir.neg(ir.getArgument(0));
   // Numbers restart per function; global values count across the unit.
   EXPECT_EQ(ir.record(local).number(), 1u);
   EXPECT_EQ(ir.record(ir.getArgument(0)).number(), 0u);
   EXPECT_EQ(ir.record(global).number(), 3u);
   EXPECT_EQ(ir.globalValueCount, 4u);
   // A function reference is a shared global value too: two requests add one to the count, from 4
   // to 5.
   EXPECT_EQ(ir.functionRef(scan), ir.functionRef(scan));
   EXPECT_EQ(ir.record(ir.functionRef(scan)).function(), scan);
   EXPECT_EQ(ir.globalValueCount, 5u);
   // The current function has a single parameter, so index 1 lies past the end.
   EXPECT_EQ(sqlstateOf([&] { ir.getArgument(1); }), "XX000");
}

TEST(IRProgramModel, BlocksFormALayoutChainThatCanBeRelinked) {
   IRCodegen ir(true);
   IRFunction f = ir.defineFunction("f", Type::Void, {});
   BlockId a = ir.createBlock("a", f), b = ir.createBlock("b", f), c = ir.createBlock("c", f);
   // Walks the chain in both directions, because a move that repairs only one of the two links
   // would pass a forward walk. Id 0 marks either end, so no block can have it.
   auto order = [&] {
      std::vector<BlockId> result;
      for (BlockId id = ir.function(f).firstBlock; id != 0; id = ir.block(id).next) result.push_back(id);
      std::vector<BlockId> backwards;
      for (BlockId id = ir.function(f).lastBlock; id != 0; id = ir.block(id).prev) backwards.insert(backwards.begin(), id);
      EXPECT_EQ(result, backwards);
      return result;
   };
   EXPECT_EQ(order(), (std::vector<BlockId>{a, b, c}));
   // Labels count from 0 in creation order within the function.
   EXPECT_EQ(ir.block(c).label, 2u);
   EXPECT_EQ(ir.block(c).getLabel(), "c_2");
   // Takes the last block out, so the end of the chain has to move to b, which the backward walk
   // checks.
   ir.moveBlockAfter(c, a);
   EXPECT_EQ(order(), (std::vector<BlockId>{a, c, b}));
   ir.moveBlockAfter(c, b);
   EXPECT_EQ(order(), (std::vector<BlockId>{a, b, c}));
   // The first block stays where it is: the request changes nothing, and the function still starts
   // with a.
   ir.moveBlockAfter(a, c);
   EXPECT_EQ(order(), (std::vector<BlockId>{a, b, c}));
   // Moving a block behind itself must do nothing, since linking it to itself would leave a loop
   // in the chain.
   ir.moveBlockAfter(b, b);
   EXPECT_EQ(order(), (std::vector<BlockId>{a, b, c}));
}

TEST(IRProgramModel, EmitBeforeTerminatorKeepsTheTerminatorLast) {
   UnitBuilder unit;
   IRValue x = unit.argument(0), y = unit.argument(1);
   IRValue returned = unit.ir.ret(x);
   BlockId other = unit.ir.createBlock("other", unit.function);
   unit.ir.currentBlock = other;
   // The record of the add is appended to the stream after that of the return, yet it comes first
   // in the block. The instruction list decides the order of execution, not the position in the
   // stream.
   unit.ir.emitBeforeTerminator(unit.entry, [&] { unit.ir.add(x, y, "late"); });
   EXPECT_EQ(unit.ir.currentBlock, other);
   const auto& instructions = unit.ir.block(unit.entry).instructions;
   ASSERT_EQ(instructions.size(), 2u);
   EXPECT_STREQ(unit.ir.getValueName(instructions[0]), "late");
   EXPECT_EQ(instructions[1], returned);
   // Without a terminator the callback simply appends; a throwing callback restores the state.
   unit.ir.emitBeforeTerminator(other, [&] { unit.ir.add(x, y, "plain"); });
   EXPECT_EQ(unit.ir.block(other).instructions.size(), 1u);
   // The terminator has to come back to the end even when the callback throws after emitting
   // something; otherwise the block would be left open.
   EXPECT_THROW(unit.ir.emitBeforeTerminator(unit.entry, [&] {
      unit.ir.add(x, y);
      throw std::runtime_error("stop");
   }),
                std::runtime_error);
   EXPECT_EQ(unit.ir.currentBlock, other);
   EXPECT_EQ(unit.ir.block(unit.entry).instructions.back(), returned);
   // There is no block 99, and the refused call must leave the current block as it was.
   EXPECT_EQ(sqlstateOf([&] { unit.ir.emitBeforeTerminator(99, [] {}); }), "XX000");
   EXPECT_EQ(unit.ir.currentBlock, other);
}

TEST(IRProgramModel, WithoutNamesEveryRecordEndsWithOneNul) {
   UnitBuilder unit({{"x", Type::Int64, 1}}, false);
   IRValue x = unit.argument(0);
   EXPECT_EQ(unit.bytes(x), concat({le32(0), {13, Type::Int64}, le32(0), {0}}));
   IRValue sum = unit.ir.add(x, x, "sum");
   // The size is 4 + 2 + 4 + 4 bytes and the closing NUL; the name sum is not stored at all.
   EXPECT_EQ(unit.bytes(sum).size(), 15u);
   EXPECT_STREQ(unit.ir.getValueName(sum), "");
   EXPECT_EQ(unit.ir.block(unit.entry).name, "");
   // A name ends at its first NUL.
   UnitBuilder named({{"x", Type::Int64, 1}});
   // The explicit length of 5 carries the NUL into the view. Readers find the end of a record by
   // its first NUL, so writing cd behind it would put them out of step.
   IRValue cut = named.ir.neg(named.argument(0), std::string_view("ab\0cd", 5));
   EXPECT_EQ(named.bytes(cut), concat({le32(1), {73, Type::Int64}, le32(1), text("ab"), {0}}));
   expectRecordsTileTheStream(named.ir);
   // The operation yields two records. The overflow flag has number 3 and no operands, so its
   // bytes do not say which result it belongs to.
   auto [value, overflow] = unit.ir.saddOverflow(x, sum, "checked");
   EXPECT_STREQ(unit.ir.getValueName(overflow), "");
   EXPECT_EQ(unit.bytes(overflow), concat({le32(3), {21, Type::Int1}, {0}}));
}

TEST(IRProgramModel, TypesAreRegisteredOnce) {
   IRCodegen ir(false);
   std::vector<Type> members{Type::Int32, Type::Int64};
   uint32_t first = ir.registerType(Type::structOf(members, false));
   EXPECT_EQ(ir.registerType(Type::structOf(members, false)), first);
   EXPECT_NE(ir.registerType(Type::structOf(members, true)), first);
   // Ids start at 1, and both structs came first. Their members were not registered along with
   // them, or int64 would already have an entry.
   EXPECT_EQ(ir.registerType(Type(Type::Int64)), 3u);
   EXPECT_EQ(ir.types.size(), 3u);
}

// A list stores its length in one byte, so 255 entries is the most it can hold. The state 54000
// means that a program limit is exceeded.
TEST(IRProgramModel, ListsAndStreamsBeyondTheFormatRaiseAnError) {
   UnitBuilder unit;
   IRValue x = unit.argument(0);
   std::vector<IRValue> many(256, x);
   EXPECT_EQ(sqlstateOf([&] { unit.ir.callLambda(x, Type::Void, many); }), "54000");
   EXPECT_EQ(sqlstateOf([&] { unit.ir.callIntrinsic(Intrinsic::Memset, many); }), "54000");
   EXPECT_EQ(sqlstateOf([&] { unit.ir.gep(Type(Type::Int64), x, many); }), "54000");
   EXPECT_EQ(sqlstateOf([&] { unit.ir.store(Type(Type::Int64), x, x, many); }), "54000");
   std::vector<ParameterInfo> parameters(256, ParameterInfo{"p", Type::Int64, 0});
   // Defining a function with 256 parameters succeeds; only the call fails. The argument count
   // matches, so the error is the limit and not a wrong count, which would give XX000.
   IRFunction wide = unit.ir.defineFunction("wide", Type::Void, parameters);
   EXPECT_EQ(sqlstateOf([&] { unit.ir.call(wide, many); }), "54000");
   // A length past the 32-bit positions is refused before any byte is read.
   size_t streamBefore = unit.ir.stream.size();
   const char small[] = "tiny";
   EXPECT_EQ(sqlstateOf([&] { unit.ir.addGlobalData(Type::Int8, small, uint64_t{1} << 32, 1); }), "54000");
   // Adding the largest 64-bit length to the stream size would wrap around to a small number, so a
   // check based on the plain sum would let it through.
   EXPECT_EQ(sqlstateOf([&] { unit.ir.addGlobalData(Type::Int8, small, ~uint64_t{0}, 1); }), "54000");
   EXPECT_EQ(unit.ir.stream.size(), streamBefore);
   EXPECT_TRUE(unit.ir.globalData.empty());
   // 255 entries still fit.
   std::vector<IRValue> most(255, x);
   IRValue call = unit.ir.callLambda(x, Type::Int64, most);
   EXPECT_EQ(unit.ir.record(call).argumentCount(), 255u);
}

TEST(IRProgramModel, MalformedRequestsAreInternalErrors) {
   UnitBuilder unit;
   IRValue x = unit.argument(0);
   EXPECT_EQ(sqlstateOf([&] { unit.ir.call(IRFunction{99}, {}); }), "XX000");
   // The function takes both x and y, so one argument is too few.
   EXPECT_EQ(sqlstateOf([&] { unit.ir.call(unit.function, std::span(&x, 1)); }), "XX000");
   IRValue phi = unit.ir.phi(Type::Int64, 1);
   // The phi has one slot, so index 0 is the only valid one.
   EXPECT_EQ(sqlstateOf([&] { unit.ir.setPhiIncoming(phi, 1, x, unit.entry); }), "XX000");
   // Block id 0 stands for no block, and neither adding an instruction nor asking for a terminator
   // works without one.
   unit.ir.currentBlock = 0;
   EXPECT_EQ(sqlstateOf([&] { unit.ir.add(x, x); }), "XX000");
   EXPECT_EQ(sqlstateOf([&] { unit.ir.isBlockTerminated(); }), "XX000");
}

TEST(IRProgramModel, DependenciesAreRecordedAndLoggedOnce) {
   norda::test::LogCapture capture;
   norda::test::ScopedSetting<bool> logging(logCompilationDependencies, true);
   UnitBuilder unit;
   IRFunction other = unit.ir.defineFunction("other", Type::Void, {});
   // Only the callee is passed; the caller is the function being built, which the log shows as
   // f_1. The second call must add neither an entry nor a log record.
   unit.ir.addDependency(other);
   unit.ir.addDependency(other);
   EXPECT_EQ(unit.ir.function(unit.function).dependencies.count(other), 1u);
   auto record = capture.only("ir-compilation-dependency");
   EXPECT_EQ(record->findChild("sev").readString(), "trace");
   EXPECT_EQ(record->findChild("v").findChild("caller").readString(), "f_1");
   EXPECT_EQ(record->findChild("v").findChild("callee").readString(), "other_2");
}

TEST(IRProgramModel, CallsRecordTheirCallees) {
   UnitBuilder unit;
   IRFunction helper = unit.ir.defineFunction("helper", Type::Void, {});
   // A call notes its callee by itself, with no separate request. It also leaves a record in the
   // block although it yields nothing.
   unit.ir.call(helper, {});
   EXPECT_EQ(unit.ir.function(unit.function).callees, (std::set<IRFunction>{helper}));
   EXPECT_EQ(unit.ir.kindOf(unit.ir.block(unit.entry).instructions.back()), Type::Void);
}

}
