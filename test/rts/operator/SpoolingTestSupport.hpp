// Test support for the spooling operators: a query of its own session on the server's infrastructure, so that
// its spooling partition is a real temporary file.
#pragma once

#include "infra/parallel/Transaction.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "rts/runtime/QueryResources.hpp"
#include "rts/runtime/Session.hpp"

#include <optional>

namespace norda::test {

struct SpoolingQuery {
   explicit SpoolingQuery(uint64_t sessionId) : session(infrastructure, SessionId{sessionId}) {}

   ServerInfrastructure infrastructure{std::nullopt, std::nullopt};
   Session session;
   TransactionBase transaction{&session};
   QueryResourcesWithBuffer<shortEvaluationBufferSize> resources{transaction};
};

// Storage for an operator object that generated code would keep in its query state.
template <class Operator>
struct OperatorStorage {
   Operator& get() { return *reinterpret_cast<Operator*>(bytes); }
   alignas(Operator) unsigned char bytes[sizeof(Operator)];
};

}
