// The shared owner of a materialised subplan that several explicit scans read.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace norda::algebra {

class IU;
class Operator;

class SharedOperatorHolder {
   public:
   explicit SharedOperatorHolder(std::unique_ptr<Operator>&& op);
   SharedOperatorHolder(const SharedOperatorHolder&) = delete;
   SharedOperatorHolder& operator=(const SharedOperatorHolder&) = delete;
   ~SharedOperatorHolder();

   std::unique_ptr<Operator> op;
   // -1 until numbered.
   int64_t number = -1;
   // Set when op stands nowhere in the plan but behind its scans (a WITH query read from several places): the
   // first scan to meet it in an optimizer pass optimizes it, for every column it delivers.
   bool optimizedByScans = false;
   // One bit per optimizer pass op has been through, when optimizedByScans.
   uint32_t passesDone = 0;
   // The scans made to read op, when optimizedByScans; op, a Temp, goes in place of its only scan when
   // inlineSingleReader (its input computes nothing whose values its readers must share).
   uint32_t readers = 0;
   bool inlineSingleReader = false;
   // Once a WITH query reading the rows of an enclosing query is unnested: each enclosing column its op reads, with
   // the column of op that carries its value.
   std::vector<std::pair<const IU*, const IU*>> carriedOuter;
};

}
