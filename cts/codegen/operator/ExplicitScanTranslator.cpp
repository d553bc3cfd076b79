// The explicit scan: creating or finding the shared operator's translator, reporting the columns it reads, and
// replaying the materialised result under the scan's IUs.
#include "cts/codegen/operator/ExplicitScanTranslator.hpp"

#include "cts/algebra/operator/ExplicitScan.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/SharedOperatorHolder.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/MaterializingOperatorTranslator.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "infra/util/RuntimeException.hpp"

namespace norda::codegen {

namespace {

// Reads a result that a shared operator materialises for several consumers. The scan translated
// first creates the shared operator's translator and producing pipeline, and later scans find that
// translator in the context. From its constructor each scan reports once which shared columns it
// needs, because the translator was told the number of its consumers when it was created. The scan
// then drives its own pipeline, in which the shared translator emits the replay and the scan
// supplies only its mapping from shared IUs to its own.
constexpr const char* modulePath = "norda/cts/codegen/operator/ExplicitScanTranslator";

const bool registered = TranslationMapping::registerClass<ExplicitScanTranslator>(algebra::OperatorKind::ExplicitScan);

const algebra::ExplicitScan& scanOf(const algebra::Operator& op) { return static_cast<const algebra::ExplicitScan&>(op); }

const algebra::Operator& sharedOperatorOf(const algebra::Operator& op) {
   const auto& holder = scanOf(op).getHolder();
   if (!holder || !holder->op) RuntimeException::throwAssertionFailed("an explicit scan without a shared operator");
   return *holder->op;
}

// The scan reads each shared IU once, so that the replay binds each to one IU of the scan.
algebra::IUMapping mappingOf(const algebra::ExplicitScan& scan) {
   // The key is the shared operator's IU and the value the IU under which this scan shows it.
   algebra::IUMapping mapping;
   for (const algebra::ExplicitScan::Value& value : scan.getValues()) {
      const algebra::IU* source = value.source ? algebra::referencedIU(*value.source) : nullptr;
      // A missing source or a computed one gives no IU and is refused. So is a scan that reads a
      // as both x and y: at y the mapping already holds a, and a second entry could not stand
      // beside the first.
      if (!source || mapping.find(source))
         throw RuntimeException(makeSqlstate("0A000"),
                                LocalizedString(modulePath, "Explicit scans that read an expression or a column twice cannot be compiled yet."));
      mapping.set(source, value.iu.get());
   }
   return mapping;
}

MaterializingOperatorTranslator& sharedTranslatorOf(const algebra::Operator& op, CompilationContext& context) {
   const algebra::Operator& sharedOp = sharedOperatorOf(op);
   if (MaterializingOperatorTranslator* found = context.findMaterializingTranslator(sharedOp)) return *found;
   // Going on here would give one operator a second translator.
   if (context.lookupTranslator(sharedOp)) RuntimeException::throwAssertionFailed("a shared operator has a translator that does not materialise");
   // Every owner of the holder is a consumer: the explicit scans and the joins whose domain it is.
   auto consumers = static_cast<int32_t>(scanOf(op).getHolder().use_count());
   Pipeline& producer = context.createPipeline(1, true);
   return context.createSharedOperatorTranslator(sharedOp, producer, consumers, nullptr);
}

}

ExplicitScanTranslator::ExplicitScanTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                               const algebra::IUSet& requiredIUs)
   : OperatorTranslator(op, context, pipeline, requiredIUs), shared(sharedTranslatorOf(op, context)), mapping(mappingOf(scanOf(op))) {
   algebra::IUSet sharedRequired;
   // Only columns read above this scan are asked for. A scan of a and b whose b nobody reads
   // reports a alone, although the mapping keeps both.
   for (const auto& [source, target] : mapping)
      if (requiredIUs.contains(target)) sharedRequired.insert(source);
   // The report is made even with an empty set, since the consumers announced at creation include
   // this scan.
   shared.consumerFinished(sharedRequired);
   // The shared translator emits the loop over the result, so it also decides how parallel this
   // pipeline may run.
   pipeline.setDriver(*this, shared.getDrivenParallelism());
}

// The scan starts its pipeline and creates no translator for an input, so no tuple should arrive
// from below.
void ExplicitScanTranslator::consume(ConsumerContext&) { RuntimeException::throwAssertionFailed("an explicit scan received a tuple"); }

// The mapping belongs to this scan, so two scans can replay the same result under different IUs.
void ExplicitScanTranslator::drivePipeline(PipelineContext& pipelineContext) { shared.produceMaterializedResult(pipelineContext, &mapping); }

void ExplicitScanTranslator::declarePipelineDependencies() {
   // Each scan declares this for its own pipeline, whether it created the shared translator or
   // only found it, because the result must be complete before any replay.
   for (Pipeline* input : shared.getInputPipelines()) pipeline.addDependency(*input);
}

bool ExplicitScanTranslator::collectPipelinesForRerun(RerunSet& set, const algebra::Operator& changed) {
   // The scan has no input translator of its own, so a change below the shared operator can be
   // found only through the shared translator.
   return shared.collectPipelinesForRerun(set, changed);
}

}
