// Chooses the translator of a plan operator by its kind: the execution target builds the root's, and the
// translator libraries register the translator of every other kind they generate code for.
#pragma once

#include "cts/algebra/OperatorKind.hpp"

#include <cstdint>
#include <memory>
#include <span>

namespace norda::algebra {
class Expression;
class IUSet;
class Operator;
}

namespace norda::codegen {

class CompilationContext;
class ExpressionTranslator;
class MaterializingOperatorTranslator;
class OperatorTranslator;
class Pipeline;

class TranslationMapping {
   public:
   using Factory = std::unique_ptr<OperatorTranslator> (*)(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                          const algebra::IUSet& requiredIUs);

   // Called from static initialisation, once per kind.
   static void registerTranslator(algebra::OperatorKind kind, Factory factory);
   // Registers the translator class constructed from the factory's arguments; true, for a static initialiser.
   template <class Translator>
   static bool registerClass(algebra::OperatorKind kind) {
      registerTranslator(kind, [](const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                  const algebra::IUSet& requiredIUs) -> std::unique_ptr<OperatorTranslator> {
         return std::make_unique<Translator>(op, context, pipeline, requiredIUs);
      });
      return true;
   }
   // The translator of the operator in the pipeline. 0A000 for a kind without a registered translator.
   static std::unique_ptr<OperatorTranslator> createTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                               const algebra::IUSet& requiredIUs);
   // The translators of results that several consumers share (explicit scans, the domain of a correlated
   // subquery): created in the pipeline they drive for their consumers, with the number of consumers to wait for
   // and, for an operator without input, the pipeline that hands it its tuples (else null).
   using SharedFactory = std::unique_ptr<MaterializingOperatorTranslator> (*)(const algebra::Operator& op, CompilationContext& context,
                                                                             Pipeline& pipeline, int32_t consumerCount, Pipeline* feedingPipeline);
   static void registerSharedTranslator(algebra::OperatorKind kind, SharedFactory factory);
   // A kind without a shared translator of its own is stored in a temporary result; 0A000 for one that a feeding
   // pipeline would have to fill.
   static std::unique_ptr<MaterializingOperatorTranslator> createSharedTranslator(const algebra::Operator& op, CompilationContext& context,
                                                                                  Pipeline& pipeline, int32_t consumerCount,
                                                                                  Pipeline* feedingPipeline);
   // Whether the translator of a source operator would deliver its rows ordered by its columns (by their positions
   // among the operator's columns, ascending, NULL first) from one serial worker: the sort above it then hands them
   // on as they come. Each source kind that can registers its answer; the others answer false.
   using OrderProbe = bool (*)(const algebra::Operator& op, std::span<const uint32_t> columns);
   static void registerOrderProbe(algebra::OperatorKind kind, OrderProbe probe);
   static bool deliversOrderedBy(const algebra::Operator& op, std::span<const uint32_t> columns);
   // The translator of the expression by its kind; constant expressions are folded at compile time. 0A000 for
   // a kind or an operation that cannot be compiled yet.
   static std::unique_ptr<ExpressionTranslator> createExpressionTranslator(const algebra::Expression& expression, CompilationContext& context);
   // 54001 "stack limit exceeded: statement too complex" when the calling thread's stack is nearly used up
   // (on a thread that recorded its stack base); every creation of a translator asks first.
   static void checkStackDepth();
};

}
