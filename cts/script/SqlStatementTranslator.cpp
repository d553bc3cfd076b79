// The translators of a script's embedded statements and the plan roots that hand their rows to the script.
#include "cts/script/SqlStatementTranslator.hpp"

#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/rewrite/VolatileUserCalls.hpp"
#include "cts/codegen/builder/BasicBlock.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/proxy/EmbeddedPlanProxy.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ConstructionSteps.hpp"
#include "cts/codegen/querycompilation/ExecutionTargetTranslator.hpp"
#include "cts/codegen/querycompilation/InitialState.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/script/EmbeddedPlans.hpp"
#include "cts/script/TranslationContext.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen::script {

namespace {

using norda::script::Statement;

// The root of a statement without rows: what reaches it is dropped.
class SQLTargetTranslator final : public ExecutionTargetTranslator {
   public:
   using ExecutionTargetTranslator::ExecutionTargetTranslator;
   void consume(ConsumerContext&) override {}
};

// The root of a query: each row goes to the Select translator.
class SelectTargetTranslator final : public ExecutionTargetTranslator {
   public:
   // The Select passed in is still under construction here: its base class constructor calls the
   // factory that creates this translator. Storing the reference is fine, but nothing may be read
   // through it until the Select constructor has set its flags and its row block translator.
   SelectTargetTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs,
                          const StatementTranslator::Select& select)
      : ExecutionTargetTranslator(op, context, pipeline, requiredIUs), select(select) {}

   // The values come in the order of the query's outputs, and consumeRow pairs value i with target
   // i, so this order must match the statement's target list.
   void consume(ConsumerContext& row) override { select.consumeRow(row, evaluateOutputs(row)); }

   private:
   const StatementTranslator::Select& select;
};

// break, continue and return inside a row block: the rest of the row is skipped, and after a break or
// a return every later row too; the function returns once the plan has ended.
class QueryLoopLogic final : public TranslationContext::LoopLogic {
   public:
   // rowDone is the block at the end of the current row's code. It must already exist, as continue
   // and both ways of leaving branch to it.
   QueryLoopLogic(TranslationContext& context, std::optional<QueryStateLayout::MemberId> breakMember, ir::BlockId rowDone) noexcept
      : LoopLogic(context), breakMember(breakMember), rowDone(rowDone) {}

   // The codes are a contract with the rest of Select: 0 lets the row block run, 1 marks a break
   // and 2 a return. finishStatement compares with 2 to tell the two apart.
   void emitBreak() override { leave(1); }
   // Stores nothing, so the flag stays 0 and the row block runs again for the next row.
   void emitContinue() override { context.getCodeGen().br(rowDone); }
   // Cannot return directly, because the row block is part of the plan's pipeline and a return
   // there would not leave the script's function. The 2 stored here makes finishStatement emit the
   // real return after the plan.
   void emitReturn() override { leave(2); }

   private:
   void leave(int64_t how) {
      CompilationContext& compilation = context.getCompilation();
      CodeGen& codegen = compilation.getCodeGen();
      // The flag is declared only when the row block's getExitScope is not None. This stops the
      // compilation if a statement emits a break or return that its exit scope did not announce.
      if (!breakMember) RuntimeException::throwAssertionFailed("a row block leaves its query without a break flag");
      // The store must come before the branch, which ends the block.
      compilation.getQueryState().emitStore(values::RawValue{&codegen, compilation.getQueryStatePointer()}, *breakMember, values::Int64::constant(codegen, how));
      compilation.getCodeGen().br(rowDone);
   }

   std::optional<QueryStateLayout::MemberId> breakMember;
   ir::BlockId rowDone;
};

// Emits, with the state block in scope, the body of a function returning nothing whose parameter 0 is the state
// block, and finishes it.
template <class Body>
ir::IRFunction emitStateFunction(CompilationContext& context, FunctionHelper& function, values::RawValue statePointer, Body&& body) {
   {
      // Code emitted by the body takes the state block from the compilation, so it must find this
      // function's own parameter there: a value of the function that was being generated before
      // cannot be used inside this one.
      CompilationContext::QueryStateScope scope(context, statePointer.value);
      body();
   }
   // The body may have ended its last block itself, and a block can have only one terminator.
   if (!context.getCodeGen().isBlockTerminated()) context.getCodeGen().retVoid();
   return function.finish();
}

}

