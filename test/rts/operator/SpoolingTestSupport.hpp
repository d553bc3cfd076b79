// Test support for the spooling operators: a query of its own session on the server's infrastructure, so that
// its spooling partition is a real temporary file.
#pragma once

#include "infra/parallel/Transaction.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/session/Session.hpp"

#include "rts/runtime/query/Lambda.hpp"

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace norda::test {

struct SpoolingQuery {
   explicit SpoolingQuery(uint64_t sessionId) : session(infrastructure, SessionId{sessionId}) {}

   ServerInfrastructure infrastructure{std::nullopt, std::nullopt};
   Session session;
   TransactionBase transaction{&session};
   QueryResourcesWithBuffer<shortEvaluationBufferSize> resources{transaction};
};

// What a consumer of spooled tuples saw: the query and thread states it was given and the tuples,
// 8-byte numbers at their start; it asks to stop once it has seen stopAfter of them.
struct SeenTuples {
   void* queryState = nullptr;
   void* threadState = nullptr;
   std::vector<uint64_t> tuples;
   size_t stopAfter = SIZE_MAX;

   // A consumer whose holder's context is a SeenTuples; returns whether to go on.
   static bool record(void* queryState, void* threadState, const void* tuple, const LambdaHolder* holder) {
      SeenTuples& seen = *static_cast<SeenTuples*>(const_cast<void*>(holder->context.load()));
      seen.queryState = queryState;
      seen.threadState = threadState;
      uint64_t value;
      std::memcpy(&value, tuple, sizeof(value));
      seen.tuples.push_back(value);
      return seen.tuples.size() < seen.stopAfter;
   }
   static void recordAll(void* queryState, void* threadState, const void* tuple, const LambdaHolder* holder) {
      record(queryState, threadState, tuple, holder);
   }
};

// Storage for an operator object that generated code would keep in its query state.
template <class Operator>
struct OperatorStorage {
   Operator& get() { return *reinterpret_cast<Operator*>(bytes); }
   alignas(Operator) unsigned char bytes[sizeof(Operator)];
};

}
