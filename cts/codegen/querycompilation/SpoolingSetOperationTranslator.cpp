// The spooling set operations: the stored rows with their input words, the generated merge that folds equal rows,
// the calls of the run-time spooling hash grouping in the input pipelines, the consumer of the finished groups, and
// the five variants' words.
#include "cts/codegen/querycompilation/SpoolingSetOperationTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/operator/SetOperation.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/comparison/KeyComparison.hpp"
#include "cts/codegen/proxy/SpoolingHashGroupifyProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineCallback.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/ProfileTraceScope.hpp"
#include "cts/codegen/querycompilation/SetOperationTranslator.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

#include <cctype>

namespace norda::codegen {

namespace {

using P = proxy::SpoolingHashGroupify;
using algebra::OperatorKind;
using ir::IRValue;

values::RawValue raw(CodeGen& codegen, IRValue value) { return {&codegen, value}; }

// The cast is unchecked, so the operator must be a set operation. As a free function it also
// serves the variants' constructors, which work out their word count before the base class exists
// and inputCount() can be called.
const algebra::SetOperation& setOperationOf(const algebra::Operator& op) { return static_cast<const algebra::SetOperation&>(op); }

// One type per column, in column order; the stored row, its hash and its collations all go by the
// same column index.
std::vector<Type> columnTypesOf(const std::vector<HashTable::KeyColumn>& columns) {
   std::vector<Type> types;
   for (const HashTable::KeyColumn& column : columns) types.push_back(column.type);
   return types;
}

std::vector<const Collator*> collationsOf(const std::vector<HashTable::KeyColumn>& columns) {
   std::vector<const Collator*> collations;
   for (const HashTable::KeyColumn& column : columns) collations.push_back(column.collation);
   return collations;
}

// The words stand at the front of a record, four bytes each without gaps, so word 3 lies at byte
// 12. consume, loadWords and the merge all address words through here, and wordBytes() must
// reserve enough room for them.
values::Ptr<values::UInt32> wordAt(CodeGen& codegen, IRValue record, uint32_t word) {
   return values::Ptr<values::UInt8>(&codegen, record).offsetBy(values::UInt64::constant(codegen, 4 * word)).asPtrTo<values::UInt32>();
}

constexpr uint32_t bitsPerWord = 32;

}

// Every row once.
class SpoolingSetOperationTranslator::Union final : public SpoolingSetOperationTranslator {
   public:
   // With zero words a record is its values alone, and the merge of two equal rows has nothing to
   // combine: it keeps the stored row and answers true. The combination passed here is therefore
   // never applied.
   Union(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs, int32_t consumerCount)
      : SpoolingSetOperationTranslator(op, context, pipeline, requiredIUs, consumerCount, "union", 0, Combination::BitOr) {}

   protected:
   // consume asks for one value per word, so with zero words it never calls this; the override is
   // there because the base class declares the method pure.
   uint32_t initialWord(uint32_t, uint32_t) const override { return 0; }
   IRValue emitCopies(CodeGen& codegen, const std::vector<IRValue>&) const override { return values::UInt32::constant(codegen, 1).value; }
};

// A bitmap of the inputs a row occurs in; the rows of every input once.
class SpoolingSetOperationTranslator::Intersect final : public SpoolingSetOperationTranslator {
   public:
   // One bit per input, rounded up to whole words: 32 inputs take (32 + 31) / 32 = 1 word, 33
   // inputs take 2.
   Intersect(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs, int32_t consumerCount)
      : SpoolingSetOperationTranslator(op, context, pipeline, requiredIUs, consumerCount, "intersect",
                                       (static_cast<uint32_t>(setOperationOf(op).getInputs().size()) + bitsPerWord - 1) / bitsPerWord,
                                       Combination::BitOr) {}

