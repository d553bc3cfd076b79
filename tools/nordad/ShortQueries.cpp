// The shapes of plain SELECTs and the connection's memory of the short ones.
#include "tools/nordad/ShortQueries.hpp"

#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "infra/net/Continuation.hpp"
#include "infra/util/SharedMutex.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "rts/runtime/session/Session.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace server {

namespace {

namespace ast = norda::astql;

// A client runs a few statement shapes over and over; one that sends ever new texts only refills the memory.
constexpr size_t shapeLimit = 256;

}

std::optional<std::string> ShortQueries::shapeOf(const norda::sqlparser::Node& statement) {
   if (!statement.is(ast::Select::kind) || statement.child(ast::Select::into) || !statement.begin ||
      statement.end <= statement.begin)
      return std::nullopt;
   std::vector<std::pair<const char*, const char*>> literals;
   norda::ASTHelper::anyNode(&statement, [&](const norda::sqlparser::Node& node) {
      if (node.is(ast::Literal::kind) && node.begin && node.end > node.begin) literals.emplace_back(node.begin, node.end);
      return false;
   });
   std::sort(literals.begin(), literals.end());
   std::string shape;
   const char* done = statement.begin;
   for (const auto& [begin, end] : literals) {
      // A literal within one marked already (a typed literal's string) is part of that mark.
      if (begin < done) continue;
      shape.append(done, begin);
      shape += '\x01';
      done = end;
   }
   shape.append(done, statement.end);
   return shape;
}

std::atomic<int> ShortQueries::freeThreads{0};

void ShortQueries::setNetworkThreads(unsigned count) { freeThreads.store(count > 1 ? static_cast<int>(count) - 1 : 0); }

ShortQueries::ThreadSlot::ThreadSlot(const norda::Session& session) {
   int free = freeThreads.load();
   while (free > 0 && !freeThreads.compare_exchange_weak(free, free - 1)) {
   }
   if (free <= 0) return;
   thread = true;
   for (const norda::DatabaseAttachment& attachment : session.getAttachedDatabases()) {
      if (attachment.unloaded || !attachment.database) continue;
      norda::shared_timed_mutex& gate = attachment.database->getCatalog().getChangeGate();
      if (!gate.try_lock_shared()) {
         release();
         return;
      }
      gates.push_back(&gate);
   }
   held = true;
   // The steps this thread queued to run after its current one (another connection's read among them) would
   // wait with it: the other network threads take them.
   norda::Continuation::handQueuedStepsToLoop();
}

ShortQueries::ThreadSlot::~ThreadSlot() { release(); }

void ShortQueries::ThreadSlot::release() noexcept {
   for (norda::shared_timed_mutex* gate : gates) gate->unlock_shared();
   gates.clear();
   if (thread) freeThreads.fetch_add(1);
   thread = false;
   held = false;
}

void ShortQueries::note(const std::string& shape, bool wasShort) {
   if (!wasShort) {
      shapes.erase(shape);
      return;
   }
   if (shapes.size() >= shapeLimit) shapes.clear();
   shapes.insert(shape);
}

}
