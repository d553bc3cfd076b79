// Pipelines: their names, their start functions and run flags, and their declarations of dependencies.
#include "cts/codegen/querycompilation/Pipeline.hpp"

#include "cts/algebra/Operator.hpp"
#include "cts/algebra/OperatorKind.hpp"
#include "cts/codegen/builder/CodeContainer.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/PipelineDependencyGraph.hpp"
#include "infra/util/JSONWriter.hpp"
#include "ir/IRCodegen.hpp"

#include <optional>

namespace norda::codegen {

// Builds up the description of a pipeline and generates the function that starts it. Construction
// declares the run flag in the query state and registers the pipeline with the dependency graph;
// translators, a driver, links, skip flags and dependencies are added afterwards.
// generateStartFunction comes last, since it runs execute over what has been collected. The
// setting defined here is read once per pipeline, in the constructor, and mergeParallelism
// combines it with the modes asked for by the creator and the driver.
Setting<Pipeline::Parallelism> parallelism(SettingOptions::Mutable, "parallel",
                                           "Query parallelism (a=auto, parallelize each pipeline if deemed advantageous; o=off, all pipelines "
                                           "executed serial; f=force, execute all pipelines in parallel if possible)",
                                           Pipeline::Parallelism::Auto, std::make_unique<ParallelismSettingInterpreter>());

// The test for the terminator comes first because an empty text has no other character to look at.
// The comparison is case-sensitive, and the three spellings toString writes read back as the
// values they came from.
SettingInterpretationResult<Pipeline::Parallelism> ParallelismSettingInterpreter::interpret(const char* text) const {
   if (text[0] == '\0' || text[0] == 'o') return Pipeline::Parallelism::Off;
   return text[0] == 'f' ? Pipeline::Parallelism::Force : Pipeline::Parallelism::Auto;
}

std::string ParallelismSettingInterpreter::toString(const Pipeline::Parallelism& value) const {
   switch (value) {
      case Pipeline::Parallelism::Force: return "force";
      case Pipeline::Parallelism::Auto: return "auto";
      // Off shares the return below the switch, which also gives a value outside the enumeration a
      // spelling.
      case Pipeline::Parallelism::Off: break;
   }
   return "off";
}

std::string ParallelismSettingInterpreter::toJSON(const Pipeline::Parallelism& value) const { return JSONWriter::quote(toString(value)); }

Pipeline::Pipeline(PipelineDependencyGraph& graph, QueryStateLayout& queryState, CodeContainer& container, uint32_t id, Type type,
                   uint8_t parallelismMode, bool runsInsideAnotherUnit)
   : graph(graph), queryState(queryState), container(container), builder(container.getModule()), id(id), type(type), parallelismMode(parallelismMode),
     runsInsideAnotherUnit(runsInsideAnotherUnit), runFlag(queryState.declareMember("runPipeline", ir::Type::Int1)) {
   // The setting bounds what the creator asked for, and through the merge what the driver asks for later.
   mergeParallelism(static_cast<uint8_t>(parallelism.get()));
   // The graph keeps track of this very object, which cannot be copied. When the other constructor
   // delegates here, compilation is still null at this point, so registration must not depend on
   // it.
   graph.registerPipeline(*this);
}

Pipeline::Pipeline(CompilationContext& context, uint32_t id, uint8_t parallelismMode, bool runsInsideAnotherUnit)
   : Pipeline(context.getDependencyGraph(), context.getQueryState(), context.getCodeContainer(), id, Type::Normal, parallelismMode,
              runsInsideAnotherUnit) {
   compilation = &context;
   serialOnly = context.runsSerially();
   if (serialOnly) parallelismMode = 0;
   // Only a pipeline of a compilation declares this member; for the others threadStateContainer
   // keeps its initial 0, which names no container of theirs.
   threadStateContainer = queryState.declareMember("threadStateContainerPtr", ir::Type::Ptr);
}

void Pipeline::mergeParallelism(uint8_t mode) {
   if (serialOnly) return;
   // Zero wins in either position, otherwise the larger mode does. Auto (1) merged with Force (2)
   // gives 2, Force merged with Auto stays 2, and 0 merged with 2 stays 0, so the order of the
   // merges does not change the result.
   if (mode == 0 || (parallelismMode != 0 && parallelismMode <= mode)) parallelismMode = mode;
}

void Pipeline::addTranslator(OperatorTranslator& translator) {
   translators.push_back(&translator);
   // A translator joins while it is being constructed, so its operator must already be set when
   // this runs. Positions in the two lists can differ, because addOperator may also be called on
   // its own.
   addOperator(translator.getOperator());
}

void Pipeline::setDriver(PipelineDriver& newDriver, uint8_t mode) {
   // A second driver replaces the first, but the mode merged for the first one remains in effect.
   driver = &newDriver;
   mergeParallelism(mode);
}

void Pipeline::consumeAt(uint32_t position, ConsumerContext& context) {
   OperatorTranslator& consumer = *translators.at(position);
   // The translator one step towards the source is the one that hands the tuple on.
   if (CompilationContext::AnalysisHooks* hooks = consumer.getContext().getAnalysisHooks(); hooks && position + 1 < translators.size())
      hooks->tupleProduced(translators[position + 1]->getOperator(), *this);
   consumer.consume(context);
}

void Pipeline::linkInto(Pipeline& other) {
   type = Type::Linked;
   other.linked.push_back(this);
}

void Pipeline::nestInto(Pipeline& parent) {
   type = Type::Nested;
   // A pipeline can be nested into several parents, hence a list; linkInto keeps no such way back.
   nestingPipelines.push_back(&parent);
   parent.nested.push_back(this);
}

bool Pipeline::containsOperatorKind(uint8_t kind) const {
   for (const algebra::Operator* op : operators)
      if (static_cast<uint8_t>(op->getKind()) == kind) return true;
   return false;
}

namespace {

// The spellings of the places in a pipeline's name, by form.
struct NameSpelling {
   const char* operatorSeparator;
   const char* oneInside;
   const char* severalInside;
   const char* insideSeparator;
   const char* insideEnd;
   const char* suffixes[4];
};

constexpr NameSpelling readableSpelling{" --> ", " ~~> ", " ~~>{ ", " , ", " } ", {"", " (script)", " (linked)", " (nested)"}};
constexpr NameSpelling identifierSpelling{"_", "_$", "_$", "_", "$", {"", "_script", "_linked", "_nested"}};

}

std::string Pipeline::getName(NameForm form) const {
   const NameSpelling& spelling = form == NameForm::Identifier ? identifierSpelling : readableSpelling;
   std::string name;
   // Translators join from the sink to the source, so walking backwards makes the name read in the
   // direction the tuples flow.
   for (auto it = operators.rbegin(); it != operators.rend(); ++it) {
      if (it != operators.rbegin()) name += spelling.operatorSeparator;
      name += algebra::getOperatorKindName(static_cast<unsigned>((*it)->getKind()));
   }
   // Each inner name is built by the same method and carries its own suffix, as in "A --> B ~~>{ C
   // (linked) , D (nested) } ". The recursion ends only if links and nestings form no cycle.
   size_t inside = linked.size() + nested.size();
   if (inside == 1) {
      name += spelling.oneInside;
      name += (linked.empty() ? nested : linked).front()->getName(form);
   } else if (inside > 1) {
      name += spelling.severalInside;
      bool first = true;
      for (const std::vector<Pipeline*>* list : {&linked, &nested})
         for (const Pipeline* pipeline : *list) {
            if (!first) name += spelling.insideSeparator;
            first = false;
            name += pipeline->getName(form);
         }
      name += spelling.insideEnd;
   }
   // The type's numeric value is the index, so the suffixes must stay in the order of the Type
   // enumeration.
   return name + spelling.suffixes[static_cast<uint8_t>(type)];
}

std::string Pipeline::makeFunctionName(std::string_view role) const {
   // The id keeps apart the functions of pipelines with the same operators: role "end" in pipeline
   // 3 gives "pipeline_3_end_" and then the name.
   std::string name = "pipeline_" + std::to_string(id) + "_";
   name.append(role);
   return name + "_" + getName(NameForm::Identifier);
}

ir::IRFunction Pipeline::generateStartFunction(bool iterations) {
   // A pipeline of a dependency graph alone has no compilation, whose code generator the others use.
   std::optional<CodeGen> own;
   CodeGen& codegen = compilation ? compilation->getCodeGen() : own.emplace(container);
   values::RawValue state;
   const FunctionArgument parameters[] = {{ir::Type(ir::Type::Ptr), "queryState", &state}};
   FunctionHelper function(codegen, "pipeline_" + std::to_string(id) + "_start", values::UInt1::irType(), parameters);
   // A unit whose flag is clear is skipped when a step of a recursive query goes back over it.
   std::optional<values::BasicBlock> done;
   if (iterations) {
      const values::BasicBlock run = values::BasicBlock::inFunction(codegen, "run", function.getFunctionId());
      done = values::BasicBlock::inFunction(codegen, "runDone", function.getFunctionId());
      codegen.condBr(values::UInt1(&codegen, queryState.emitLoad(state, runFlag).value), run.getId(), done->getId());
      codegen.setInsertBlockNoLink(run.getId());
      // The flag has to be cleared before the body runs. Cleared afterwards, it would wipe out a
      // request for a rerun that the body itself had stored.
      emitSetRunFlag(state.value, false);
   }
   if (compilation) {
      // While the body is emitted, the compilation's query state is this function's parameter; the
      // scope ends before the flag is read again, which uses the parameter directly.
      CompilationContext::QueryStateScope scope(*compilation, state.value);
      execute();
   }
   if (done) {
      // A step of an iteration that armed its own pipeline again asks for the rerun.
      if (!codegen.isBlockTerminated()) codegen.br(done->getId());
      codegen.setInsertBlockNoLink(done->getId());
      // Both paths meet here. A skipped run loads the flag that was clear and answers false; a run
      // that cleared it answers true only if it was set again in the meantime.
      codegen.ret(queryState.emitLoad(state, runFlag).getRawValue());
   } else if (!codegen.isBlockTerminated()) {
      // Without iterations nothing asks for a rerun, so the answer is constant. A body that has
      // already ended its block gets no second terminator.
      codegen.ret(values::UInt1::constant(codegen, false));
   }
   return function.finish();
}

void Pipeline::emitSetRunFlag(ir::IRValue queryStatePointer, bool value) {
   std::optional<CodeGen> own;
   CodeGen& codegen = compilation ? compilation->getCodeGen() : own.emplace(container);
   queryState.emitStore(values::RawValue{&codegen, queryStatePointer}, runFlag, values::UInt1::constant(codegen, value));
}

QueryStateLayout::MemberId Pipeline::declareSkipFlag(const OperatorTranslator& owner) {
   QueryStateLayout::MemberId member = queryState.declareMember("skipPipeline", ir::Type::Int8);
   skipFlags.push_back({member, &owner});
   return member;
}

void Pipeline::skipWhenSet(QueryStateLayout::MemberId flag) {
   // Only an entry without an owner counts as a duplicate. A flag that declareSkipFlag recorded
   // for a translator is added once more, because that entry stops only the launches whose tuples
   // pass its owner.
   for (const SkipFlag& known : skipFlags)
      if (known.member == flag && !known.owner) return;
   skipFlags.push_back({flag, nullptr});
}

// The waiting pipeline is the first argument; swapping the two would reverse the order of
// execution.
void Pipeline::addDependency(Pipeline& other) { graph.addDependency(*this, other); }

void Pipeline::registerTableWrite(uint32_t key) { graph.addWriter(key, *this); }

void Pipeline::registerTableRead(uint32_t key) { graph.addReader(key, *this); }

}
