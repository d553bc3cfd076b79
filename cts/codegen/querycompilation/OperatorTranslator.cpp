// The operator translator base: registration in its pipeline and compilation, the values every translator
// reaches, the rerun defaults of recursive queries, and the query-state entry of a stateful translator.
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"

#include "cts/algebra/Operator.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/RerunSet.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/SettingInterpreter.hpp"
#include "rts/runtime/session/Session.hpp"

namespace norda::codegen {

// A session may have a budget of its own, which only a superuser gives it (the session parameters refuse anyone
// else); a plan keeps the budget it was compiled with, and the session's value is part of the key of its plans.
Setting<unsigned long long> spoolingOperatorDefaultMemory(SettingOptions::Public | SettingOptions::Session | SettingOptions::Mutable,
                                                          "spooling_operator_default_memory",
                                                          "Default memory size for spooling operators", 16777216ull,
                                                          std::make_unique<SizeSettingInterpreter>());

// Registration happens in the base constructor, when the derived part does not exist yet, so the
// pipeline and the context may keep the reference but must not call the virtual hooks at this
// point.
OperatorTranslator::OperatorTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                       const algebra::IUSet& requiredIUs)
   : op(op), context(context), pipeline(pipeline), requiredIUs(requiredIUs) {
   // The order of construction fixes the place in the pipeline, and isInConsumerPipeline depends
   // on who came first.
   pipeline.addTranslator(*this);
   // Makes the translator findable by its operator, which is how getInputTranslators of the
   // operator above reaches it.
   context.registerTranslator(op, *this);
}

// Since gaps are closed up, an index here need not be the operator's input number: of three inputs
// whose second has no translator, the third is found at index 1.
std::vector<OperatorTranslator*> OperatorTranslator::getInputTranslators() const {
   std::vector<OperatorTranslator*> inputs;
   op.enumerateInputs([&](const algebra::Operator* input) {
      if (!input) return;
      if (OperatorTranslator* translator = context.lookupTranslator(*input)) inputs.push_back(translator);
   });
   return inputs;
}

// Without inputs this answers false and adds nothing, so a translator that itself reads the
// changed operator has to override it.
bool OperatorTranslator::collectPipelinesForRerun(RerunSet& set, const algebra::Operator& changed) {
   bool found = false;
   // Every input is asked, also after one has answered.
   for (OperatorTranslator* input : getInputTranslators()) found |= input->collectPipelinesForRerun(set, changed);
   // Takes in the whole subtree, including inputs that answered no, because this pipeline needs
   // the tuples of each of them again.
   if (found) forceRerun(set);
   return found;
}

// Translators sharing a pipeline each add it, so the set can be offered the same pipeline several
// times during one walk.
void OperatorTranslator::forceRerun(RerunSet& set) {
   set.addPipeline(pipeline);
   for (OperatorTranslator* input : getInputTranslators()) input->forceRerun(set);
}

OperatorTranslator::~OperatorTranslator() = default;

CodeGen& OperatorTranslator::getCodeGen() const { return context.getCodeGen(); }

ir::IRValue OperatorTranslator::getQueryStatePointer() const { return context.getQueryStatePointer(); }

ir::IRValue OperatorTranslator::getQueryResources() const { return context.getTarget().getQueryResources(context); }

ir::IRValue OperatorTranslator::getTransaction() const { return context.getTarget().getTransaction(context); }

ir::IRValue OperatorTranslator::getStringAllocator() const { return proxy::emitStringAllocatorAddress(getCodeGen(), getQueryResources()); }

// The pointer is requested anew at each call instead of being kept in the translator, because a
// value of one generated function cannot be used in another.
ir::IRValue OperatorTranslator::getQueryStateEntry(QueryStateLayout::MemberId member) const {
   return context.getQueryState().emitMemberPointer(values::RawValue{&context.getCodeGen(), getQueryStatePointer()}, member).value;
}

bool OperatorTranslator::isInConsumerPipeline() const {
   const std::vector<OperatorTranslator*>& translators = pipeline.getTranslators();
   // The empty check also protects front(), which is undefined on an empty vector. For translators
   // A, B in that order, A gets false and B true.
   return translators.empty() || translators.front() != this;
}

uint64_t OperatorTranslator::getSpoolingOperatorDefaultMemory() {
   const Session* session = Session::tryGetCurrent();
   // Without a current session the setting's own value applies. The cast must name unsigned long
   // long exactly, as any_cast throws on any other type, even another integer of the same width.
   return session ? std::any_cast<unsigned long long>(session->getSettingValue(spoolingOperatorDefaultMemory)) : spoolingOperatorDefaultMemory.get();
}

StatefulOperatorTranslator::StatefulOperatorTranslator(const ir::Type& stateType, std::string name, const algebra::Operator& op,
                                                       CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs)
   : OperatorTranslator(op, context, pipeline, requiredIUs) {
   if (stateType.getKind() != ir::Type::Void) registerState(stateType, std::move(name));
}

void StatefulOperatorTranslator::registerState(const ir::Type& stateType, std::string name) {
   ir::SizeAndAlignment layout = stateType.getSizeAndAlignment();
   // The type reports its alignment as a power of two, so 3 becomes 1 << 3 = 8 bytes. A second
   // call would declare another entry and make getState point to that one.
   stateEntry = context.getQueryState().declareObject(std::move(name), static_cast<uint32_t>(layout.size), uint32_t{1} << layout.alignment);
}

// value() throws if no entry was registered, as after construction with a void type and no later
// registerState.
ir::IRValue StatefulOperatorTranslator::getState() const { return getQueryStateEntry(stateEntry.value()); }

}
