// The code of VALUES lists: the single-row shape and the row loop.
#include "cts/codegen/operator/TableConstructionTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/layout/CompactStorage.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

#include <utility>

namespace norda::codegen {

namespace {

// The initializer runs for its effect: it registers this class as the translator of
// TableConstruction operators during static initialization.
const bool registered = TranslationMapping::registerClass<TableConstructionTranslator>(algebra::OperatorKind::TableConstruction);

const algebra::TableConstruction& construction(const algebra::Operator& op) { return static_cast<const algebra::TableConstruction&>(op); }

// The stack variables of one output column in the row loop.
struct ColumnVariables {
   // The column this entry stands for, which consumeRows uses again to bind the reloaded value.
   const algebra::IU* iu;
   // The IR kind of the column's type. Void means that there is no value to keep, so no value slot
   // is created.
   uint8_t kind;
   // Address of the stack slot, not the value itself; None for a column of kind Void.
   ir::IRValue value = ir::IRValue::None;
   // Address of the null flag's slot; None when the column's type is not nullable.
   ir::IRValue null = ir::IRValue::None;
};

}

TableConstructionTranslator::TableConstructionTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                         const algebra::IUSet& requiredIUs)
   : OperatorTranslator(op, context, pipeline, requiredIUs) {
   const algebra::TableConstruction& values = construction(op);
   if (const algebra::Operator* input = values.getInput()) {
      // The input's tuples drive the pipeline; the rows read its columns and are emitted for each of its tuples.
      algebra::IUSet needed = requiredIUs;
      // Row expressions may read input columns that nothing above asks for, so these are added to
      // what the input must deliver.
      for (const auto& row : values.getRows())
         for (const auto& expression : row) expression->collectInputs(needed);
      // The output columns are bound by this operator, so they must not be requested from the
      // input.
      for (const auto& iu : values.getOutput()) needed.erase(iu.get());
      context.createOperatorTranslator(*input, pipeline, needed);
   } else {
      // Without an input nothing would call consume, so this translator drives the pipeline itself
      // through drivePipeline.
      pipeline.setDriver(*this, 0);
   }
   storeConstantRows();
}

// Works all or nothing: every early return leaves dataOffsets empty, and the consume methods take
// an empty dataOffsets as the sign to generate the rows as code. Filled offsets therefore imply at
// least two rows.
void TableConstructionTranslator::storeConstantRows() {
   const auto& rows = construction(op).getRows();
   if (rows.size() < 2) return;
   for (const auto& row : rows)
      for (const auto& expression : row)
         if (!expression->isConstant()) return;
   // Results go into a local first, so that a failure or a type mismatch in a late row leaves the
   // members untouched.
   std::vector<std::vector<norda::SqlValue>> evaluated;
   try {
      for (const auto& row : rows) {
         evaluated.emplace_back();
         for (const auto& expression : row) evaluated.back().push_back(expression->evaluate());
      }
   } catch (const RuntimeException&) {
      // The failing row raises its error when the generated code reaches it.
      return;
   }
   // One layout reads every image: rows of other types than the first are generated as code.
   for (const auto& values : evaluated)
      for (size_t i = 0; i < values.size(); ++i)
         if (values[i].getType() != evaluated.front()[i].getType()) return;
   for (const norda::SqlValue& value : evaluated.front()) rowTypes.push_back(value.getType());
   for (const auto& values : evaluated) {
      // The offset is the size before the image is appended. Images of 20 and 13 bytes get the
      // offsets 0 and 20 and leave 33 bytes, which the rounding below extends to 40.
      dataOffsets.push_back(static_cast<int64_t>(data.size()));
      data.resize(data.size() + norda::SqlValue::getCompactSizeSeparateStrings(values));
      // The address is taken after the resize, which may have moved the buffer.
      norda::SqlValue::storeCompactSeparateStrings(data.data() + dataOffsets.back(), values);
   }
   // The images are kept as whole 8-byte elements, so that the unit's constant is aligned for their 8-byte fields.
   data.resize((data.size() + sizeof(int64_t) - 1) / sizeof(int64_t) * sizeof(int64_t));
}

void TableConstructionTranslator::drivePipeline(PipelineContext& pipelineContext) {
   pipeline.launchSerial(pipelineContext, [this](ConsumerContext& consumerContext, std::span<const ir::IRValue>) { consume(consumerContext); });
}

