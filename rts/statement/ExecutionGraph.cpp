// The execution units of a compiled query and the resolution of their entry functions.
#include "rts/statement/ExecutionGraph.hpp"

namespace norda::codegen {

ExecutionUnit& ExecutionGraph::addUnit(uint32_t functionId, std::string name, uint32_t pipelineId, bool parallel, bool script) {
   ExecutionUnit& unit = units.emplace_back();
   unit.functionId = functionId;
   unit.name = std::move(name);
   unit.pipelineId = pipelineId;
   unit.parallel = parallel;
   unit.script = script;
   return unit;
}

void ExecutionGraph::resolveFunctionTags() {
   for (ExecutionUnit& unit : units) unit.entry = code(static_cast<ir::IRFunction>(unit.functionId));
}

}
