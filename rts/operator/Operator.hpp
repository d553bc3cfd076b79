// The base of the run-time operators that generated code drives: their objects are destroyed
// through it. It also names the consumer callbacks that operators hand their output tuples to.
#pragma once

#include "rts/runtime/query/Lambda.hpp"

namespace norda {

class [[gnu::visibility("default")]] Operator {
   public:
   // consumer(state, threadState, tuple): one output tuple.
   struct UnpackConsumer {
      TypedLambda<void(void*, void*, const void*)> function;
      void* state;

      void operator()(void* threadState, const void* tuple) const { function(state, threadState, tuple); }
   };
   // consumer(state, threadState, tuple, marker): one output tuple with its truth value.
   struct UnpackMarkedTLConsumer {
      TypedLambda<void(void*, void*, const void*, bool)> function;
      void* state;

      void operator()(void* threadState, const void* tuple, bool marker) const { function(state, threadState, tuple, marker); }
   };

   Operator() = default;
   Operator(const Operator&) = delete;
   Operator& operator=(const Operator&) = delete;
   virtual ~Operator();
};

}
