// The translator of UNION, INTERSECT and EXCEPT with and without ALL (UNION ALL has its own) under spooling
// operators: a grouping of whole rows in the run-time spooling hash grouping, which spills partitions to the query's
// temporary storage beyond its memory budget. Every input pipeline stores each of its rows with a few 32-bit words
// that tell which input it came from; the generated merge folds a row into a stored equal one and combines their
// words; once every input is stored, the generated consumer decides from a group's words whether, or for the ALL
// kinds how many times, its row is handed to the output pipeline. The variants differ in those words only.
#pragma once

#include "cts/codegen/layout/CompactStorage.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/querycompilation/HashTable.hpp"
#include "cts/codegen/querycompilation/MaterializingOperatorTranslator.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norda::algebra {
class SetOperation;
}

namespace norda::codegen {

class SpoolingSetOperationTranslator : public MaterializingOperatorTranslator {
   public:
   class Union;
   class Intersect;
   class IntersectAll;
   class Except;
   class ExceptAll;

   // The variant of the operator's kind; every pipeline of the operation runs serially.
   static std::unique_ptr<SpoolingSetOperationTranslator> create(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                                 const algebra::IUSet& requiredIUs, int32_t consumerCount = 1);
   ~SpoolingSetOperationTranslator() override;

   // The merge function "<kind>Merge"(queryResources, existingGroup, newGroup) -> Int1: true when the new row
   // equals the group's and its words were combined into the group's.
   void declareFunctions() override;
   void defineFunctions() override;
   void initializeQueryState(InitialState&) override;
   void tearDownQueryState() override;
   // Stores the row of a tuple of the input whose pipeline is generated, with that input's words.
   void consume(ConsumerContext& context) override;
   // The first input starts the grouping, the last one finishes it.
   void beginPipeline(PipelineContext& context) override;
   void endPipeline(PipelineContext& context) override;
   // Every input after the first waits for the first, the last for all others.
   void declarePipelineDependencies() override;
   std::vector<Pipeline*> getInputPipelines() const override { return inputPipelines; }
   // The serial worker asks the grouping for its groups, which it hands one call of "<kind>Consumer" each.
   void produceMaterializedResult(PipelineContext& context, const algebra::IUMapping* mapping) override;
   // Creates the input pipelines with their translators; every output column is stored.
   void allConsumersRegistered() override;
   void resetMaterializedResult() override;

   protected:
   // How the words of two equal rows combine.
   enum class Combination : uint8_t { BitOr, Add };

   // name is the kind's lower-case name that the generated functions take; words the count of words per row.
   SpoolingSetOperationTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs,
                                  int32_t consumerCount, std::string name, uint32_t words, Combination combination);

   const algebra::SetOperation& setOperation() const;
   uint32_t inputCount() const;
   // The value of the word that a row of the input starts with.
   virtual uint32_t initialWord(uint32_t word, uint32_t input) const = 0;
   // Emits, from a group's words (Int32 values), the count (Int32) of the group's row in the result.
   virtual ir::IRValue emitCopies(CodeGen& codegen, const std::vector<ir::IRValue>& words) const = 0;
   // Whether the count can exceed 1 (the ALL kinds): the row is then handed on in a loop "<Kind>Entries".
   virtual bool repeats() const { return false; }

   private:
   // The bytes in front of a row's values: its words, padded to 8 bytes.
   uint32_t wordBytes() const;
   std::vector<ir::IRValue> loadWords(CodeGen& codegen, ir::IRValue record) const;
   ir::IRValue valuesOf(CodeGen& codegen, ir::IRValue record) const;
   // Emits the handing on of the row copies times (a positive Int32 count for the ALL kinds).
   void emitRepeated(CodeGen& codegen, ir::IRValue copies, const std::function<void()>& emitRow) const;

   std::string name;
   uint32_t words;
   Combination combination;
   CompactStorage values;
   // Hashes a row as every hash table does, under the columns' collations.
   HashTable rowHash;
   std::vector<const Collator*> collations;
   std::vector<Pipeline*> inputPipelines;
   FunctionDeclaration merge;
};

}
