// Registration of the statement compiler's settings: query logging, spooling operators and the savepoint feature.
#include "cts/compiler/Compiler.hpp"

#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Setting.hpp"

namespace norda {

namespace {
constexpr uint32_t publicSessionMutable = SettingOptions::Public | SettingOptions::Session | SettingOptions::Mutable;
}

Setting<bool> logQueries(publicSessionMutable, "log_queries", "Log queries?", true);
Setting<bool> logTiming(publicSessionMutable, "log_timing", "Log query timings?", false);
// Sessions take their use_spooling_operators from here.
Setting<bool> defaultUseSpoolingOperators(SettingOptions::Public | SettingOptions::Mutable,
   "default_use_spooling_operators", "Use operators that spool to disk when memory runs short?", false);

ExperimentalFeature savepointFeature("savepoint", "Enables savepoints.",
   LocalizedString("cts/compiler/Compiler", "Savepoints are disabled."),
   "Savepoints do not yet return attached databases to their earlier state.", 0);

}
