// WITH (name = value, ...) lists of table statements: read into a map of option texts and
// interpreted into the physical options of a new table.
#pragma once

#include "cts/infra/Column.hpp"
#include "cts/infra/Schema.hpp"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace norda {

namespace sqlparser {
struct Node;
}

using OptionMap = std::unordered_map<std::string, std::string>;

// The text of an option's value: a token's text or a bare type name; 42601 "invalid option
// argument" for anything else.
std::string getOptionArgument(const sqlparser::Node& value);
// The list's items by name (a two-part name a.b is the key "a.b"); the experimental feature
// storage_options gates every list, and a name given twice is 42601.
OptionMap readOptionList(const sqlparser::Node* list);
// The table's options from the defaults and the keys layout, keyindextype, partitionkey,
// partitioncount, constraints and countnulls, read in that order; other keys are ignored.
RelationOptions interpretRelationOptions(const OptionMap& options, const std::vector<Column>& columns,
   const std::vector<uint32_t>& primaryKey);
// The defaults of a new table: the current default_relation_layout and default_null_tracking.
RelationOptions defaultRelationOptions();

}