   protected:
   // Sets one bit in one word and leaves the other words zero: input 35 gives 0 for word 0 and 1
   // << 3 = 8 for word 1. A second equal row of the same input sets the same bit again, so
   // duplicates change nothing under BitOr.
   uint32_t initialWord(uint32_t word, uint32_t input) const override {
      return input / bitsPerWord == word ? uint32_t{1} << (input % bitsPerWord) : 0;
   }
   // The row qualifies when the bit of every input is set. With 40 inputs word 0 must equal
   // 0xFFFFFFFF and word 1 (1 << 8) - 1 = 255. An input without the row leaves its bit clear, one
   // comparison fails and the select yields 0.
   IRValue emitCopies(CodeGen& codegen, const std::vector<IRValue>& words) const override {
      std::vector<IRValue> complete;
      for (uint32_t i = 0; i < words.size(); ++i) {
         // Every word but the last has all its bits; the last those of the remaining inputs.
         const uint32_t bits = std::min(bitsPerWord, inputCount() - bitsPerWord * i);
         // A full word is a case of its own because shifting a 32-bit value by 32 is undefined in
         // C++.
         const uint32_t expected = bits == bitsPerWord ? ~uint32_t{0} : (uint32_t{1} << bits) - 1;
         complete.push_back(values::UInt32(&codegen, words[i]).eq(values::UInt32::constant(codegen, expected)).value);
      }
      return values::UInt1(&codegen, andAll(codegen, complete)).select(values::UInt32::constant(codegen, 1), values::UInt32::constant(codegen, 0)).value;
   }
};

// The copies of a row in each input; the row as often as in the input with the fewest.
class SpoolingSetOperationTranslator::IntersectAll final : public SpoolingSetOperationTranslator {
   public:
   // A whole word per input makes the record grow with the inputs: five inputs take 20 bytes,
   // padded to 24.
   IntersectAll(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs, int32_t consumerCount)
      : SpoolingSetOperationTranslator(op, context, pipeline, requiredIUs, consumerCount, "intersectAll",
                                       static_cast<uint32_t>(setOperationOf(op).getInputs().size()), Combination::Add) {}

   protected:
   // A stored row counts 1 in the word of its own input. Added up by the merge, the words become
   // occurrence counts: two equal rows of input 0 and one of input 1 end as {2, 1}.
   uint32_t initialWord(uint32_t word, uint32_t input) const override { return word == input ? 1 : 0; }
   // Emits a chain of unsigned comparisons that carries the smallest count along: {3, 1, 2} goes
   // 3, 1, 1. An input without the row has left its word at 0, which makes the minimum 0 and drops
   // the group. At least one word is needed, since the chain starts with the first.
   IRValue emitCopies(CodeGen& codegen, const std::vector<IRValue>& words) const override {
      values::UInt32 least(&codegen, words.front());
      for (size_t i = 1; i < words.size(); ++i) {
         const values::UInt32 word(&codegen, words[i]);
         least = values::UInt32(word.ult(least).select(word, least));
      }
      return least.value;
   }
   bool repeats() const override { return true; }
};

// 1 for a row of the first input, 2 for one of any other; the rows whose word stays 1 once.
class SpoolingSetOperationTranslator::Except final : public SpoolingSetOperationTranslator {
   public:
   Except(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs, int32_t consumerCount)
      : SpoolingSetOperationTranslator(op, context, pipeline, requiredIUs, consumerCount, "except", 1, Combination::BitOr) {}

   protected:
   // The two values are separate bits: BitOr keeps 1 | 1 = 1 for a row repeated in the first input
   // and makes 1 | 2 = 3 of one found on both sides. Addition would turn two copies in the first
   // input into 2, the mark of the other inputs.
   uint32_t initialWord(uint32_t, uint32_t input) const override { return input == 0 ? 1 : 2; }
   // A word of 2 means that the first input lacks the row, 3 that another input has it too; both
   // yield 0.
   IRValue emitCopies(CodeGen& codegen, const std::vector<IRValue>& words) const override {
      const values::UInt32 one = values::UInt32::constant(codegen, 1);
      return values::UInt32(&codegen, words.front()).eq(one).select(one, values::UInt32::constant(codegen, 0)).value;
   }
};

// The copies of a row in the first input and in all others; the row as often as the first has more.
class SpoolingSetOperationTranslator::ExceptAll final : public SpoolingSetOperationTranslator {
   public:
   ExceptAll(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs, int32_t consumerCount)
      : SpoolingSetOperationTranslator(op, context, pipeline, requiredIUs, consumerCount, "exceptAll", 2, Combination::Add) {}

