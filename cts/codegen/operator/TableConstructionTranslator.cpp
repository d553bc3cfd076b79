// The code of VALUES lists: the single-row shape and the row loop.
#include "cts/codegen/operator/TableConstructionTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/TableConstruction.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

#include <utility>

namespace norda::codegen {

namespace {

const bool registered = [] {
   TranslationMapping::registerTranslator(algebra::OperatorKind::TableConstruction,
                                          [](const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                             const algebra::IUSet& requiredIUs) -> std::unique_ptr<OperatorTranslator> {
                                             return std::make_unique<TableConstructionTranslator>(op, context, pipeline, requiredIUs);
                                          });
   return true;
}();

const algebra::TableConstruction& construction(const algebra::Operator& op) { return static_cast<const algebra::TableConstruction&>(op); }

// The stack variables of one output column in the row loop.
struct ColumnVariables {
   const algebra::IU* iu;
   uint8_t kind;
   ir::IRValue value = ir::IRValue::None;
   ir::IRValue null = ir::IRValue::None;
};

}

TableConstructionTranslator::TableConstructionTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                         const algebra::IUSet& requiredIUs)
   : OperatorTranslator(op, context, pipeline, requiredIUs) {
   if (construction(op).getInput())
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/cts/codegen/operator/TableConstructionTranslator",
                                                                    "VALUES lists evaluated for every input row cannot be compiled to code yet."));
   pipeline.setDriver(*this, 0);
}

void TableConstructionTranslator::drivePipeline(PipelineContext& pipelineContext) {
   pipeline.launchSerial(pipelineContext, [this](ConsumerContext& consumerContext, std::span<const ir::IRValue>) { consume(consumerContext); });
}

void TableConstructionTranslator::consume(ConsumerContext& consumerContext) {
   const algebra::TableConstruction& values = construction(op);
   const auto& rows = values.getRows();
   const auto& output = values.getOutput();
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   if (rows.empty()) return;
   if (rows.size() == 1) {
      for (size_t i = 0; i < output.size(); ++i) consumerContext.setIUValue(*output[i], evaluateExpression(context, consumerContext, *rows[0][i]));
      consumerContext.leaveOperator();
      if (!ir.isBlockTerminated()) ir.br(consumerContext.getExitBlock());
      return;
   }

   std::vector<ColumnVariables> columns;
   for (const auto& iu : output) {
      ColumnVariables column{iu.get(), SqlValue::getIRKind(iu->getType())};
      if (column.kind != ir::Type::Void) column.value = ir.createAlloca(ir::Type(static_cast<ir::Type::Kind>(column.kind)), "tcvalue");
      if (iu->getType().isNullable()) column.null = ir.createAlloca(ir::Type(ir::Type::Int1), "tcvalueNull");
      columns.push_back(column);
   }
   ir::IRFunction function = ir.currentFunction();
   ir::BlockId before = ir.currentBlock;
   ir::BlockId loop = ir.createBlock("tcloop", function);
   ir::BlockId body = ir.createBlock("tcbody", function);
   ir::BlockId done = ir.createBlock("tcdone", function);
   ir.br(loop);
   ir.currentBlock = loop;
   ir::IRValue counter = ir.phi(ir::Type::Int32, 2, "tccounter");
   ir.setPhiIncoming(counter, 0, ir.constInt32(0), before);

   std::vector<std::pair<ir::IRValue, ir::BlockId>> cases;
   for (size_t r = 0; r < rows.size(); ++r) {
      ConsumerContext rowContext = ConsumerContext::derive(consumerContext, true);
      ir::BlockId rowBlock = ir.createBlock("tccase", function);
      ir.currentBlock = rowBlock;
      for (size_t i = 0; i < columns.size(); ++i) {
         SqlValue value = evaluateExpression(context, rowContext, *rows[r][i]);
         const ColumnVariables& column = columns[i];
         if (column.value != ir::IRValue::None) ir.store(ir::Type(static_cast<ir::Type::Kind>(column.kind)), column.value, value.data.value, {});
         if (column.null != ir::IRValue::None)
            ir.store(ir::Type(ir::Type::Int1), column.null,
                     value.nullIndicator.value != ir::IRValue::None ? value.nullIndicator.value : ir.constInt1(false), {});
      }
      ir.br(body);
      cases.emplace_back(ir.constInt32(static_cast<int32_t>(r)), rowBlock);
   }
   ir.currentBlock = loop;
   ir.switchOn(counter, done, cases);

   ir.currentBlock = body;
   for (const ColumnVariables& column : columns) {
      SqlValue value;
      value.type = column.iu->getType();
      if (column.value != ir::IRValue::None)
         value.data = {&codegen, ir.load(ir::Type(static_cast<ir::Type::Kind>(column.kind)), column.value, {}, "tcvalue")};
      if (column.null != ir::IRValue::None) value.nullIndicator = {&codegen, ir.load(ir::Type(ir::Type::Int1), column.null, {}, "tcvalueNull")};
      consumerContext.setIUValue(*column.iu, value);
   }
   consumerContext.leaveOperator();
   if (!ir.isBlockTerminated()) {
      ir::IRValue next = ir.add(counter, ir.constInt32(1), "tcnext");
      ir.setPhiIncoming(counter, 1, next, ir.currentBlock);
      ir.br(loop);
   }
   ir.currentBlock = done;
}

}
