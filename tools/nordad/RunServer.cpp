// The run-server routine: builds the running server in a fixed order, serves until shutdown, tears it down.
#include "tools/nordad/RunServer.hpp"

#include "cts/infra/Schema.hpp"
#include "cts/compiler/DdlReplay.hpp"
#include "cts/compiler/SqlTextRunner.hpp"
#include "cts/compiler/TableRowCopying.hpp"
#include "distributed/DistributedEnvironment.hpp"
#include "infra/net/Acceptor.hpp"
#include "infra/net/Continuation.hpp"
#include "infra/net/SRMGuard.hpp"
#include "infra/net/ServerShutdownHandler.hpp"
#include "infra/net/TcpIpAcceptor.hpp"
#include "infra/net/TelemetryClient.hpp"
#include "infra/net/TerminationReport.hpp"
#include "infra/net/Watchdog.hpp"
#include "infra/osdep/CrashHandler.hpp"
#include "infra/osdep/Timestamp.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "infra/util/Encryption.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/ResourceLogger.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/SecureMemoryPool.hpp"
#include "infra/util/Setting.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/DatabaseRegistry.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "tools/nordad/CallbackConnection.hpp"
#include "tools/nordad/ConfigBasedAuthenticator.hpp"
#include "tools/nordad/ListenConnections.hpp"
#include "tools/nordad/Listeners.hpp"
#include "tools/nordad/MetricPublisher.hpp"
#include "tools/nordad/NetworkContinuations.hpp"
#include "tools/nordad/Options.hpp"
#include "tools/nordad/ServerInfo.hpp"
#include "tools/nordad/ServerSettings.hpp"
#include "tools/nordad/ShortQueries.hpp"
#include "tools/nordad/StartupError.hpp"
#include "tools/nordad/StartupUsers.hpp"

#include <boost/asio/ssl/context.hpp>
#include <openssl/ssl.h>

#include <cstdlib>
#include <functional>
#include <optional>

namespace server {

using norda::LocalizedString;
using norda::logging::Level;
using norda::logging::Log;

namespace {

void logElapsed(const char* key, const norda::Timestamp& shutdownTime, const norda::Timestamp& start) {
   Log log(Level::info, key);
   if (!log.active) return;
   norda::Timestamp now = norda::Timestamp::now();
   log.writer().objectEntry("elapsed");
   log.writer().doubleValue(now.delta(shutdownTime) / 1000.0);
   log.writer().objectEntry("start-time-delta");
   log.writer().doubleValue(now.delta(start) / 1000.0);
}

std::unique_ptr<boost::asio::ssl::context> createTlsContext(const Options& options) {
   bool key = options.sslKey.wasSpecified(), certificate = options.sslCertificate.wasSpecified();
   if (key != certificate)
      reportStartupError(
         LocalizedString(nordadModule, "Both, `--ssl-key` and `--ssl-certificate` need to be specified together"));
   if (!key) return nullptr;
   try {
      auto context = std::make_unique<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
      context->use_private_key_file(options.sslKey.get(), boost::asio::ssl::context::pem);
      context->use_certificate_chain_file(options.sslCertificate.get());
      // A key of another certificate would let every handshake fail, and clients that prefer TLS
      // fall back to plain text without a word.
      if (SSL_CTX_check_private_key(context->native_handle()) != 1)
         reportStartupError(LocalizedString(nordadModule, "The SSL key `{0}` does not belong to the certificate `{1}`.",
            options.sslKey.get(), options.sslCertificate.get()));
      return context;
   } catch (const std::exception& error) {
      reportStartupError(LocalizedString(nordadModule, "Initialization of SSL failed"), error);
   }
}

// The abnormal-termination report and the crash hook, both over the registry; undone in reverse,
// also when a later start-up step fails, so that neither outlives the registry.
class ProcessHooks {
   public:
   explicit ProcessHooks(ServerInfo& registry) {
      installTerminateHandler(registry);
      previousReporter = norda::exchangeTerminateReporter(&reportAbnormalTermination);
      previousCrashHook = norda::exchangeCrashHook([&registry] { registry.closeAcceptors(); });
   }
   ~ProcessHooks() {
      norda::exchangeCrashHook(std::move(previousCrashHook));
      norda::exchangeTerminateReporter(previousReporter);
      uninstallTerminateHandler();
   }
   ProcessHooks(const ProcessHooks&) = delete;
   ProcessHooks& operator=(const ProcessHooks&) = delete;

