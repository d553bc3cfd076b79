// The generated function of a compiled script or SQL function.
#include "cts/script/FunctionTranslator.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/proxy/ScriptRuntimeProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/layout/UDFArgumentBlock.hpp"
#include "cts/codegen/layout/TempTableMaterializer.hpp"
#include "cts/script/EmbeddedPlans.hpp"
#include "cts/script/ScriptExecutionTarget.hpp"
#include "cts/script/StatementTranslator.hpp"
#include "cts/script/TranslationContext.hpp"
#include "cts/script/TranslationMapping.hpp"
#include "ir/IRCodegen.hpp"
#include "ir/StackSlotResize.hpp"
#include "ir/VMBackend.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "rts/runtime/query/Lambda.hpp"

namespace norda::codegen::script {

namespace {

// The mapping the server infrastructure holds; programs without one use their own.
const TranslationMapping& getMapping() {
   if (ServerInfrastructure* infrastructure = ServerInfrastructure::get())
      if (auto* mapping = dynamic_cast<const TranslationMapping*>(infrastructure->getScriptTranslationMapping())) return *mapping;
   static const TranslationMapping own;
   return own;
}

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

}

CompiledScriptFunction::CompiledScriptFunction(UDFFunctionInterface interface, std::vector<UDFParameter> variables)
   : interface(std::move(interface)), variables(std::move(variables)) {}

// The compilation refers to the target, so it goes first; the embedded plans refer to the compiled code.
CompiledScriptFunction::~CompiledScriptFunction() {
   plans.reset();
   compilation.reset();
}

void CompiledScriptFunction::compile(const norda::script::Statement& body) {
   target = std::make_unique<ScriptExecutionTarget>(interface, variables);
   compilation = std::make_unique<CompilationContext>(*target);
   CompilationContext& context = *compilation;
   ir::IRCodegen& ir = context.getIRBuilder();
   CodeGen& codegen = context.getCodeGen();
   target->declareQueryState(context);

   // A call of the function itself calls the entry function directly, so it is declared first.
   // A table-generating function also takes the caller's two state pointers and the consumer of its rows.
   const bool tableGenerating = target->isTableGenerating();
   const ir::Type pointer(ir::Type::Ptr);
   const FunctionArgument scalarParameters[] = {{pointer, "queryResources"}, {pointer, "transaction"}, {pointer, "args"}};
   const FunctionArgument tableParameters[] = {{pointer, "queryResources"}, {pointer, "transaction"}, {pointer, "queryState"},
                                               {pointer, "threadState"},    {pointer, "consumer"},    {pointer, "args"}};
   const FunctionDeclaration entry(context.getCodeContainer(), interface.functionName, ir::Type::Void,
                                   tableGenerating ? std::span<const FunctionArgument>(tableParameters) : std::span<const FunctionArgument>(scalarParameters));
   const ir::IRFunction entryFunction = entry.id;
   target->setOwnFunction(entryFunction);

   // The whole translator tree exists before any code is emitted.
   plans = std::make_unique<EmbeddedPlans>();
   TranslationContext translation(getMapping(), context, *target, *plans);
   Pipeline& pipeline = context.createPipeline(0);
   std::unique_ptr<StatementTranslator> root = translation.createStatementTranslator(body, pipeline);

   // One function: the prologue sets up the state block and the variables, the statements follow. The block is
   // on the function's stack; its size is known only once the statements exist, so the slot is resized then and
   // the prologue's clearing of it is placed where the slot was made.
   {
      values::RawValue parameters[6];
      const FunctionHelper::ParameterBinding bindings[] = {{&parameters[0]}, {&parameters[1]}, {&parameters[2]},
                                                           {&parameters[3]}, {&parameters[4]}, {&parameters[5]}};
      FunctionHelper function(codegen, entry, bindings);
      // Functions calling each other without end stop here, before the stack runs out.
      proxy::ScriptRuntime::CenterFunction::call(codegen);
      const ir::IRValue state = codegen.createArrayAlloca(ir::Type(ir::Type::Int8), 1, "state", 16).value;
      const ir::IRCodegen::BlockPosition clearing = ir.currentPosition();
      CompilationContext::QueryStateScope scope(context, state);
      target->initializeQueryState(context, parameters[0].value, parameters[1].value);
      if (tableGenerating) target->initializeConsumer(context, parameters[2].value, parameters[3].value, parameters[4].value);

      const UDFArgumentBlock block(interface);
      const QueryStateLayout& blockLayout = block.getLayout();
      const ir::IRValue arguments = parameters[tableGenerating ? 5 : 2].value;
      for (size_t i = 0; i < block.getArguments().size(); ++i) {
         const UDFArgumentBlock::Field& field = block.getArguments()[i];
         if (field.table) {
            // The caller's rows: read and filled in place, never released here.
            target->storeTableRows(context, static_cast<unsigned>(i), blockLayout.emitLoad(values::RawValue{&codegen, arguments}, field.value).value);
            continue;
         }
         SqlValue value{blockLayout.emitLoad(values::RawValue{&codegen, arguments}, field.value).getRawValue(), {}, field.type};
         if (field.null) value.nullIndicator = blockLayout.emitLoad(values::RawValue{&codegen, arguments}, *field.null).getRawValue();
         target->emitStore(context, target->getVariable(static_cast<unsigned>(i)), value);
      }
      // The function's own tables start empty; their rows live in the query's memory until the call returns.
      std::vector<unsigned> ownTables;
      for (auto i = static_cast<unsigned>(interface.arguments.size()); i < variables.size(); ++i) {
         if (!target->isTable(i)) continue;
         const TempTableMaterializer& table = target->getTemporaryTables().getTable(i).getMaterializer();
         const ir::IRValue rows = codegen.createArrayAlloca(ir::Type(ir::Type::Int8), table.getRecordSize(), "tableRows",
                                                            static_cast<uint8_t>(table.getRecordAlignment())).value;
         table.initialize(codegen, rows);
         target->storeTableRows(context, i, rows);
         ownTables.push_back(i);
      }

      const values::BasicBlock statements(codegen, "statements");
      codegen.br(statements.getId());
      codegen.setInsertBlock(statements.getId());
      ConsumerContext consumer(codegen);
      root->translate(consumer);
      // Only a body that ends in no return gets here: its result is NULL.
      if (!codegen.isBlockTerminated()) {
         translation.storeNullResult();
         translation.branchToReturn();
      }
      codegen.setInsertBlock(translation.getReturnBlock());
      for (unsigned i : ownTables)
         target->getTemporaryTables().getTable(i).getMaterializer().tearDown(codegen, target->getTemporaryTables().accessTable(context, i), parameters[0].value);
      if (const auto& field = block.getResult(); field && target->getResult()) {
         SqlValue result = target->emitLoad(context, *target->getResult());
         blockLayout.emitStore(values::RawValue{&codegen, arguments}, field->value, values::RawValue{&codegen, result.data.value});
         if (field->null) blockLayout.emitStore(values::RawValue{&codegen, arguments}, *field->null, values::RawValue{&codegen, result.nullIndicator.value});
      }
      codegen.retVoid();

      const QueryStateLayout& layout = context.getQueryState();
      const uint32_t size = layout.getSize() ? layout.getSize() : 1;
      ir::resizeStackSlot(ir, state, size, static_cast<uint8_t>(layout.getAlignment() < 16 ? 16 : layout.getAlignment()));
      ir.emitAtPosition(clearing, [&] { proxy::ScriptRuntime::CclearState::call(raw(codegen, state), raw(codegen, ir.constInt64(size))); });
      function.finish();
   }

   // Every defined function is compiled, as the callbacks of run-time functions may be among them.
   CodeContainer& container = context.getCodeContainer();
   for (uint32_t id = 1; id <= ir.functions.size(); ++id) {
      auto function = static_cast<ir::IRFunction>(id);
      if (ir.function(function).firstBlock != 0) container.registerFunction(function);
   }
   container.compile(std::make_unique<VMBackend>(Backend::nullResolver));
   plans->bind(container);
   entryPoint = container.getFunction(entryFunction);
}

}