// Chooses the shape of the rows. With an input this code sits inside the input's own loop, so no
// path here branches to the exit block: further input tuples may follow.
void TableConstructionTranslator::consume(ConsumerContext& consumerContext) {
   size_t rows = construction(op).getRows().size();
   if (rows == 0) return;
   if (!construction(op).getInput()) return consumeRowsOnce(consumerContext, rows);
   // The rows of one input tuple bind the output only for the operators above, not for the input's own code after them.
   ConsumerContext step = ConsumerContext::derive(consumerContext, false);
   if (!dataOffsets.empty()) return consumeConstantRows(step);
   if (rows == 1) {
      bindSingleRow(step);
      return step.leaveOperator();
   }
   consumeRows(step);
}

// The two loop shapes return with the insert block at their done block; only the single row needs
// the explicit branch to the exit block.
void TableConstructionTranslator::consumeRowsOnce(ConsumerContext& consumerContext, size_t rows) {
   if (!dataOffsets.empty()) return consumeConstantRows(consumerContext);
   if (rows > 1) return consumeRows(consumerContext);
   bindSingleRow(consumerContext);
   consumerContext.leaveOperator();
   // The branch is added only where the operators above left the current block open.
   getCodeGen().brIfOpen(consumerContext.getExitBlock());
}

// Emits a loop that tests at its bottom, so the first row is read without a check. That relies on
// storeConstantRows keeping no fewer than two rows.
void TableConstructionTranslator::consumeConstantRows(ConsumerContext& consumerContext) {
   const auto& output = construction(op).getOutput();
   CodeGen& codegen = getCodeGen();
   // The constant is declared as 8-byte elements but addressed by bytes, because dataOffsets
   // counts bytes.
   const values::Ptr<values::UInt8> rows = codegen.createGlobalConstant(values::Int64::irType(), data.data(), data.size(), "data").getRawValue().asPtrTo<values::UInt8>();
   const values::Ptr<values::Int64> offsets(codegen.createGlobalConstant(values::Int64::irType(), dataOffsets.data(), dataOffsets.size() * sizeof(int64_t), "dataOffsets")
                                               .asValue()
                                               .checkedAs(values::Ptr<values::Int64>::irType()));
   const values::Int64 count = values::Int64::constant(codegen, static_cast<int64_t>(dataOffsets.size()));
   // The phi needs the block that enters the loop, so it is remembered before the branch.
   ir::BlockId before = codegen.getCurrentBlock();
   ir::BlockId loop = values::BasicBlock(codegen, "loopValues").getId();
   ir::BlockId done = values::BasicBlock(codegen, "loopDoneValues").getId();
   codegen.br(loop);
   codegen.setInsertBlockNoLink(loop);
   const values::Int64 index(codegen.createPhi(values::Int64::irType(), 2, "index"));
   codegen.setPhiIncoming(index, 0, values::Int64::constant(codegen, 0), before);
   const values::Int64 offset = offsets.offsetBy(index).load("offset");
   std::vector<SqlValue> values = CompactStorageLayout(rowTypes).load(codegen, rows.offsetBy(offset).value);
   for (size_t i = 0; i < output.size(); ++i) {
      // The image is decoded by the constants' own types; the operators above must see the type of
      // the output column.
      values[i].type = output[i]->getType();
      consumerContext.setIUValue(*output[i], values[i]);
   }
   consumerContext.leaveOperator();
   if (!codegen.isBlockTerminated()) {
      const values::Int64 next = index.add(values::Int64::constant(codegen, 1), "next");
      // The operators above may have added blocks, so the back edge comes from the current block
      // and not from the loop's first one.
      codegen.setPhiIncoming(index, 1, next, codegen.getCurrentBlock());
      // With three rows the index takes 0, 1 and 2; the next value 3 equals the count and leaves
      // the loop.
      codegen.condBr(next.neq(count), loop, done);
   }
   codegen.setInsertBlockNoLink(done);
}

// Only binds the values of row 0; the caller checks that there is one and calls leaveOperator
// afterwards.
void TableConstructionTranslator::bindSingleRow(ConsumerContext& consumerContext) {
   const algebra::TableConstruction& values = construction(op);
   const auto& output = values.getOutput();
   for (size_t i = 0; i < output.size(); ++i)
      consumerContext.setIUValue(*output[i], evaluateExpression(context, consumerContext, *values.getRows()[0][i]));
}

