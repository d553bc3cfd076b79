// The code of system-table scans: producing the rows into the query state, walking them and decoding the
// configured columns of each row.
#include "cts/codegen/operator/VirtualTableTranslator.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/VirtualTable.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/StringRuntimeProxy.hpp"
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

// The bytes a present value of the kind takes in a row; strings and arrays add their length word.
int64_t widthOf(uint8_t kind) {
   // Strings also end in the default, but emitRows computes their width from the stored length and
   // does not ask here. A kind without data gives 0, so such a column moves the read position by
   // nothing beyond its null byte.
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

// Going through the table's values by position gives ascending column numbers. A value without an
// IU cannot be read by an operator above and is passed over.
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
   // Both are checked before anything is built from them, because the initialisation code contains
   // the catalog's address and the table's id as constants.
   if (!scan().getSchema() || scan().getId() == algebra::VirtualTable::noId)
      RuntimeException::throwAssertionFailed("a system-table scan without a catalog or table was compiled");
   configuration = std::make_unique<VirtualTableBase::Configuration>(requiredColumns(scan(), requiredIUs));
   // The two lists run in parallel. With columns 0, 2 and 5 configured, configuredIUs[1] is the IU
   // of column 2. emitRows relies on this when it looks up the declared type through the same
   // position.
   for (uint32_t column : configuration->columns) configuredIUs.push_back(scan().getValues()[column].iu.get());
   // The rows are in memory already: one worker walks them.
   pipeline.setDriver(*this, 0);
}

const algebra::VirtualTable& VirtualTableTranslator::scan() const { return static_cast<const algebra::VirtualTable&>(op); }

void VirtualTableTranslator::initializeQueryState(InitialState&) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // The addresses of the catalog and the configuration become constants in the generated code.
   // Both objects must therefore still exist, at the same place, whenever that code runs.
   proxy::VirtualTable::Cinit::call(raw(codegen, getState()), raw(codegen, getQueryResources()), raw(codegen, getTransaction()),
                                    raw(codegen, ir.constPtr(scan().getSchema(), "schema")),
                                    raw(codegen, ir.constPtr(configuration.get(), "configuration")),
                                    values::UInt32::constant(codegen, scan().getId()));
}

void VirtualTableTranslator::tearDownQueryState() { proxy::VirtualTable::Cdestroy::call(raw(getCodeGen(), getState())); }

void VirtualTableTranslator::consume(ConsumerContext&) { RuntimeException::throwAssertionFailed("a system-table scan was handed a tuple"); }

void VirtualTableTranslator::drivePipeline(PipelineContext& pipelineContext) {
   pipeline.launchSerial(pipelineContext, [this](ConsumerContext& consumerContext, std::span<const IRValue>) { emitRows(consumerContext); });
}