   protected:
   // Word 0 counts the first input and word 1 all others together: input 0 starts with {1, 0},
   // inputs 1 and 3 both with {0, 1}.
   uint32_t initialWord(uint32_t word, uint32_t input) const override { return (input == 0) == (word == 0) ? 1 : 0; }
   // The difference is computed in either case and the comparison decides whether it is used: {5,
   // 2} gives 3, while for {2, 5} the unsigned difference would fall below zero and the select
   // takes 0 instead. Equal counts give 0 as well.
   IRValue emitCopies(CodeGen& codegen, const std::vector<IRValue>& words) const override {
      const values::UInt32 first(&codegen, words[0]), others(&codegen, words[1]);
      const values::UInt32 more = first.sub(others);
      return first.ule(others).select(values::UInt32::constant(codegen, 0), more).value;
   }
   bool repeats() const override { return true; }
};

// The kind is checked before a variant's constructor casts the operator; a kind without a variant
// here ends in the assertion failure.
std::unique_ptr<SpoolingSetOperationTranslator> SpoolingSetOperationTranslator::create(const algebra::Operator& op, CompilationContext& context,
                                                                                       Pipeline& pipeline, const algebra::IUSet& requiredIUs,
                                                                                       int32_t consumerCount) {
   switch (op.getKind()) {
      case OperatorKind::Union: return std::make_unique<Union>(op, context, pipeline, requiredIUs, consumerCount);
      case OperatorKind::Intersect: return std::make_unique<Intersect>(op, context, pipeline, requiredIUs, consumerCount);
      case OperatorKind::IntersectAll: return std::make_unique<IntersectAll>(op, context, pipeline, requiredIUs, consumerCount);
      case OperatorKind::Except: return std::make_unique<Except>(op, context, pipeline, requiredIUs, consumerCount);
      case OperatorKind::ExceptAll: return std::make_unique<ExceptAll>(op, context, pipeline, requiredIUs, consumerCount);
      default: RuntimeException::throwAssertionFailed("a spooling set operation of another kind");
   }
}

// Name, word count and combination arrive as arguments because a virtual call from this
// constructor would not reach the variant, whose part does not exist yet. For the same reason
// nothing that consumerFinished sets off may need initialWord, emitCopies or repeats. The layout,
// the hash and the collations are built from the same column list, so index c means the same
// column in each.
SpoolingSetOperationTranslator::SpoolingSetOperationTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                               const algebra::IUSet& requiredIUs, int32_t consumerCount, std::string name,
                                                               uint32_t words, Combination combination)
   : MaterializingOperatorTranslator(P::getType(), "setOp", op, context, pipeline, 0, consumerCount), name(std::move(name)), words(words),
     combination(combination), values(columnTypesOf(SetOperationTranslator::columnsOf(setOperationOf(op)))),
     rowHash(SetOperationTranslator::columnsOf(setOperationOf(op))), collations(collationsOf(SetOperationTranslator::columnsOf(setOperationOf(op)))) {
   if (isInConsumerPipeline()) consumerFinished(requiredIUs);
}

SpoolingSetOperationTranslator::~SpoolingSetOperationTranslator() = default;

const algebra::SetOperation& SpoolingSetOperationTranslator::setOperation() const { return setOperationOf(op); }

uint32_t SpoolingSetOperationTranslator::inputCount() const { return static_cast<uint32_t>(setOperation().getInputs().size()); }

// Rounds the words up to a multiple of 8: 0 words take 0 bytes, 1 or 2 take 8, and 3 take 16.
// consume adds this to the size it requests and valuesOf skips it, so both must use the same
// figure.
uint32_t SpoolingSetOperationTranslator::wordBytes() const { return (4 * words + 7) / 8 * 8; }

// The vector is empty until this call, which is why beginPipeline and endPipeline test for that
// before they look at its first or last element.
void SpoolingSetOperationTranslator::allConsumersRegistered() {
   inputPipelines = SetOperationTranslator::createInputPipelines(*this, context, setOperation(), 0);
}

// Emits the loads at the current insert position; entry i of the result is word i, and for UNION
// the result is empty.
std::vector<IRValue> SpoolingSetOperationTranslator::loadWords(CodeGen& codegen, IRValue record) const {
   std::vector<IRValue> loaded;
   for (uint32_t i = 0; i < words; ++i) loaded.push_back(wordAt(codegen, record, i).load("word").value);
   return loaded;
}

IRValue SpoolingSetOperationTranslator::valuesOf(CodeGen& codegen, IRValue record) const {
   return values::Ptr<values::UInt8>(&codegen, record).offsetBy(values::UInt64::constant(codegen, wordBytes())).value;
}

// Declared apart from its body, since initializeQueryState needs only the function's address to
// hand it to the grouping.
void SpoolingSetOperationTranslator::declareFunctions() {
   const ir::Type pointer(ir::Type::Ptr);
   const FunctionArgument parameters[] = {{pointer, "queryResources"}, {pointer, "existingGroup"}, {pointer, "newGroup"}};
   merge.declare(*getCodeGen().getContainer(), name + "Merge", values::UInt1::irType(), parameters);
}

