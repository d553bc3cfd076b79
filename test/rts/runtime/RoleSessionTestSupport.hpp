// Test support for run-time functions that read role names: a session whose first attached database has a
// catalog of named roles, current on the thread that holds the scope, kept input texts and an output sink that
// records its calls.
#pragma once

#include "infra/parallel/Transaction.hpp"
#include "rts/runtime/common/OutputCallback.hpp"
#include "test/rts/runtime/AttachmentTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <cstdint>
#include <list>
#include <string>
#include <utility>
#include <vector>

namespace norda::test {

// Role i of the attached catalog is the i-th name; the authenticated user is the first. The session
// goes before the catalog it refers to.
struct RoleSession {
   explicit RoleSession(std::vector<std::string> roleNames) : held("/db/roles", std::move(roleNames)) {
      environment.session.setAuthenticatedUser({held.catalog.findRole(0, nullptr)->name, 10, false});
      environment.session.attachDatabase(DatabaseAttachment("roles", referenceTo(held)));
   }
   FakeRegistryDatabase held;
   QueryEnvironment environment;
   SmallQueryResources resources{environment.transaction};
};

// Makes a transaction the calling thread's current one while it lives.
class CurrentTransactionScope {
   public:
   explicit CurrentTransactionScope(TransactionBase* transaction) : previous(TransactionBase::setCurrentTransaction(transaction)) {}
   ~CurrentTransactionScope() { TransactionBase::setCurrentTransaction(previous); }
   CurrentTransactionScope(const CurrentTransactionScope&) = delete;
   CurrentTransactionScope& operator=(const CurrentTransactionScope&) = delete;

   private:
   TransactionBase* previous;
};

// Run-time strings over bytes that stay where they are while the holder lives.
class KeptTexts {
   public:
   RuntimeString operator()(const std::string& bytes) {
      kept.push_back(bytes);
      return RuntimeString::view(kept.back().data(), static_cast<uint32_t>(kept.back().size()));
   }

   private:
   std::list<std::string> kept;
};

// An output sink state: the reserved lengths, and the written bytes at the reserved room.
struct RecordingSink {
   static void* write(StringAllocator&, void* state, void* token, const char* bytes, uint64_t count) {
      auto& sink = *static_cast<RecordingSink*>(state);
      if (!token) {
         sink.reserved.push_back(count);
         sink.text.reserve(sink.text.size() + count);
         return reinterpret_cast<void*>(sink.text.size() + 1);
      }
      ++sink.writes;
      sink.text.append(bytes, count);
      return reinterpret_cast<void*>(sink.text.size() + 1);
   }

   std::vector<uint64_t> reserved;
   uint32_t writes = 0;
   std::string text;
};

}