// The code of the operators above is generated once, in the common body, however many rows there
// are. Stack slots carry each row's values there, since the row blocks compute them separately.
void TableConstructionTranslator::consumeRows(ConsumerContext& consumerContext) {
   const algebra::TableConstruction& values = construction(op);
   const auto& rows = values.getRows();
   const auto& output = values.getOutput();
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   std::vector<ColumnVariables> columns;
   for (const auto& iu : output) {
      ColumnVariables column{iu.get(), SqlValue::getIRKind(iu->getType())};
      if (column.kind != ir::Type::Void) column.value = codegen.createAlloca(ir::Type(static_cast<ir::Type::Kind>(column.kind)), "tcvalue").value;
      if (iu->getType().isNullable()) column.null = codegen.createAlloca(ir::Type(ir::Type::Int1), "tcvalueNull").value;
      columns.push_back(column);
   }
   ir::BlockId before = codegen.getCurrentBlock();
   ir::BlockId loop = values::BasicBlock(codegen, "tcloop").getId();
   ir::BlockId body = values::BasicBlock(codegen, "tcbody").getId();
   ir::BlockId done = values::BasicBlock(codegen, "tcdone").getId();
   codegen.br(loop);
   codegen.setInsertBlockNoLink(loop);
   const values::Int32 counter(codegen.createPhi(values::Int32::irType(), 2, "tccounter"));
   codegen.setPhiIncoming(counter, 0, values::Int32::constant(codegen, 0), before);

   std::vector<CodeGen::SwitchCase> cases;
   for (size_t r = 0; r < rows.size(); ++r) {
      // Each row gets a context of its own: a value computed in one row's block is not available
      // in another's, as only one of them runs per step.
      ConsumerContext rowContext = ConsumerContext::derive(consumerContext, true);
      ir::BlockId rowBlock = values::BasicBlock(codegen, "tccase").getId();
      codegen.setInsertBlockNoLink(rowBlock);
      for (size_t i = 0; i < columns.size(); ++i) {
         SqlValue value = evaluateExpression(context, rowContext, *rows[r][i]);
         const ColumnVariables& column = columns[i];
         if (column.value != ir::IRValue::None) ir.store(ir::Type(static_cast<ir::Type::Kind>(column.kind)), column.value, value.data.value, {});
         // The flag is written for every row, as false where the expression has no null indicator.
         // Otherwise a NULL in one row would still mark the next row's value.
         if (column.null != ir::IRValue::None) values::Ptr<values::UInt1>(&codegen, column.null).store(values::UInt1(value.nullIndicator).valueOrFalse(codegen));
      }
      codegen.br(body);
      // The switch must enter at the row's first block, even if evaluating the expressions has
      // moved the insert block on.
      cases.emplace_back(values::Int32::constant(codegen, static_cast<int32_t>(r)), rowBlock);
   }
   // The switch goes into the loop block only now, when the blocks of all rows are known.
   codegen.setInsertBlockNoLink(loop);
   // The default target ends the loop: with three rows the counter 3 matches no case.
   codegen.createSwitch(counter, done, cases);

   codegen.setInsertBlockNoLink(body);
   // The slots are read back into fresh values, so the operators above see one definition per
   // column whichever row block ran.
   for (const ColumnVariables& column : columns) {
      SqlValue value;
      value.type = column.iu->getType();
      if (column.value != ir::IRValue::None)
         value.data = values::RTPtr{&codegen, column.value, ir::Type(static_cast<ir::Type::Kind>(column.kind))}.load("tcvalue").getRawValue();
      if (column.null != ir::IRValue::None) value.nullIndicator = values::Ptr<values::UInt1>(&codegen, column.null).load("tcvalueNull");
      consumerContext.setIUValue(*column.iu, value);
   }
   consumerContext.leaveOperator();
   if (!codegen.isBlockTerminated()) {
      const values::Int32 next = counter.add(values::Int32::constant(codegen, 1), "tcnext");
      codegen.setPhiIncoming(counter, 1, next, codegen.getCurrentBlock());
      // Unconditional, unlike in the constant loop: the switch at the head decides whether another
      // row follows.
      codegen.br(loop);
   }
   // Code generated after this operator continues where the loop ends.
   codegen.setInsertBlockNoLink(done);
}

}
