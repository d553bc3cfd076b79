// A simple query whose one statement has the shape of a short one (see ShortQueries), compiled and run
// on the network thread that read it, and the record of how each run of a shape went; and the Execute of a
// prepared query whose last Execute ran short.
#include "tools/nordad/ClientConnection.hpp"

#include "cts/compiler/CompilationOptions.hpp"
#include "cts/compiler/CompiledQueryStatement.hpp"
#include "cts/compiler/PreparedStatementCompiler.hpp"
#include "rts/runtime/session/PreparedStatement.hpp"
#include "rts/statement/ExecuteStatement.hpp"

namespace server {

namespace {

// Longer runs would keep the thread's other connections waiting for more than the hop saves.
constexpr double longestShortRunMs = 1.0;

// Code from the plan cache, with no pipeline spread over the scheduler's workers.
bool runsCachedSerialCode(const Query& record) {
   const auto* query = dynamic_cast<const norda::CompiledQueryStatement*>(record.statement.get());
   return query && query->runsSerially() && record.planCacheStatus == static_cast<uint32_t>(norda::PlanCacheStatus::Hit);
}

}

bool ClientConnection::answerShortQuery(SerialLock& lock, Query& record) {
   const norda::sqlparser::Node* tree = record.getParsedStatement();
   if (queryQueue.size() != 1 || !tree) return false;
   shortQueryShape = ShortQueries::shapeOf(*tree);
   if (!shortQueryShape || !shortQueries.isShort(*shortQueryShape)) return false;
   ShortQueries::ThreadSlot slot(session);
   if (!slot.taken()) return false;
   return answerOnNetworkThread(lock, record, [&](const Query& compiled) {
      if (runsCachedSerialCode(compiled)) return true;
      shortQueries.note(*shortQueryShape, false);
      return false;
   });
}

bool ClientConnection::ranShort(const QueryBase& record) {
   const std::optional<ExecutionStatistics>& statistics = record.executionStatistics;
   return statistics && statistics->executionTime < longestShortRunMs;
}

void ClientConnection::noteShortQueryRun(const Query& record, bool ended) {
   if (!shortQueryShape) return;
   shortQueries.note(*shortQueryShape, ended && runsCachedSerialCode(record) && ranShort(record) &&
                                          record.getCompilationTime().value_or(longestShortRunMs) < longestShortRunMs);
}

std::optional<std::string> ClientConnection::portalShapeOf(const norda::PreparedStatement& prepared) {
   const auto* query = dynamic_cast<const norda::CompiledQueryStatement*>(prepared.statement.get());
   if (!query || query->writesData() || !query->runsSerially() || prepared.compiledPerBind || norda::compiledForEachRun(prepared))
      return std::nullopt;
   // Apart from every simple query's shape: no text of a plain SELECT starts with this byte.
   return '\x02' + prepared.text;
}

bool ClientConnection::runsShortPortal(const norda::Cursor& cursor) const {
   auto* execute = dynamic_cast<const norda::ExecuteStatement*>(cursor.executeStatement.get());
   const norda::PreparedStatement* prepared = cursor.preparedStatement;
   if (!execute || execute->getBound() || !prepared || !prepared->statement || norda::needsRecompilation(*prepared, session)) return false;
   std::optional<std::string> shape = portalShapeOf(*prepared);
   return shape && shortQueries.isShort(*shape);
}

}
