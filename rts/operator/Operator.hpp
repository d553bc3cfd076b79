// The base of the run-time operators that generated code drives: their objects are destroyed
// through it.
#pragma once

namespace norda {

class [[gnu::visibility("default")]] Operator {
   public:
   Operator() = default;
   Operator(const Operator&) = delete;
   Operator& operator=(const Operator&) = delete;
   virtual ~Operator();
};

}
