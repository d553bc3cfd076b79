// The code of system-table scans: producing the rows into the query state, walking them and decoding the
// configured columns of each row.
#include "cts/codegen/operator/VirtualTableTranslator.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/VirtualTable.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/codegen/StringRuntimeProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

const bool registered = TranslationMapping::registerClass<VirtualTableTranslator>(algebra::OperatorKind::VirtualTable);

using ir::IRValue;

values::RawValue raw(CodeGen& codegen, IRValue value) { return {&codegen, value}; }

IRValue addressAt(ir::IRCodegen& ir, IRValue row, IRValue offset) {
   IRValue indices[] = {offset};
   return ir.gep(ir::Type(ir::Type::Int8), row, indices);
}

// The bytes a present value of the kind takes in a row; strings and arrays add their length word.
int64_t widthOf(uint8_t kind) {
   switch (kind) {
      case ir::Type::Int1: return 1;
      case ir::Type::Int16: return 2;
      case ir::Type::Int32: return 4;
      case ir::Type::Int64:
      case ir::Type::Float64: return 8;
      case ir::Type::Data128: return 16;
      default: return 0;
   }
}

std::vector<uint32_t> requiredColumns(const algebra::VirtualTable& scan, const algebra::IUSet& required) {
   std::vector<uint32_t> columns;
   const auto& values = scan.getValues();
   for (uint32_t i = 0; i < values.size(); ++i)
      if (values[i].iu && required.contains(values[i].iu.get())) columns.push_back(i);
   return columns;
}

}

VirtualTableTranslator::VirtualTableTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                               const algebra::IUSet& requiredIUs)
   : TypedStatefulOperatorTranslator<proxy::VirtualTable>("virtualTable", op, context, pipeline, requiredIUs) {
   if (!scan().getSchema() || scan().getId() == algebra::VirtualTable::noId)
      RuntimeException::throwAssertionFailed("a system-table scan without a catalog or table was compiled");
   configuration = std::make_unique<VirtualTableBase::Configuration>(requiredColumns(scan(), requiredIUs));
   for (uint32_t column : configuration->columns) configuredIUs.push_back(scan().getValues()[column].iu.get());
   // The rows are in memory already: one worker walks them.
   pipeline.setDriver(*this, 0);
}

const algebra::VirtualTable& VirtualTableTranslator::scan() const { return static_cast<const algebra::VirtualTable&>(op); }

void VirtualTableTranslator::initializeQueryState(InitialState&) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   proxy::VirtualTable::Cinit::call(raw(codegen, getState()), raw(codegen, getQueryResources()), raw(codegen, getTransaction()),
                                    raw(codegen, ir.constPtr(scan().getSchema(), "schema")),
                                    raw(codegen, ir.constPtr(configuration.get(), "configuration")),
                                    raw(codegen, ir.constInt32(static_cast<int32_t>(scan().getId()))));
}

void VirtualTableTranslator::tearDownQueryState() { proxy::VirtualTable::Cdestroy::call(raw(getCodeGen(), getState())); }

void VirtualTableTranslator::consume(ConsumerContext&) { RuntimeException::throwAssertionFailed("a system-table scan was handed a tuple"); }

void VirtualTableTranslator::drivePipeline(PipelineContext& pipelineContext) {
   pipeline.launchSerial(pipelineContext, [this](ConsumerContext& consumerContext, std::span<const IRValue>) { emitRows(consumerContext); });
}

