// The installed runner of a session's own SQL texts.
#include "rts/statement/SessionSqlRunner.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <atomic>

namespace norda {

namespace {

// Holds the one process-wide runner pointer, which install swaps atomically and get reads, so that
// session code can reach the compiler layer above it.
std::atomic<SessionSqlRunner*> installedRunner{nullptr};

}

// Nothing is deleted here; whoever installs a runner must keep it alive while it is in use.
SessionSqlRunner* SessionSqlRunner::install(SessionSqlRunner* runner) noexcept { return installedRunner.exchange(runner); }

SessionSqlRunner& SessionSqlRunner::get() {
   SessionSqlRunner* runner = installedRunner.load();
   if (!runner)
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString("rts/statement/SessionSqlRunner", "no SQL compiler is installed to run the session's statements"));
   return *runner;
}

}
