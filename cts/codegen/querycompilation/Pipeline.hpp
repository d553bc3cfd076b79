// One pipeline of a compiled query: the operators it runs, the pipelines linked or nested into it, and its
// place in the compilation's dependency graph.
#pragma once

#include "cts/codegen/QueryStateLayout.hpp"
#include "ir/IRContainer.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace norda::algebra {
class Operator;
}

namespace norda::codegen {

namespace ir {
class IRCodegen;
}

class PipelineDependencyGraph;

class Pipeline {
   public:
   enum class Type : uint8_t { Normal = 0, Script = 1, Linked = 2, Nested = 3 };
   // The parallelism mode of a pipeline that runs on several threads.
   static constexpr uint8_t parallelMode = 2;

   // How a name is spelt: for people, or as an identifier (only letters, digits, "_" and "$").
   enum class NameForm : uint8_t { Readable = 0, Identifier = 1 };

   // Registers the pipeline in the graph and declares its run flag in the query state; the builder is that of the
   // compilation's code. A pipeline that runs inside another one's unit (fed by an explicit scan or a materialising
   // operator) has no unit of its own.
   Pipeline(PipelineDependencyGraph& graph, QueryStateLayout& queryState, ir::IRCodegen& builder, uint32_t id, Type type = Type::Normal,
            uint8_t parallelismMode = 0, bool runsInsideAnotherUnit = false);
   Pipeline(const Pipeline&) = delete;
   Pipeline& operator=(const Pipeline&) = delete;

   uint32_t getId() const { return id; }
   Type getType() const { return type; }
   bool isParallel() const { return parallelismMode == parallelMode; }
   const std::vector<Pipeline*>& getLinkedPipelines() const { return linked; }
   const std::vector<Pipeline*>& getNestedPipelines() const { return nested; }
   bool hasOwnExecutionUnit() const { return (type == Type::Normal || type == Type::Script) && !runsInsideAnotherUnit; }

   // The pipeline runs inside other: it becomes Linked, respectively Nested, and joins other's list.
   void linkInto(Pipeline& other);
   void nestInto(Pipeline& parent);
   // The operators in the order their translators were added, each living as long as the compilation.
   void addOperator(const algebra::Operator& op) { operators.push_back(&op); }
   bool containsOperatorKind(uint8_t kind) const;
   // The operators' kind names from the last to the first, joined by " --> ", then the pipelines run inside it
   // (" ~~> " one, or " ~~>{ " the linked and the nested ones separated by " , " " } "), then the type's suffix
   // (" (script)", " (linked)", " (nested)"). The identifier form spells these "_", "_$", "_$", "_", "$" and
   // "_script", "_linked", "_nested".
   std::string getName(NameForm form = NameForm::Readable) const;

   // Defines the IR function "pipeline_<id>_start"(queryState) that starts the pipeline and returns its id; it returns
   // at once until the translators generate the pipeline's code into it. In a query with iterations the function
   // first clears the pipeline's run flag, so that a later round runs it only when it is asked for again.
   ir::IRFunction generateStartFunction(bool iterations);

   // Emits, in the builder's current block, a store of value into the run flag ("runPipeline") of the pipeline
   // within the query state at queryState.
   void emitSetRunFlag(ir::IRValue queryState, bool value);
   QueryStateLayout::MemberId getRunFlag() const { return runFlag; }

   // The pipeline waits for other.
   void addDependency(Pipeline& other);
   // The pipeline writes, respectively reads, the table with the key.
   void registerTableWrite(uint32_t key);
   void registerTableRead(uint32_t key);

   private:
   PipelineDependencyGraph& graph;
   QueryStateLayout& queryState;
   ir::IRCodegen& builder;
   uint32_t id;
   Type type;
   uint8_t parallelismMode;
   bool runsInsideAnotherUnit;
   QueryStateLayout::MemberId runFlag;
   std::vector<const algebra::Operator*> operators;
   std::vector<Pipeline*> linked;
   std::vector<Pipeline*> nested;
};

}
