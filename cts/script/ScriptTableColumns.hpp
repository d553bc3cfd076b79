// The columns of a table a script declares (table t (a int not null, b text);): names and types only,
// since a table variable has no constraints, defaults or collations.
#pragma once

#include "cts/infra/UDFFunctionInterface.hpp"

#include <vector>

namespace norda {
class SemanticAnalysis;
namespace sqlparser {
struct Node;
}
}

namespace norda::script {

// The columns of the element list in order, nullable unless NOT NULL; 42601 for column options
// ("column options not supported in temporary tables"), constraints and LIKE ("constraints not
// supported in temporary tables"), and for NULL and NOT NULL on one column.
std::vector<UDFParameterEntry> analyzeTableColumns(SemanticAnalysis& analysis, const sqlparser::Node* elements);

}