// The values are compared first and words are written only behind that branch, so a differing row
// leaves the group untouched. The added words are read from the new record instead of being taken
// as constants, so a record that already holds combined words folds in too: {2, 0} and {1, 3} add
// up to {3, 3}.
void SpoolingSetOperationTranslator::defineFunctions() {
   CodeGen& codegen = getCodeGen();
   values::RawValue queryResources, existingGroup, newGroup;
   const FunctionHelper::ParameterBinding bindings[] = {{&queryResources}, {&existingGroup}, {&newGroup}};
   FunctionHelper function(codegen, merge, bindings);
   const IRValue existing = existingGroup.value, incoming = newGroup.value;
   // Rows without columns have nothing to compare, so the merge takes any two of them as equal and
   // only combines their words.
   std::vector<SqlValue> existingRow = values.load(codegen, valuesOf(codegen, existing));
   std::vector<SqlValue> incomingRow = values.load(codegen, valuesOf(codegen, incoming));
   // Rows that differ are not merged: the builder's return block answers false.
   if (!existingRow.empty()) emitKeysEqual(codegen, existingRow, incomingRow, collations, function.getReturnBlock(2).getId());
   std::vector<IRValue> existingWords = loadWords(codegen, existing), incomingWords = loadWords(codegen, incoming);
   for (uint32_t i = 0; i < words; ++i) {
      const values::UInt32 before(&codegen, existingWords[i]), added(&codegen, incomingWords[i]);
      const values::UInt32 combined = combination == Combination::Add ? before.add(added) : before.bitOr(added);
      // The group's record is updated in place, while the new record is only read.
      wordAt(codegen, existing, i).store(combined);
   }
   codegen.ret(values::UInt1::constant(codegen, true));
   function.finish();
}

void SpoolingSetOperationTranslator::initializeQueryState(InitialState&) {
   CodeGen& codegen = getCodeGen();
   P::Cinitialize::call(raw(codegen, getState()), raw(codegen, getQueryResources()), merge.getAddress(codegen),
                        values::UInt64::constant(codegen, getSpoolingOperatorDefaultMemory()));
}

void SpoolingSetOperationTranslator::tearDownQueryState() { P::Cdestroy::call(raw(getCodeGen(), getState())); }

// Runs once per input pipeline while code is generated. The emitted code asks the grouping for a
// record of the row's size, fills in words and values, and reports it done with its hash; the
// record must be complete before that last call.
void SpoolingSetOperationTranslator::consume(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   // The input is known at generation time, so its initial words go into the code as constants and
   // no input number is needed at run time.
   const uint32_t input = SetOperationTranslator::inputBeingGenerated(inputPipelines);
   ConsumerContext child = ConsumerContext::derive(consumerContext, false);
   std::vector<SqlValue> row;
   for (const auto& value : setOperation().getValues()[input]) row.push_back(evaluateExpression(context, child, *value));
   values::RawValue state = raw(codegen, getState());
   // The size of the values is computed from the row itself at run time; the bytes of the words
   // are added as a constant.
   const values::Int32 size = values::truncToInt32(values::UInt64(raw(codegen, values.emitSize(codegen, row))).add(values::UInt64::constant(codegen, wordBytes())));
   IRValue record = P::CstoreInputTuple::call(state, size).value;
   for (uint32_t i = 0; i < words; ++i) wordAt(codegen, record, i).store(values::UInt32::constant(codegen, initialWord(i, input)));
   values.store(codegen, valuesOf(codegen, record), row);
   // Only the values are hashed, not the words: equal rows of different inputs must get the same
   // hash to meet in the merge.
   P::CstoreInputTupleDone::call(state, raw(codegen, rowHash.hashKeys(codegen, row)));
}

// Only the first input starts the grouping; a second start from a later input would come when rows
// are already stored.
void SpoolingSetOperationTranslator::beginPipeline(PipelineContext& pipelineContext) {
   if (!inputPipelines.empty() && &pipelineContext.getCurrentPipeline() == inputPipelines.front())
      P::CstartAcceptingData::call(raw(getCodeGen(), getState()));
}

// Only the last input finishes, which is right because its dependencies make it run after all
// others. With a single input, first and last are the same pipeline, which then both starts and
// finishes.
void SpoolingSetOperationTranslator::endPipeline(PipelineContext& pipelineContext) {
   if (inputPipelines.empty() || &pipelineContext.getCurrentPipeline() != inputPipelines.back()) return;
   ProfileTraceScope trace(getCodeGen(), "spooling set operation");
   P::CfinishAcceptingData::call(raw(getCodeGen(), getState()));
}

void SpoolingSetOperationTranslator::declarePipelineDependencies() {
   MaterializingOperatorTranslator::declarePipelineDependencies();
   // The first input starts the grouping and the last one finishes it; those between may run in any order.
   for (size_t i = 1; i < inputPipelines.size(); ++i) inputPipelines[i]->addDependency(*inputPipelines.front());
   // With four inputs the last one waits here for inputs 1 and 2, its wait for input 0 coming from
   // the loop above. With two inputs this loop adds nothing.
   for (size_t i = 1; i + 1 < inputPipelines.size(); ++i) inputPipelines.back()->addDependency(*inputPipelines[i]);
}