// The loop tests its condition at the top, so a table without rows goes straight to the end block.
// Within a row the values lie one after another without an offset table, so the read position is a
// run-time value that moves on with each decoded column.
void VirtualTableTranslator::emitRows(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   values::RawValue table = raw(codegen, getState());
   // The count is fetched once, before the loop, and bounds the whole walk.
   const values::UInt64 size(proxy::VirtualTable::CgetSize::call(table));
   // A NULL value takes no bytes: it is read from zeroes instead, so nothing beyond the row is read.
   const values::Ptr<values::Data128> zeroes(
      codegen.createAlloca(values::Data128::irType(), "zeroes").asValue().checkedAs(values::Ptr<values::Data128>::irType()));
   // Sixteen bytes cover the widest fixed kind. They also serve a NULL string, whose length word
   // reads as 0 and whose data address, four bytes further on, still lies inside the buffer.
   zeroes.store(values::Data128::constant(codegen, data128_t{0, 0}));

   ir::BlockId before = codegen.getCurrentBlock();
   ir::BlockId check = values::BasicBlock(codegen, "vtcheck").getId();
   ir::BlockId body = values::BasicBlock(codegen, "vtrow").getId();
   ir::BlockId done = values::BasicBlock(codegen, "vtdone").getId();
   codegen.br(check);
   codegen.setInsertBlockNoLink(check);
   const values::UInt64 index(codegen.createPhi(values::UInt64::irType(), 2, "vtindex"));
   // Counting starts at 0 on entry. The second incoming value is set at the end of the body, after
   // the operators above have generated their code.
   codegen.setPhiIncoming(index, 0, values::UInt64::constant(codegen, 0), before);
   codegen.condBr(index.ult(size), body, done);

   codegen.setInsertBlockNoLink(body);
   const values::Ptr<values::UInt8> row(proxy::VirtualTable::CgetRow::call(table, index));
   values::UInt64 position = values::UInt64::constant(codegen, 0);
   for (size_t i = 0; i < configuredIUs.size(); ++i) {
      const algebra::IU* iu = configuredIUs[i];
      // The row holds the column as the table declares it; the IU may have become nullable above an outer join.
      const Type type = scan().getValues()[configuration->columns[i]].type;
      SqlValue value;
      value.type = iu->getType();
      // Such a column has no null byte in the row, so nothing is read for it. The nullable IU
      // still needs an indicator, and it is the constant false.
      if (value.type.isNullable() && !type.isNullable()) value.nullIndicator = values::UInt1::constant(codegen, false);
      values::UInt1 null;
      values::Ptr<values::UInt8> address = row.offsetBy(position);
      if (type.isNullable()) {
         // A nullable column starts with one byte that is not zero for NULL. That byte is present
         // in both cases, so the position moves past it before the value's address is formed.
         null = address.load().isNotZero();
         position = position.add(values::UInt64::constant(codegen, 1));
         // The address is selected instead of branching around the load. The loads below then run
         // for a NULL too, but they read the zeroes.
         address = values::Ptr<values::UInt8>(null.select(zeroes, row.offsetBy(position)));
         value.nullIndicator = null;
      }
      const uint8_t kind = SqlValue::getIRKind(type);
      values::UInt64 width;
      if (type.isDynamicString()) {
         // A string is stored as a 4-byte length followed by its bytes, so a string of three bytes
         // takes 7. For a NULL the length comes from the zeroes, and the resulting width of 4 is
         // replaced by 0 below.
         const values::UInt32 length = address.asPtrTo<values::UInt32>().load();
         values::RawValue arguments[] = {address.offsetBy(values::UInt64::constant(codegen, 4)), length};
         value.data = codegen.callRuntime(proxy::RuntimeStringView::Cview::object().declare(codegen), arguments);
         width = values::zextToUInt64(length).add(values::UInt64::constant(codegen, 4));
      } else {
         // A truth value occupies a whole byte in the row and is turned into a one-bit value by
         // comparison with zero. The other fixed kinds are loaded directly in their own type.
         if (kind == ir::Type::Int1)
            value.data = address.load().isNotZero();
         else if (kind != ir::Type::Void)
            value.data = values::RTPtr{&codegen, address.value, ir::Type(static_cast<ir::Type::Kind>(kind))}.load().getRawValue();
         width = values::UInt64::constant(codegen, widthOf(kind));
      }
      // A NULL adds nothing beyond its null byte. For a nullable Int32 followed by a NOT NULL
      // Int64, the second value starts at offset 5 if the first is present and at offset 1 if it
      // is NULL. For a column declared NOT NULL no null value was set, and the width is added
      // without a select.
      position = position.add(null.value != IRValue::None ? values::UInt64(null.select(values::UInt64::constant(codegen, 0), width)) : width);
      consumerContext.setIUValue(*iu, value);
   }
   const algebra::VirtualTable& plan = scan();
   // The system columns are not stored in the row: the tuple id is the loop index, the table's id
   // is a constant and the flags are 0. They are bound just where an operator above asks for them.
   if (plan.getTid() && requiredIUs.contains(plan.getTid())) consumerContext.setIUValue(*plan.getTid(), SqlValue{index, {}, plan.getTid()->getType()});
   if (plan.getTableOid() && requiredIUs.contains(plan.getTableOid()))
      consumerContext.setIUValue(*plan.getTableOid(), SqlValue{values::UInt32::constant(codegen, plan.getId()), {}, plan.getTableOid()->getType()});
   if (plan.getTupleFlags() && requiredIUs.contains(plan.getTupleFlags()))
      consumerContext.setIUValue(*plan.getTupleFlags(), SqlValue{values::UInt64::constant(codegen, 0), {}, plan.getTupleFlags()->getType()});
   consumerContext.leaveOperator();
   // If the operators above have ended the block, no back edge can be appended, and the loop is
   // left without one.
   if (!codegen.isBlockTerminated()) {
      const values::UInt64 next = index.add(values::UInt64::constant(codegen, 1), "vtnext");
      // The operators above may have opened further blocks, so the phi takes the current block as
      // predecessor and not the block the body began in.
      codegen.setPhiIncoming(index, 1, next, codegen.getCurrentBlock());
      codegen.br(check);
   }
   // Code generated after the loop continues here, in the block that the test at the top branches
   // to when the rows are used up.
   codegen.setInsertBlockNoLink(done);
}

}
