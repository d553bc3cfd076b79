// The unique keys of a catalog table and the functional dependencies they give the leaves that
// read the table's columns.
#pragma once

#include <cstdint>
#include <vector>

namespace norda {
class FDInfo;
class Relation;
}

namespace norda::algebra {

struct ValueColumn;

// The primary key and every unique constraint whose columns the leaf's values read as not nullable (the type
// a transaction that sees no NULL in a column gives it), as attribute lists.
std::vector<const std::vector<uint32_t>*> getUniqueKeys(const Relation& table, const std::vector<ValueColumn>& values);
// Each unique key whose columns all have IUs determines the other columns that have one.
void addTableKeyFDs(const Relation& table, const std::vector<ValueColumn>& values, FDInfo& fds);

}
