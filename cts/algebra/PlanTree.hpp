// The plan drawn as a text tree: operator blocks of centred labels with their inputs side by side below.
#pragma once

#include "cts/algebra/PlanWriter.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace norda {
struct JSONNode;
class LeanStringStreamBase;
}

namespace norda::algebra {

struct PlanTreeNode {
   std::vector<std::string> labelLines;
   std::vector<std::unique_ptr<PlanTreeNode>> children;
   uint32_t labelWidth = 0;
   uint32_t childrenWidth = 0;
   uint32_t width = 0;
};

// Detailed adds the cardinality lines; nothing is written when the plan's JSON does not parse.
void writePlanTree(LeanStringStreamBase& out, const Operator& root, TransactionBase* transaction, PlanWriter::Verbosity verbosity);
// Appends the nodes of the operator objects found in the value.
void buildPlanTree(const JSONNode* value, std::vector<std::unique_ptr<PlanTreeNode>>& nodes, bool showCardinality);
// Lines all exactly the node's width.
std::vector<std::string> renderPlanTree(const PlanTreeNode& node);

}
