// Whether a plan calls a volatile user-defined function: such a function may write, and a transaction's
// writes go in one at a time, so its plan runs on one thread.
#pragma once

namespace norda::algebra {

class Operator;

// A volatile user-defined scalar call in any expression of the plan, or a volatile user-defined table function.
bool callsVolatileUserFunctions(const Operator& root);

}
