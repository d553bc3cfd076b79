// The shared owner of a materialised subplan that several explicit scans read.
#pragma once

#include <cstdint>
#include <memory>

namespace norda::algebra {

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
};

}
