// The name CREATE INDEX gives an index it is not told a name for: the table's name, the indexed columns'
// names and "idx", joined by underscores and cut to 63 bytes as PostgreSQL's clients expect them, with a
// number after "idx" while the namespace holds a relation or an index of that name.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace norda {

// columns: the names of the index's elements in order, repeats included ("expr" for an expression); taken
// says whether a name is used in the table's namespace.
std::string chooseIndexName(const std::string& table, const std::vector<std::string>& columns,
   const std::function<bool(const std::string&)>& taken);

}
