// Test support for running statements and plans: a transaction in a session of its own, the query resources and
// the input of one execution.
#pragma once

#include "rts/runtime/session/Session.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"
#include "rts/transaction/Transaction.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"
#include "test/rts/transaction/TransactionTestSupport.hpp"

namespace norda::test {

struct ExecutionEnvironment {
   TransactionEnvironment environment;
   TestGlobals globals{environment};
   Session session{globals, SessionId{7}};
   Transaction transaction{session};
   SmallQueryResources resources{transaction};
   ExecutionInputInfo input;
};

}