   private:
   norda::TerminateReporter previousReporter = nullptr;
   std::function<void()> previousCrashHook;
};

// Only with the user's consent, asked again whenever the client sends.
std::unique_ptr<TelemetryClient> initializeTelemetry(norda::ServerInfrastructure& infrastructure, const Options& options) {
   auto consent = [&options] {
      return options.telemetryOptIn.get() && telemetryEnable.get() ? norda::telemetry::TelemetryConsent::Granted
                                                                   : norda::telemetry::TelemetryConsent::Revoked;
   };
   if (consent() != norda::telemetry::TelemetryConsent::Granted) return nullptr;
   auto client = std::make_unique<TelemetryClient>(infrastructure.getMultiplexer(), consent, infrastructure.getMetrics());
   client->sendSystemStats(options.wasConfigGiven() ? "Korvane Desktop" : "Korvane Server");
   return client;
}

// The key in locked memory for as long as the attach takes; the registry keeps what it needs.
void attachMainDatabase(norda::ServerInfrastructure& infrastructure, const Options& options) {
   try {
      norda::SecretText defaultKey = norda::defaultDatabaseEncryptionKey.get();
      norda::SecureCharVector key(options.encryptionKey.wasSpecified() ? options.encryptionKey.get().view()
                                                                       : defaultKey.view());
      infrastructure.getDatabaseRegistry().constructMainDatabase(options.database.get(),
         options.readOnly.get() ? norda::DatabaseAccessMode::ReadOnly : norda::DatabaseAccessMode::ReadWrite, key,
         std::nullopt);
   } catch (const norda::RuntimeException& error) {
      reportStartupError(LocalizedString(nordadModule, "unable to create main database"), error);
   }
}

// 0 without TCP listeners or when they differ in port.
uint16_t commonTcpPort(const ServerInfo& registry) {
   std::optional<uint16_t> port;
   for (const auto& acceptor : registry.getAcceptors()) {
      auto* tcp = dynamic_cast<norda::TcpIpAcceptor*>(acceptor.get());
      if (!tcp) continue;
      if (port && *port != tcp->getLocalPort()) return 0;
      port = tcp->getLocalPort();
   }
   return port.value_or(0);
}

void listenTcp(ServerInfo& registry, boost::asio::io_context& io, const ListenConnections& listen) {
   TcpListenPlan plan = buildTcpListenPlan(listen.tcp);
   uint16_t selectedPort = 0;
   TcpListenContext context{selectedPort, registry, io};
   bool v4 = listenTcpEntries(context, plan.primary, 2);
   bool v6 = listenTcpEntries(context, plan.primary, 23);
   listenTcpEntries(context, plan.companions, 2);
   listenTcpEntries(context, plan.companions, 23);
   reportTcpListenResults(plan.primary, true);
   reportTcpListenResults(plan.companions, false);
   refuseAddressesInUse(plan.primary);
   if (!v4 && !v6)
      reportStartupError(
         LocalizedString(nordadModule, "unable to listen to any of the given host name and port combinations for TCP"));
}

}

void runServer(const norda::Whitelist* whitelist, Options& options, norda::Timestamp& start, unsigned networkThreads) {
   norda::Timestamp shutdownTime{};
   // Declared first so that it ends last, after every component; only a served run ends with it.
   struct ShutdownEnd {
      const norda::Timestamp& shutdownTime;
      const norda::Timestamp& start;
      bool served = false;
      ~ShutdownEnd() {
         if (served) logElapsed("server-shutdown-end", shutdownTime, start);
      }
   } shutdownEnd{shutdownTime, start};
   if (networkThreads == 0)
      reportStartupError(LocalizedString(nordadModule, "Invalid number of network threads, needs to be higher than zero."));
   std::unique_ptr<boost::asio::ssl::context> tlsContext = createTlsContext(options);

   std::optional<norda::distributed::DistributedEnvironment> environment;
   try {
      environment.emplace(std::nullopt, std::nullopt);
   } catch (const norda::RuntimeException& error) {
      reportStartupError(LocalizedString(nordadModule, "unable to create environment"), error);
   } catch (const std::exception& error) {
      // The shared cluster file reports what the file system says as a system error.
      reportStartupError(LocalizedString(nordadModule, "unable to create environment"), error);
   }
   norda::ServerInfrastructure& infrastructure = environment->getInfrastructure();
   // Redo logs opened from here on, the main database's first, replay their DDL records.
   norda::DdlReplayInstallation ddlReplay(infrastructure);
   // Saving and loading sessions run their own SQL through the compiler.
   norda::SessionSqlRunnerInstallation sessionSqlRunner;
   // Databases copied into a file of another format get their rows through compiled statements.
   norda::TableRowCopyInstallation tableRowCopy;
   norda::Multiplexer& multiplexer = infrastructure.getMultiplexer();
   boost::asio::io_context& io = multiplexer.getIOContext();
   {
      Log log(Level::info, "compatibility-info");
      environment->getCompatibilityCheck().describe(log);
   }

   ConfigBasedAuthenticator authenticator;
   ServerInfo registry(infrastructure, authenticator, environment->getConnectionRouter(),
      environment->getCompatibilityCheck(), whitelist, std::move(tlsContext),
      [&multiplexer](norda::Continuation&& continuation) {
         norda::postNetworkContinuation(multiplexer.getPostingContext(), std::move(continuation));
      });

   std::unique_ptr<TelemetryClient> telemetry = initializeTelemetry(infrastructure, options);
   if (options.database.wasSpecified()) attachMainDatabase(infrastructure, options);
   if (!ConfigBasedAuthenticator::hasConfiguredUsers()) {
      norda::DatabaseRegistry& databases = infrastructure.getDatabaseRegistry();
      if (norda::Database* main = databases.getMainDatabase()) {
         const LoginPasswords rule = loginPasswordsOf(options.noPassword.get(), options.noInitPassword.get());
         // Stored passwords that cannot be used end the start-up; afterwards every log-in reads its role as the
         // catalog holds it then, so that role changes reach the next log-in.
         buildMainDatabaseUserTable(static_cast<norda::Schema&>(main->getCatalog()), rule);
         authenticator.setUserSource([&databases, rule](const std::string& name) -> std::optional<ConfigBasedAuthenticator::UserData> {
            norda::Database* current = databases.getMainDatabase();
            if (!current) return std::nullopt;
            return findMainDatabaseUser(static_cast<norda::Schema&>(current->getCatalog()), name, rule);
         });
      } else {
         authenticator.setUsers(buildInitialUserTable(options.initUser.get(), options.noPassword.get()));
      }
   }

   // No plan cache or external-table cache exists yet, so memory requests have none to empty.
   std::optional<SRMGuard> resourceManagerLink;
   if (SRMGuard::isEnabled()) {
      resourceManagerLink.emplace(registry, infrastructure.getScheduler(), std::vector<CacheClearer>{});
      infrastructure.setExternalMemoryLimit(resourceManagerLink->memoryLimit);
   }

   // A refused piece was logged; the start goes on with what was parsed and fails below when
   // nothing listens.
   std::optional<ListenConnections> listen = parseListenConnections(options);
   if (!listen->tcp.empty()) listenTcp(registry, io, *listen);
   createNamedPipes(listen->namedPipes, registry, io);
   if (registry.getAcceptors().empty())
      reportStartupError(LocalizedString(nordadModule, "database is not servicing requests, exiting"));

   norda::registerResourceLogger(infrastructure.getScheduler(), multiplexer, infrastructure.getMemoryTrackers(),
      infrastructure.getLoadStatistics(), infrastructure.getVolumeTrackers());
   norda::registerMetricPublisher(infrastructure);

   {
      Log log(Level::info, "server-ready");
      if (log.active) {
         log.writer().objectEntry("elapsed");
         log.writer().doubleValue(norda::Timestamp::now().delta(start) / 1000.0);
      }
   }
   environment->getClusterStateDirectory().setPort(commonTcpPort(registry));
   environment->getClusterStateDirectory().setStatus(1);

   std::optional<CallbackConnection> callback;
   callback.emplace(registry, options);
   if (!callback->succeeded) reportStartupError(LocalizedString(nordadModule, "callback connection failed"));
   // Until here a signal ends the start-up through the start-up watch, also while a step blocks
   // (the password prompt, the main database, name lookups, the callback); from here on it
   // shuts the server down gracefully.
   std::optional<ServerShutdownHandler> shutdownHandler;
   shutdownHandler.emplace(multiplexer, registry, start, shutdownTime, [&telemetry] {
      if (telemetry) telemetry->flush();
   });
   // A hang-up of the launcher now shuts the server down in order, like a signal.
   callback->watchForHangUp();

   std::optional<ProcessHooks> hooks;
   hooks.emplace(registry);
   std::optional<Watchdog> watchdog;
   watchdog.emplace(infrastructure.getScheduler(), multiplexer, [] { std::abort(); });

   ShortQueries::setNetworkThreads(networkThreads);
   multiplexer.startMultiplexerThreads(networkThreads, std::make_unique<ServerAsioContinuationCallback>(networkThreads));
   multiplexer.join();

   infrastructure.getScheduler().joinWorkerThreads();
   watchdog.reset();
   hooks.reset();
   if (shutdownTime.nanoseconds() == 0) shutdownTime = norda::Timestamp::now();
   logElapsed("server-shutdown-begin", shutdownTime, start);
   callback.reset();
   listen.reset();
   // The shutdown handler, the resource-manager link, the telemetry client, the registry, the
   // authenticator and the environment follow as the locals end; the end record comes after them.
   shutdownEnd.served = true;
}

}
