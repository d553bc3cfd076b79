// The base of the run-time operators that generated code builds in its state memory and tears down again.
#pragma once

namespace norda {

// Operators are built in place and destroyed through their own destructor; they are never
// copied, since generated code holds their addresses.
class [[gnu::visibility("default")]] Operator {
   public:
   Operator() = default;
   Operator(const Operator&) = delete;
   Operator& operator=(const Operator&) = delete;
   virtual ~Operator();
};

}
