// The plan names of the operator kinds.
#include "cts/algebra/OperatorKind.hpp"

#include <cstring>

namespace norda::algebra {

namespace {
// Translates between operator kind codes and the names used in plans, through one table indexed by
// code. The table must follow OperatorKind entry by entry, since the position is the only link
// between them: Join has code 19 and kindNames[19] is "join".
const char* const kindNames[operatorKindCount] = {
   "apachearrowscan", "assertsingle", "binaryscan", "csvscan", "cursorcreate", "cursorscan", "debugprint",
   "delete", "earlyprobe", "executiontarget", "explainanalyze", "explicitscan", "ExternalFormatExport", "groupby",
   "groupjoin", "insert", "iteration", "iterationincrement", "fullouterjoin", "join", "leftantijoin",
   "leftmarkjoin", "leftouterjoin", "leftsemijoin", "leftsinglejoin", "rightantijoin", "rightmarkjoin",
   "rightouterjoin", "rightsemijoin", "rightsinglejoin", "kmeans", "map", "naivebayespredict",
   "optimizationbarrier", "parquetscan", "project", "rcfilescan", "select", "except", "exceptall", "intersect",
   "intersectall", "union", "unionall", "sort", "tableconstruction", "tablefunction", "tablesample", "tablescan",
   "rvxscan", "temp", "udtablefunction", "update", "virtualtable", "window"};
}

const char* getOperatorKindName(unsigned code) { return code < operatorKindCount ? kindNames[code] : nullptr; }

// The comparison is case-sensitive, so "ExternalFormatExport" must be given in exactly this mixed
// case. A null name is not allowed.
int findOperatorKind(const char* name) {
   for (unsigned code = 0; code < operatorKindCount; ++code)
      if (std::strcmp(kindNames[code], name) == 0) return static_cast<int>(code);
   return -1;
}

}
