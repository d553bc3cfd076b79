// Pipelines: their names, their start functions and their declarations of dependencies.
#include "cts/codegen/querycompilation/Pipeline.hpp"

#include "cts/algebra/Operator.hpp"
#include "cts/algebra/OperatorKind.hpp"
#include "cts/codegen/querycompilation/PipelineDependencyGraph.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

Pipeline::Pipeline(PipelineDependencyGraph& graph, ir::IRCodegen& builder, uint32_t id, Type type, uint8_t parallelismMode,
                   bool runsInsideAnotherUnit)
   : graph(graph), builder(builder), id(id), type(type), parallelismMode(parallelismMode), runsInsideAnotherUnit(runsInsideAnotherUnit) {
   graph.registerPipeline(*this);
}

void Pipeline::linkInto(Pipeline& other) {
   type = Type::Linked;
   other.linked.push_back(this);
}

void Pipeline::nestInto(Pipeline& parent) {
   type = Type::Nested;
   parent.nested.push_back(this);
}

bool Pipeline::containsOperatorKind(uint8_t kind) const {
   for (const algebra::Operator* op : operators)
      if (static_cast<uint8_t>(op->getKind()) == kind) return true;
   return false;
}

std::string Pipeline::getName() const {
   std::string name;
   for (auto it = operators.rbegin(); it != operators.rend(); ++it) {
      if (it != operators.rbegin()) name += " --> ";
      name += algebra::getOperatorKindName(static_cast<unsigned>((*it)->getKind()));
   }
   size_t inside = linked.size() + nested.size();
   if (inside == 1) {
      name += " ~~> ";
      name += (linked.empty() ? nested : linked).front()->getName();
   } else if (inside > 1) {
      name += " ~~>{ ";
      bool first = true;
      for (const std::vector<Pipeline*>* list : {&linked, &nested})
         for (const Pipeline* pipeline : *list) {
            if (!first) name += " , ";
            first = false;
            name += pipeline->getName();
         }
      name += " } ";
   }
   switch (type) {
      case Type::Normal: break;
      case Type::Script: name += " (script)"; break;
      case Type::Linked: name += " (linked)"; break;
      case Type::Nested: name += " (nested)"; break;
   }
   return name;
}

ir::IRFunction Pipeline::generateStartFunction() {
   const ir::ParameterInfo queryState{"queryState", ir::Type::Ptr, 0};
   ir::IRFunction function = builder.defineFunction("pipeline_" + std::to_string(id) + "_start", ir::Type::Void, {&queryState, 1});
   ir::BlockId previous = builder.currentBlock;
   builder.currentBlock = builder.createBlock("entry", function);
   builder.retVoid();
   builder.currentBlock = previous;
   return function;
}

void Pipeline::addDependency(Pipeline& other) { graph.addDependency(*this, other); }

void Pipeline::registerTableWrite(uint32_t key) { graph.addWriter(key, *this); }

void Pipeline::registerTableRead(uint32_t key) { graph.addReader(key, *this); }

}