// Creates the plan's translators and pipelines but leaves their functions to translate. Both are
// appended to lists shared by the whole compilation, so the sizes before and after mark this
// statement's part: with 5 translators before and 8 after, it owns 5, 6 and 7. A query's row block
// is created after this constructor has returned, so its statements lie outside the range and keep
// ranges of their own.
StatementTranslator::SQL::SQL(const Statement::SQL& statement, TranslationContext& translationContext,
                              ScriptExecutionTarget::RootTranslatorFactory rootFactory)
   : StatementTranslator(statement, translationContext) {
   CompilationContext& compilation = translationContext.getCompilation();
   // While this scope is open, new pipelines are entered in the statement's own graph and not in
   // that of the enclosing function.
   CompilationContext::DependencyGraphScope graphScope(compilation, graph);
   if (!rootFactory)
      rootFactory = [](const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs) {
         return std::make_unique<SQLTargetTranslator>(op, context, pipeline, requiredIUs);
      };
   // The plan's root is created inside createOperatorTranslator below, so the factory has to be in
   // place before that call and until it returns.
   ScriptExecutionTarget::RootScope rootScope(translationContext.getTarget(), std::move(rootFactory));
   firstTranslator = compilation.getTranslators().size();
   firstPipeline = compilation.getPipelines().size();
   // The function's later statements run serially too: one thread at a time is all a function that may write needs.
   if (algebra::callsVolatileUserFunctions(statement.getPlan())) compilation.runSerially();
   rootPipeline = &compilation.createPipeline(1);
   // The set of required values is empty because no operator above the root consumes anything.
   compilation.createOperatorTranslator(statement.getPlan(), *rootPipeline, algebra::IUSet());
   endTranslator = compilation.getTranslators().size();
   endPipeline = compilation.getPipelines().size();
}

StatementTranslator::SQL::~SQL() = default;

// Generates the plan's functions first, then goes back to the statement's place and emits the call
// that runs them. The order inside matters: helpers, dependencies, initialisation, the record with
// its units, tear-down, and last the call.
void StatementTranslator::SQL::translate(ConsumerContext& context) const {
   TranslationContext& translationContext = getTranslationContext();
   CompilationContext& compilation = translationContext.getCompilation();
   ir::IRCodegen& ir = compilation.getIRBuilder();
   // Generating the functions below moves the insertion point into other functions. The block and
   // the state pointer are saved now so that the call can be emitted in the script's function at
   // the end.
   const ir::BlockId statementBlock = compilation.getCodeGen().getCurrentBlock();
   const ir::IRValue statePointer = compilation.getQueryStatePointer();
   const auto& translators = compilation.getTranslators();
   const auto& pipelines = compilation.getPipelines();
   {
      // Opened again because the dependencies declared by the translators below belong in this
      // statement's graph, as its pipelines did in the constructor.
      CompilationContext::DependencyGraphScope graphScope(compilation, graph);
      // Helpers may call each other, so all are declared before any is defined.
      for (size_t i = firstTranslator; i < endTranslator; ++i) translators[i]->declareFunctions();
      for (size_t i = firstTranslator; i < endTranslator; ++i) translators[i]->defineFunctions();
      for (size_t i = firstTranslator; i < endTranslator; ++i) translators[i]->declarePipelineDependencies();
      // Needs all the dependencies declared above, and must be finished before the graph is handed
      // to the plans' record, which builds the units from it.
      graph.orderReadsBeforeWrites();
      graph.applyBranchOrders();

      // The parameters of an ExecutionPlan::StateInitializer; the state block already holds the call's
      // transaction and resources.
      CodeGen& codegen = compilation.getCodeGen();
      const ir::Type pointer(ir::Type::Ptr);
      // Shared by initialisation and tear-down. Both loops visit the same translators in the same
      // order with one step each, which lets the tear-down match its steps to those the
      // construction reached. A change to one loop needs the same change in the other.
      ConstructionSteps steps(compilation);
      ir::IRFunction initialize;
      {
         values::RawValue queryState, transaction, queryResources, executionInfo;
         const FunctionArgument parameters[] = {{pointer, "queryState", &queryState},
                                                {pointer, "transaction", &transaction},
                                                {pointer, "queryResources", &queryResources},
                                                {pointer, "executionInfo", &executionInfo}};
         FunctionHelper function(codegen, "initializeSQLStatement", ir::Type::Void, parameters);
         initialize = emitStateFunction(compilation, function, queryState, [&] {
            InitialState initialState(executionInfo.value);
            steps.beginConstruction();
            for (size_t i = firstTranslator; i < endTranslator; ++i) steps.construct([&] { translators[i]->initializeQueryState(initialState); });
            steps.endConstruction();
            // Runs at each execution and not once per function call. It stands outside the
            // construction steps, so what an override sets up here gets no tear-down step of its
            // own.
            initializeStatementState();
            if (containsIteration(graph)) setRunFlags(graph, queryState.value, true);
         });
      }
      // The record turns the graph into units, which generates the pipelines' start functions; the
      // tear-down follows them, as it releases their worker states.
      const FunctionArgument tearDownParameters[] = {{pointer, "queryState"}};
      const FunctionDeclaration tearDown(compilation.getCodeContainer(), "tearDownSQLStatement", ir::Type::Void, tearDownParameters);
      // The record needs the tear-down's id while the tear-down's body needs the units made here.
      // Declaring the function first and defining it afterwards resolves this circle.
      const EmbeddedPlan& record = translationContext.getPlans().add(graph, initialize, tearDown.id);
      {
         values::RawValue queryState;
         const FunctionHelper::ParameterBinding bindings[] = {{&queryState}};
         FunctionHelper function(codegen, tearDown, bindings);
         emitStateFunction(compilation, function, queryState, [&] {
            steps.beginDestruction();
            for (size_t i = firstTranslator; i < endTranslator; ++i) steps.destruct([&] { translators[i]->tearDownQueryState(); });
            steps.endDestruction();
            // Only pipelines that ran have worker states, whatever the construction reached.
            for (size_t i = firstPipeline; i < endPipeline; ++i) {
               PipelineContext pipelineContext(compilation, *pipelines[i]);
               pipelines[i]->emitReleaseThreadStates(pipelineContext);
            }
         });
      }

      // The plan runs at the statement's place, over the function's state block.
      compilation.getCodeGen().setInsertBlockNoLink(statementBlock);
      CompilationContext::QueryStateScope scope(compilation, statePointer);
      ScriptExecutionTarget& target = translationContext.getTarget();
      // The record's address becomes a constant in the generated code, so the record must stay
      // alive and at the same address for as long as that code can run.
      proxy::EmbeddedPlan::Cexecute::call(values::RawValue{&codegen, ir.constPtr(&record, "embeddedPlan")}, values::RawValue{&codegen, statePointer},
                                          values::RawValue{&codegen, target.getTransaction(compilation)},
                                          values::RawValue{&codegen, target.getQueryResources(compilation)});
   }
   // Called once the scopes above have closed, because what it emits belongs to the enclosing code
   // and no longer to the plan.
   finishStatement(context);
}

