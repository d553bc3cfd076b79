// Test support for running compiled queries: a transaction in a session of its own, the query resources and the
// input of one execution, the backends to compile for, and plans of one VALUES list with a root over all its columns.
#pragma once

#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/codegen/backend/LLVMBackend.hpp"
#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "ir/VMBackend.hpp"
#include "test/ir/VMTestSupport.hpp"
#include "test/rts/statement/ExecutionTestSupport.hpp"

#include <memory>
#include <string>
#include <vector>

namespace norda::codegen::test {

struct QueryRun : norda::test::ExecutionEnvironment {
   // Runs the query once on a thread that may run generated code; its errors pass on.
   void run(CompiledQuery& query) {
      runOnVMThread([&] { query.run(resources, transaction, input); });
   }
};

// The two backends generated code runs on: the VM, and machine code.
enum class BackendKind { VM, MachineCode };

inline std::unique_ptr<Backend> backendOf(BackendKind kind) {
   if (kind == BackendKind::VM) return std::make_unique<VMBackend>(Backend::nullResolver);
   return std::make_unique<LLVMBackend>(Backend::nullResolver, true);
}

// A root producing rows over every column of the plan read from its JSON text, with the given column names.
inline std::unique_ptr<algebra::ExecutionTarget> planOf(const std::string& input, std::vector<std::string> names, bool producesRows = true) {
   algebra::PlanReader reader(nullptr);
   std::unique_ptr<algebra::Operator> operatorTree = reader.readPlan(input);
   std::vector<std::unique_ptr<algebra::IU>*> slots;
   operatorTree->getProducedIUs(slots);
   std::vector<const algebra::IU*> ius;
   for (auto* slot : slots) ius.push_back(slot->get());
   return std::make_unique<algebra::ExecutionTarget>(std::move(operatorTree), producesRows, std::move(ius), std::move(names));
}

// The JSON of a constant expression.
inline std::string bigint(int64_t value) {
   return R"({"expression": "const", "value": {"type": ["BigInt"], "value": )" + std::to_string(value) + "}}";
}
inline std::string text(const std::string& value) {
   return R"({"expression": "const", "value": {"type": ["Varchar", "nullable"], "value": ")" + value + R"("}})";
}
inline std::string nullText() { return R"({"expression": "const", "value": {"type": ["Varchar", "nullable"], "null": true}})"; }

// A VALUES list of a bigint column "a" and a nullable text column "b" with the rows.
inline std::string valuesOf(const std::vector<std::pair<std::string, std::string>>& rows) {
   std::string list;
   for (const auto& [a, b] : rows) list += (list.empty() ? "[" : ", [") + a + ", " + b + "]";
   return R"({"operator": "tableconstruction", "output": [["a", ["BigInt"]], ["b", ["Varchar", "nullable"]]], "values": [)" + list + "]}";
}

}
