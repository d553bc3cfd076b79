// The layout of a row of a table-generating user-defined function.
#include "cts/codegen/querycompilation/UDFResultRow.hpp"

#include "cts/codegen/CodeGen.hpp"
#include "cts/codegen/NullGuard.hpp"
#include "cts/codegen/SqlValue.hpp"
#include "cts/codegen/UDFResultRowsProxy.hpp"
#include "cts/infra/UDFFunctionInterface.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

// Members are declared column by column, with a flag straight after each nullable one: an integer
// NOT NULL and a nullable text give three members, value, value and flag. A column without a flag
// is one that must not be NULL.
UDFResultRow::UDFResultRow(const UDFFunctionInterface& interface) {
   for (const UDFParameterEntry& column : interface.resultType.entries) {
      Field field{layout.declareMember(column.name, SqlValue::getIRKind(column.type)), std::nullopt, column.type};
      if (column.type.isNullable()) field.null = layout.declareMember(column.name + "Null", ir::Type::Int1);
      columns.push_back(field);
   }
}

UDFResultRow::UDFResultRow(const std::vector<Type>& columnTypes) {
   for (const Type& type : columnTypes) {
      // All columns share one member name here. That works because fields are reached through the
      // handle declareMember returns and not by name.
      Field field{layout.declareMember("column", SqlValue::getIRKind(type)), std::nullopt, type};
      if (type.isNullable()) field.null = layout.declareMember("columnNull", ir::Type::Int1);
      columns.push_back(field);
   }
}

void UDFResultRow::emitStore(CodeGen& codegen, ir::IRValue row, const std::vector<SqlValue>& values) const {
   // Stops at the shorter list: surplus values are ignored, and columns without a value are left
   // unwritten.
   for (size_t i = 0; i < values.size() && i < columns.size(); ++i) emitStoreColumn(codegen, row, i, values[i]);
}

void UDFResultRow::emitStoreColumn(CodeGen& codegen, ir::IRValue row, size_t column, const SqlValue& stored) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const Field& field = columns.at(column);
   // Everything below stores this persistent value and not the one passed in, as the row is read
   // back later.
   const SqlValue value = stored.makePersistent(codegen, codegen.emitStringAllocator(), true);
   const bool maybeNull = value.nullIndicator.value != ir::IRValue::None;
   // The column has no flag to record a NULL, so the generated code has to refuse it before the
   // store.
   if (maybeNull && !field.null) emitRefuseNull(codegen, value.nullIndicator.value);
   // A value without data still fills its member with a placeholder of the column's type; the flag
   // keeps readers from using it.
   const ir::IRValue data = value.data.value != ir::IRValue::None ? value.data.value : SqlValue::makeUndefined(codegen, field.type).value;
   layout.emitStore(values::RawValue{&codegen, row}, field.value, values::RawValue{&codegen, data});
   // The flag is written even when the value cannot be NULL, because emitEachRow loads it for
   // every nullable column.
   if (field.null) layout.emitStore(values::RawValue{&codegen, row}, *field.null, values::RawValue{&codegen, maybeNull ? value.nullIndicator.value : ir.constInt1(false)});
}

// Emits a loop over the stored rows. The body callback runs once, while code is generated, and
// what it emits runs per row. Afterwards the insertion point is rowsFinished, where the caller
// continues.
void UDFResultRow::emitEachRow(CodeGen& codegen, ir::IRValue rows, const std::vector<Type>& types,
                               const std::function<void(std::vector<SqlValue>& values, ir::IRValue index, ir::BlockId next)>& body) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const values::RawValue collection{&codegen, rows};
   // Read once before the loop, so rows added while it runs are not visited.
   const ir::IRValue count = proxy::UDFResultRows::CgetCount::call(collection).value;
   const ir::IRFunction function = ir.currentFunction();
   const ir::BlockId before = codegen.getCurrentBlock();
   const ir::BlockId head = values::BasicBlock::inFunction(codegen, "rowsHead", function).getId();
   const ir::BlockId rowBlock = values::BasicBlock::inFunction(codegen, "rowsBody", function).getId();
   const ir::BlockId next = values::BasicBlock::inFunction(codegen, "rowsNext", function).getId();
   const ir::BlockId finished = values::BasicBlock::inFunction(codegen, "rowsFinished", function).getId();
   codegen.br(head);
   codegen.setInsertBlock(head);
   const ir::IRValue index = codegen.createPhi(ir::Type(ir::Type::Int64), 2, "rowIndex").value;
   codegen.setPhiIncoming({&codegen, index}, 0, {&codegen, ir.constInt64(0)}, before);
   // Tested before the first row, so an empty collection goes straight to rowsFinished. With a
   // count of 2 the body sees 0 and 1, and index 2 leaves.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.ult(index, count)}), rowBlock, finished);
   codegen.setInsertBlock(rowBlock);
   const ir::IRValue stored = proxy::UDFResultRows::CgetRow::call(collection, values::RawValue{&codegen, index}).value;
   std::vector<SqlValue> values;
   for (size_t i = 0; i < columns.size() && i < types.size(); ++i) {
      SqlValue value{{&codegen, layout.emitLoad(values::RawValue{&codegen, stored}, columns[i].value).value}, {}, types[i]};
      if (columns[i].null) value.nullIndicator = {&codegen, layout.emitLoad(values::RawValue{&codegen, stored}, *columns[i].null).value};
      values.push_back(value);
   }
   body(values, index, next);
   // The body may have ended its block itself, for instance by branching to next to skip the rest
   // of a row. A second terminator must not follow.
   if (!codegen.isBlockTerminated()) codegen.br(next);
   codegen.setInsertBlock(next);
   // The increment sits in next, where all paths through the body meet, so the head has a single
   // back edge and its phi just two inputs.
   codegen.setPhiIncoming({&codegen, index}, 1, {&codegen, ir.add(index, ir.constInt64(1))}, next);
   codegen.br(head);
   codegen.setInsertBlock(finished);
}

}