// The factory runs while the SQL base is being built, before any member of Select exists, so it
// may only pass on the reference to this. Its pipeline parameter is the plan's root pipeline and
// hides the constructor's, which is the enclosing code's and serves the else branch.
StatementTranslator::Select::Select(const Statement::Select& statement, TranslationContext& translationContext, Pipeline& pipeline)
   : SQL(statement, translationContext,
         [this](const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs) {
            // The script sees the rows one at a time.
            pipeline.setParallelismMode(0);
            return std::make_unique<SelectTargetTranslator>(op, context, pipeline, requiredIUs, *this);
         }) {
   QueryStateLayout& state = translationContext.getCompilation().getQueryState();
   const Statement* body = statement.getBody();
   if (body) {
      if (body->getExitScope() != Statement::ExitScope::None) breakMember = state.declareMember("break", ir::Type::Int64);
      // The row block runs inside the plan's pipeline.
      bodyTranslator = translationContext.createStatementTranslator(*body, getRootPipeline());
   }
   if (statement.getElse()) elseTranslator = translationContext.createStatementTranslator(*statement.getElse(), pipeline);
   // Without a row block the flag detects a second row; with an else branch it detects that no row
   // came. A query with a row block and no else branch needs neither and gets no flag.
   if (!body || statement.getElse()) matchMember = state.declareMember("match", ir::Type::Int1);
}

StatementTranslator::Select::~Select() = default;

// The cast holds because the constructor accepts only a Statement::Select and hands that same
// statement to the base.
const Statement::Select& StatementTranslator::Select::getSelect() const { return static_cast<const Statement::Select&>(getStatement()); }

// Resets the flags before each run of the plan. They live in the function's state block, which
// outlasts a single execution: if a one-row query stands in a loop, a match flag left true by the
// first pass would make the first row of the second pass look like a second row.
void StatementTranslator::Select::initializeStatementState() const {
   CompilationContext& compilation = getTranslationContext().getCompilation();
   CodeGen& codegen = compilation.getCodeGen();
   QueryStateLayout& state = compilation.getQueryState();
   if (matchMember) state.emitStore(values::RawValue{&codegen, compilation.getQueryStatePointer()}, *matchMember, values::UInt1::constant(codegen, false));
   if (breakMember) state.emitStore(values::RawValue{&codegen, compilation.getQueryStatePointer()}, *breakMember, values::Int64::constant(codegen, 0));
}

