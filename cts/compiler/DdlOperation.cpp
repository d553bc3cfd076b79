// The name table of the DDL record kinds.
#include "cts/compiler/DdlOperation.hpp"

namespace norda {

namespace {

// Pairs the name of each DDL record kind with its number and hands the table out through
// enumMapperOf. The numbers are written out, so each row must agree with the enum by hand:
// "createtable" has 19, as CreateTable does. Rows need not be in numeric order; "alterrenameindex"
// (4) follows 8.
constexpr EnumMapper::Entry operationNames[] = {
   {"alterrole", 0},
   {"altersequence", 1},
   {"altertable", 2},
   {"alterrenamefunction", 3},
   {"alterrenamerole", 5},
   {"alterrenameschema", 6},
   {"alterrenamesequence", 7},
   {"alterrenametable", 8},
   {"alterrenameindex", 4},
   {"alterrenameview", 9},
   {"comment", 11},
   {"createaggregate", 12},
   {"createexternaltable", 13},
   {"createfunction", 14},
   {"createindex", 15},
   {"createrole", 16},
   {"createschema", 17},
   {"createsequence", 18},
   {"createtable", 19},
   {"createtype", 20},
   {"createview", 21},
   {"dropexternaltable", 23},
   {"dropfunction", 24},
   {"dropindex", 25},
   {"droprole", 26},
   {"dropschema", 27},
   {"dropsequence", 28},
   {"droptable", 29},
   {"droptype", 30},
   {"dropview", 31},
   {"grantpermission", 32},
   {"revokepermission", 33},
   {"grantrole", 34},
   {"revokerole", 35},
};

constexpr EnumMapper operationMapper(operationNames);

}

// The argument only selects the overload by its type; its value is unused.
const EnumMapper& enumMapperOf(DdlOperation) { return operationMapper; }

}