// Branches past the row when copies is 0. Otherwise the ALL kinds count down from copies and test
// after each row: 3 hands it on at counter 3, 2 and 1, then next is 0 and the loop ends. The other
// kinds pass through the block once, without a counter.
void SpoolingSetOperationTranslator::emitRepeated(CodeGen& codegen, IRValue copies, const std::function<void()>& emitRow) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRFunction function = ir.currentFunction();
   // Remembered before the branch closes this block, because the phi must name it as the origin of
   // the counter's first value.
   ir::BlockId before = codegen.getCurrentBlock();
   std::string loopName = name;
   loopName.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(loopName.front())));
   ir::BlockId loop = values::BasicBlock::inFunction(codegen, repeats() ? loopName + "Entries" : "groupQualifies", function).getId();
   ir::BlockId done = values::BasicBlock::inFunction(codegen, "groupDone", function).getId();
   codegen.condBr(values::UInt32(&codegen, copies).isZero(), done, loop);
   codegen.setInsertBlock(loop);
   values::UInt32 counter;
   if (repeats()) {
      counter = values::UInt32(codegen.createPhi(values::UInt32::irType(), 2, "counter"));
      codegen.setPhiIncoming(counter, 0, {&codegen, copies}, before);
   }
   emitRow();
   // The code emitted for the row may have ended its block already, and a block can have only one
   // terminator.
   if (!codegen.isBlockTerminated()) {
      if (repeats()) {
         const values::UInt32 next = counter.sub(values::UInt32::constant(codegen, 1), "nextCounter");
         // emitRow may have opened further blocks, so the back edge starts from the block that is
         // current now, which need not be the loop's first.
         codegen.setPhiIncoming(counter, 1, next, codegen.getCurrentBlock());
         codegen.condBr(next.isZero(), done, loop);
      } else {
         codegen.br(done);
      }
   }
   codegen.setInsertBlock(done);
}

// Defines the callback first and then emits the one call that makes the grouping pass each
// finished group's record to it. Words and values are loaded ahead of the branch in emitRepeated,
// so every repetition uses the same loaded row.
void SpoolingSetOperationTranslator::produceMaterializedResult(PipelineContext& pipelineContext, const algebra::IUMapping* mapping) {
   Pipeline& result = pipelineContext.getCurrentPipeline();
   result.launchSerial(pipelineContext, [&](ConsumerContext&, std::span<const IRValue>) {
      CodeGen& codegen = getCodeGen();
      const ir::ParameterInfo tupleParameter[] = {{"tuple", ir::Type::Ptr, 0}};
      ir::IRFunction consumer = definePipelineCallback(
         pipelineContext, *this, name + "Consumer", tupleParameter, [&](ConsumerContext& consumerContext, std::span<const IRValue> parameters) {
            const IRValue record = parameters[0];
            IRValue copies = emitCopies(codegen, loadWords(codegen, record));
            std::vector<SqlValue> loaded = values.load(codegen, valuesOf(codegen, record));
            // A spilled group's page is reused for the next groups while consumers keep this one's strings.
            const IRValue strings = getStringAllocator();
            // Done ahead of the loop, so a row handed on several times has its strings copied
            // once.
            for (SqlValue& value : loaded) value = copyStringOutOfTuple(codegen, strings, value);
            emitRepeated(codegen, copies, [&] {
               ConsumerContext row = ConsumerContext::derive(consumerContext, repeats());
               const auto& ius = setOperation().getIUs();
               // Stored column c belongs to result IU c. With a mapping the value is bound to the
               // IU that the mapping gives for it, otherwise to the result IU itself.
               for (size_t c = 0; c < ius.size(); ++c) row.setIUValue(*(mapping ? algebra::mapIU(*mapping, ius[c].get()) : ius[c].get()), loaded[c]);
               row.leaveOperator();
            });
         });
      IRValue threadState = pipelineContext.getThreadState();
      // The run-time call takes a thread state in any case, so a pipeline without one passes a
      // null pointer.
      if (threadState == IRValue::None) threadState = values::Ptr<values::UInt8>::null(codegen).value;
      P::CproduceSpooledResults::call(raw(codegen, getState()), codegen.getFunctionPtr(consumer), raw(codegen, getQueryStatePointer()),
                                      raw(codegen, threadState));
   });
}

void SpoolingSetOperationTranslator::resetMaterializedResult() { P::Creset::call(raw(getCodeGen(), getState())); }

}