void VirtualTableTranslator::emitRows(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   values::RawValue table = raw(codegen, getState());
   IRValue size = proxy::VirtualTable::CgetSize::call(table).value;
   // A NULL value takes no bytes: it is read from zeroes instead, so nothing beyond the row is read.
   IRValue zeroes = codegen.createAlloca(ir::Type(ir::Type::Data128), "zeroes").value;
   ir.store(ir::Type(ir::Type::Data128), zeroes, ir.constData128(data128_t{0, 0}), {});

   ir::IRFunction function = ir.currentFunction();
   ir::BlockId before = codegen.getCurrentBlock();
   ir::BlockId check = values::BasicBlock::inFunction(codegen, "vtcheck", function).getId();
   ir::BlockId body = values::BasicBlock::inFunction(codegen, "vtrow", function).getId();
   ir::BlockId done = values::BasicBlock::inFunction(codegen, "vtdone", function).getId();
   codegen.br(check);
   codegen.setInsertBlockNoLink(check);
   IRValue index = codegen.createPhi(ir::Type(ir::Type::Int64), 2, "vtindex").value;
   codegen.setPhiIncoming({&codegen, index}, 0, {&codegen, ir.constInt64(0)}, before);
   codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.ult(index, size)}), body, done);

   codegen.setInsertBlockNoLink(body);
   IRValue row = proxy::VirtualTable::CgetRow::call(table, raw(codegen, index)).value;
   IRValue position = ir.constInt64(0);
   for (size_t i = 0; i < configuredIUs.size(); ++i) {
      const algebra::IU* iu = configuredIUs[i];
      // The row holds the column as the table declares it; the IU may have become nullable above an outer join.
      const Type type = scan().getValues()[configuration->columns[i]].type;
      SqlValue value;
      value.type = iu->getType();
      if (value.type.isNullable() && !type.isNullable()) value.nullIndicator = raw(codegen, ir.constInt1(false));
      IRValue null = IRValue::None;
      IRValue address = addressAt(ir, row, position);
      if (type.isNullable()) {
         null = ir.isNotZero(ir.load(ir::Type(ir::Type::Int8), address, {}));
         position = ir.add(position, ir.constInt64(1));
         address = ir.select(null, zeroes, addressAt(ir, row, position));
         value.nullIndicator = raw(codegen, null);
      }
      const uint8_t kind = SqlValue::getIRKind(type);
      IRValue width;
      if (type.isDynamicString()) {
         IRValue length = ir.load(ir::Type(ir::Type::Int32), address, {});
         values::RawValue arguments[] = {raw(codegen, addressAt(ir, address, ir.constInt64(4))), raw(codegen, length)};
         value.data = codegen.callRuntime(proxy::RuntimeStringView::Cview::object().declare(codegen), arguments);
         width = ir.add(ir.zext(length, ir::Type::Int64), ir.constInt64(4));
      } else {
         if (kind == ir::Type::Int1)
            value.data = raw(codegen, ir.isNotZero(ir.load(ir::Type(ir::Type::Int8), address, {})));
         else if (kind != ir::Type::Void)
            value.data = raw(codegen, ir.load(ir::Type(static_cast<ir::Type::Kind>(kind)), address, {}));
         width = ir.constInt64(widthOf(kind));
      }
      position = ir.add(position, null != IRValue::None ? ir.select(null, ir.constInt64(0), width) : width);
      consumerContext.setIUValue(*iu, value);
   }
   const algebra::VirtualTable& plan = scan();
   if (plan.getTid() && requiredIUs.contains(plan.getTid())) consumerContext.setIUValue(*plan.getTid(), SqlValue{raw(codegen, index), {}, plan.getTid()->getType()});
   if (plan.getTableOid() && requiredIUs.contains(plan.getTableOid()))
      consumerContext.setIUValue(*plan.getTableOid(),
                                 SqlValue{raw(codegen, ir.constInt32(static_cast<int32_t>(plan.getId()))), {}, plan.getTableOid()->getType()});
   if (plan.getTupleFlags() && requiredIUs.contains(plan.getTupleFlags()))
      consumerContext.setIUValue(*plan.getTupleFlags(), SqlValue{raw(codegen, ir.constInt64(0)), {}, plan.getTupleFlags()->getType()});
   consumerContext.leaveOperator();
   if (!codegen.isBlockTerminated()) {
      IRValue next = ir.add(index, ir.constInt64(1), "vtnext");
      codegen.setPhiIncoming({&codegen, index}, 1, {&codegen, next}, codegen.getCurrentBlock());
      codegen.br(check);
   }
   codegen.setInsertBlockNoLink(done);
}

}