// Called while code is generated, not once per row: it emits the code that each row then runs.
// Both flags are reached through the state pointer current at this point, that of the pipeline's
// function.
void StatementTranslator::Select::consumeRow(ConsumerContext& row, const std::vector<SqlValue>& values) const {
   TranslationContext& translationContext = getTranslationContext();
   CompilationContext& compilation = translationContext.getCompilation();
   CodeGen& codegen = compilation.getCodeGen();
   ir::IRCodegen& ir = compilation.getIRBuilder();
   QueryStateLayout& state = compilation.getQueryState();
   const ir::IRValue statePointer = compilation.getQueryStatePointer();
   // A one-row query, for which the constructor has declared the match flag. With rows 7 and 9,
   // the first finds the flag false, sets it and stores 7; the second finds it true and throws
   // before 9 reaches the variable.
   if (!bodyTranslator) {
      values::BasicBlock second(codegen, "secondRow"), first(codegen, "firstRow");
      compilation.getCodeGen().condBr(values::UInt1(state.emitLoad(values::RawValue{&codegen, statePointer}, *matchMember).getRawValue()), second.getId(), first.getId());
      codegen.setInsertBlock(second.getId());
      proxy::RuntimeException::CthrowSelectReturnedMultipleValues::call(codegen);
      // The throwing call does not come back, but its block still needs a terminator.
      compilation.getCodeGen().unreachable();
      codegen.setInsertBlock(first.getId());
   }
   if (matchMember) state.emitStore(values::RawValue{&codegen, statePointer}, *matchMember, values::UInt1::constant(codegen, true));
   const std::vector<uint32_t>& targets = getSelect().getTargets();
   // Relies on the plan delivering at least as many values as there are targets; there is no check
   // here.
   for (size_t i = 0; i < targets.size(); ++i) translationContext.assignVariable(targets[i], values[i]);
   if (!bodyTranslator) return;

   values::BasicBlock rowDone(codegen, "rowDone");
   if (breakMember) {
      // After a break or a return the remaining rows are skipped.
      values::BasicBlock run(codegen, "rowBody");
      // The row block runs only at 0. Both 1 and 2 lead to rowDone, so the reason for leaving does
      // not matter here.
      compilation.getCodeGen().condBr(values::UInt1(values::RawValue{&compilation.getCodeGen(), ir.isZero(state.emitLoad(values::RawValue{&codegen, statePointer}, *breakMember).value)}), run.getId(), rowDone.getId());
      codegen.setInsertBlock(run.getId());
   }
   {
      // Lives exactly as long as the row block is being translated, so that block's break,
      // continue and return come here, while those in code emitted later go to the enclosing logic
      // again.
      QueryLoopLogic logic(translationContext, breakMember, rowDone.getId());
      ConsumerContext body = ConsumerContext::derive(row, true);
      bodyTranslator->translate(body);
   }
   // A row block that ends in break, continue or return has already closed its last block, and
   // then no further branch may be added.
   codegen.brIfOpen(rowDone.getId());
   codegen.setInsertBlock(rowDone.getId());
}

void StatementTranslator::Select::finishStatement(ConsumerContext& context) const {
   TranslationContext& translationContext = getTranslationContext();
   CompilationContext& compilation = translationContext.getCompilation();
   CodeGen& codegen = compilation.getCodeGen();
   ir::IRCodegen& ir = compilation.getIRBuilder();
   QueryStateLayout& state = compilation.getQueryState();
   const Statement* body = getSelect().getBody();
   // An exit scope of Function also means that the constructor declared the break flag, which
   // makes the dereference below valid. A row block that can only break skips the test, as the
   // code after the query simply goes on.
   if (body && body->getExitScope() == Statement::ExitScope::Function) {
      // The row block returned: the result is stored, the function leaves now.
      values::BasicBlock leave(codegen, "queryReturned"), stay(codegen, "queryDone");
      compilation.getCodeGen().condBr(values::UInt1(values::RawValue{&compilation.getCodeGen(), ir.eq(state.emitLoad(values::RawValue{&codegen, compilation.getQueryStatePointer()}, *breakMember).value, ir.constInt64(2))}), leave.getId(), stay.getId());
      codegen.setInsertBlock(leave.getId());
      // The row block's loop logic is gone by now, so this return acts for the code around the
      // query.
      translationContext.emitReturn();
      codegen.setInsertBlock(stay.getId());
   }
   if (elseTranslator) {
      values::BasicBlock noRow(codegen, "noRow"), done(codegen, "rowsDone");
      // An else branch guarantees that the match flag was declared. True goes past the branch and
      // false, meaning that the plan delivered no row, enters it.
      compilation.getCodeGen().condBr(values::UInt1(state.emitLoad(values::RawValue{&codegen, compilation.getQueryStatePointer()}, *matchMember).getRawValue()), done.getId(), noRow.getId());
      codegen.setInsertBlock(noRow.getId());
      {
         ConsumerContext child = ConsumerContext::derive(context, true);
         elseTranslator->translate(child);
      }
      codegen.brIfOpen(done.getId());
      codegen.setInsertBlock(done.getId());
   }
}

}
