// The start-up of nordad: from the command line to the dispatch of its command, and the clean-up.
#include "tools/nordad/ServerMain.hpp"

#include "cts/codegen/tablecode/CompiledTableCode.hpp"
#include "cts/infra/CompilationCpuFeatures.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/script/TranslationMapping.hpp"
#include "cts/script/UDFLanguages.hpp"
#include "infra/net/ServerShutdownHandler.hpp"
#include "infra/net/Whitelist.hpp"
#include "infra/osdep/CpuInfo.hpp"
#include "infra/osdep/CrashHandler.hpp"
#include "infra/osdep/FaultReporter.hpp"
#include "infra/osdep/Filesystem.hpp"
#include "infra/osdep/Memory.hpp"
#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/osdep/Timestamp.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/GlobalSettings.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogConfig.hpp"
#include "infra/util/Logger.hpp"
#include "tools/nordad/MainDatabase.hpp"
#include "tools/nordad/OfflineCommands.hpp"
#include "tools/nordad/Options.hpp"
#include "tools/nordad/RunServer.hpp"
#include "tools/nordad/ServerSettings.hpp"
#include "tools/nordad/StartupError.hpp"

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <any>
#include <cerrno>
#include <array>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace server {

using norda::LocalizedString;
using namespace norda::logging;

namespace {

// Written in place of the value, and of any message that could quote it, for settings that
// isSecretSetting names.
constexpr const char* masked = "****";
// Logged through jsonValue, so it appears as the bare number 1, while the service version below is
// logged as the string "0.0".
constexpr std::string_view protocolVersion = "1";
constexpr const char* serviceVersion = "0.0";

// The record of this build. The build system passes no numbers yet, so they are fixed here.
norda::VersionInfo buildVersionInfo() {
   // __DATE__ pads a one-digit day with a space, as in "Jan  5 yyyy", so the year starts at offset
   // 7 on every day of the month.
   static constexpr char date[] = __DATE__; // "Mmm dd yyyy"
   norda::VersionInfo info;
   info.serverVersion = "0.1.0";
   info.buildYear = std::string(date + 7, 4);
   info.buildTimestamp = "00000000_000000";
   info.longBuildVersion = "main.0.1.0.0.r00000000";
   info.shortBuildVersion = "main.0.1.0.r00000000";
   return info;
}

// Stops the logger when the start-up leaves early, also through ExitCode, so that its pump
// thread never outlives main; the start-up watch, which may write to it, ends first.
struct LoggerGuard {
   StartupSignalWatch& watch;
   // Set after startLogging has returned, so a logger that failed to start is not stopped.
   bool started = false;
   ~LoggerGuard() {
      watch.finish();
      if (started) stopLogging();
   }
};

// Owns the fault reporter; withdraws it from the crash handling before destroying it.
struct FaultReporterGuard {
   std::unique_ptr<norda::FaultReporter> reporter;
   ~FaultReporterGuard() {
      // The crash handling holds the address of the reporter member, so it must let go of it
      // before the reporter is destroyed; a crash in between would otherwise use a dead object.
      norda::setFaultReporter(nullptr);
      reporter.reset();
   }
};

// Adds one entry, the setting's name and its value, to a record that the caller has opened and
// found active. toJSON already yields JSON, so it goes in through jsonValue; stringValue would
// quote it a second time.
void writeSettingValue(Log& log, norda::SettingBase& setting) {
   log.writer().objectEntry(setting.getName());
   if (norda::GlobalSettings::isSecretSetting(setting.getName())) {
      log.writer().stringValue(masked);
   } else {
      std::string json = setting.toJSON();
      log.writer().jsonValue(json.data(), json.size());
   }
}

// Writes four records: the build and process, the options, the settings given explicitly, and the
// public settings. The inner braces end one Log before the next part begins.
void logStartupRecords(const Options& options, unsigned networkThreads) {
   {
      Log log(Level::info, "startup-info");
      if (log.active) {
         auto& w = log.writer();
         auto& version = norda::VersionInfo::get();
         w.objectEntry("command-line");
         w.stringValue(options.getCommandLine());
         w.objectEntry("server-version");
         w.stringValue(version.serverVersion);
         w.objectEntry("build-version");
         w.stringValue(version.longBuildVersion);
         w.objectEntry("build-type");
         w.stringValue(norda::buildType());
         w.objectEntry("build-cpu-features");
         beginArray(log);
         for (auto feature : norda::getBuildCpuFeatures()) w.stringValue(feature);
         endArray(log);
         w.objectEntry("network-threads");
         w.uintValue(networkThreads);
         w.objectEntry("parent-pid");
         w.uintValue(norda::osdep::parentProcessId());
         w.objectEntry("min-protocol-version");
         w.jsonValue(protocolVersion.data(), protocolVersion.size());
         w.objectEntry("max-protocol-version");
         w.jsonValue(protocolVersion.data(), protocolVersion.size());
         w.objectEntry("min-norda-service-version");
         w.stringValue(serviceVersion);
         w.objectEntry("max-norda-service-version");
         w.stringValue(serviceVersion);
         w.objectEntry("temp-directory");
         log << norda::filesystem::tempDirectory();
      }
   }
   {
      Log log(Level::info, "startup-options");
      // Each option writes its own entry, so how a value is shown is decided in the option and not
      // here.
      if (log.active) options.forEachOption([&](const norda::cl::OptionBase& option) { option.logOption(log); });
   }
   // Opened outside the block that holds the other settings record, because one walk over the
   // settings fills both. A public setting that was given explicitly appears in both, and a
   // setting that is not public appears only when it was given.
   Log set(Level::info, "startup-settings-set");
   {
      Log all(Level::info, "startup-settings");
      norda::GlobalSettings::forEachSetting([&](norda::SettingBase& setting) {
         if (set.active && setting.isExplicitlySet()) writeSettingValue(set, setting);
         if (all.active && setting.getOptions().has(norda::SettingOptions::Public)) writeSettingValue(all, setting);
      });
   }
}

// Runs after the logger has started and repeats in the log what startUp could only print to
// standard error. Each result gets its own record.
void logSettingResults(const std::vector<norda::SettingInitializationResult>& results) {
   using Type = norda::SettingInitializationResultType;
   for (auto& result : results) {
      // An overwritten value is normal and stays at info, a critical result is an error, and
      // whatever else the results hold is a warning.
      Level level = result.type == Type::Overwritten ? Level::info
         : result.type == Type::Critical             ? Level::error
                                                     : Level::warning;
      Log log(level, result.type == Type::Overwritten ? "startup-settings-overwritten" : "startup-settings-invalid");
      if (!log.active) continue;
      auto& w = log.writer();
      w.objectEntry("name");
      w.stringValue(result.name);
      w.objectEntry("provenance");
      w.stringValue(norda::settingProvenanceText(result.provenance));
      if (!result.additionalInfo.empty()) {
         w.objectEntry("additional-info");
         w.stringValue(result.additionalInfo);
      }
      // The value is logged only for a known setting whose text could be interpreted; otherwise
      // the name, the provenance and the message have to do. It is JSON inside a string here, so a
      // text value shows its own quotes escaped.
      if (result.setting && result.interpretation && result.interpretation->isSuccess()) {
         w.objectEntry("value");
         w.stringValue(norda::GlobalSettings::isSecretSetting(result.name) ? std::string(masked)
                                                    : result.setting->anyToJSON(result.interpretation->value));
      }
      if (!result.message.empty()) {
         // The message quotes the value.
         w.objectEntry("message");
         w.stringValue(norda::GlobalSettings::isSecretSetting(result.name) ? std::string(masked) : std::string(result.message.original()));
      }
   }
}

// Makes the folder and its missing parents, for the server's user only: the log names users and
// statements.
void createMissingDirectory(const boost::filesystem::path& directory) {
   // With an error code the test does not throw: a path that cannot be examined counts as missing,
   // and mkdir below then reports the reason.
   boost::system::error_code unreadable;
   if (boost::filesystem::is_directory(directory, unreadable)) return;
   // Parents come first. For /a/b/c with only /a present, the call for /a returns at once, then
   // /a/b and /a/b/c are made in that order. The comparison stops the recursion at a path that is
   // its own parent.
   if (directory.has_parent_path() && directory.parent_path() != directory) createMissingDirectory(directory.parent_path());
   // Another process may make the folder between the test and this call, so EEXIST is no failure.
   // The mode applies to folders made here, parents included; existing ones keep theirs.
   if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
      throw std::system_error(errno, std::generic_category(), "mkdir(" + directory.string() + ")");
}

// --log-dir moves the log files (into a folder made when missing); the start-up values become the
// defaults, then the logger follows log_config.
void applyLogDirectory(const Options& options) {
   if (!options.logDir.get().empty()) {
      boost::filesystem::path directory =
         boost::filesystem::absolute(options.logDir.get(), norda::filesystem::current_path());
      createMissingDirectory(directory);
      // Must come before log_config is set again below, since the file targets take their
      // directory from this setting.
      norda::logging::logFilePath.setAnyValue(std::any(directory));
      // Interpreted again, the file targets are made anew under the new directory.
      auto reinterpreted = norda::logging::logConfig.setFromValue(
         norda::SettingValue(norda::logging::logConfig.toString(), norda::SettingProvenance::Cli, {}));
      // Caught in startUp, which prints the text and ends the start-up with exit code 1.
      if (!reinterpreted.isSuccess()) throw LogException(reinterpreted.message->original());
   }
   // Done also without --log-dir. A later reset of either setting then leads back to the value the
   // server started with and not to the built-in one.
   for (norda::SettingBase* setting :
      std::array<norda::SettingBase*, 2>{&norda::logging::logFilePath, &norda::logging::logConfig}) {
      setting->ensureInitialized();
      // setDefaultToCurrentValue takes the guard as proof that the setting's lock is held.
      norda::SettingBase::LockGuard guard(setting->getLock());
      setting->setDefaultToCurrentValue(guard);
   }
   // Comes last, after both settings have taken their start-up values.
   subscribeLogConfig(norda::logging::logConfig);
}

// Purely informative: the first call that throws a system_error skips those after it, and the
// start-up goes on with a warning.
void logMachineInfo() {
   try {
      norda::logCpuInfo();
      norda::CompilationCpuFeatures::instance().log();
      norda::logOperatingSystemInfo();
      norda::logMemoryInfo();
   } catch (const std::system_error& error) {
      Log log(Level::warning, "log-machine-info-failed");
      if (log.active) log << error;
   }
}

// Neither limit is essential to the server, so a refusal by the operating system is logged as a
// warning and the start-up continues.
void adjustResourceLimits() {
   if (dumpCoreFiles.get()) {
      try {
         // The handler below catches runtime_error, which also covers std::system_error, as that
         // derives from it.
         norda::osdep::enableCoreDumps();
      } catch (const std::runtime_error& error) {
         Log log(Level::warning, "coredump-enable-failed");
         if (log.active) {
            log.writer().objectEntry("msg");
            log.writer().stringValue("Cannot enable core dump files");
            log << error;
         }
      }
   }
   // The process keeps the limit it inherited unless the setting was given; the setting's default
   // alone changes nothing.
   if (openFilesUlimit.isExplicitlySet()) {
      unsigned long long requested = openFilesUlimit.get();
      try {
         // Yields the limit that was in force before, so the record can show both.
         uint64_t previous = norda::osdep::setOpenFilesLimit(requested);
         Log log(Level::info, "set-open-files-ulimit");
         if (log.active) {
            log.writer().objectEntry("new-limit");
            log.writer().uintValue(requested);
            log.writer().objectEntry("old-limit");
            log.writer().uintValue(previous);
         }
      } catch (const std::system_error& error) {
         Log log(Level::warning, "set-open-files-ulimit-error");
         if (log.active) {
            log.writer().objectEntry("msg");
            log.writer().stringValue("Could not set NOFILE RLIMIT");
            log << error;
            log.writer().objectEntry("requested-limit");
            log.writer().uintValue(requested);
         }
      }
   }
}

// The configured folder counts only if it exists; otherwise dumps go next to the log files. An
// empty result makes startUp run without a fault reporter.
boost::filesystem::path crashDumpDirectory() {
   boost::filesystem::path directory = crashDumpPath.get();
   boost::system::error_code ignored;
   if (!directory.empty() && boost::filesystem::exists(directory, ignored)) return directory;
   return norda::logging::logFilePath.get();
}

void warnWhenRedoLogIsVolatile() {
   // Without the redo log's feature flag there is no redo log at all.
   auto* setting = norda::GlobalSettings::lookupSetting("experimental_redo_log");
   // A setting that is not registered counts as switched off and leads to the warning. The flag
   // must hold a bool, as any_cast throws for another type.
   std::any value = setting ? setting->getAnyValue() : std::any(false);
   if (std::any_cast<bool>(value)) return;
   Log log(Level::warning, "redo-log-not-persisted");
   if (log.active) {
      log.writer().objectEntry("msg");
      log.writer().stringValue("Redo log is not persisted: database durability will not be guaranteed");
   }
}

// On standard output like the other start-up notes, and as a warning record.
void warnOfSecurityRisk(std::ostream& out, const LocalizedString& warning) {
   out << warning.original() << std::endl;
   Log log(Level::warning, "security-risk");
   if (log.active) {
      log.writer().objectEntry("msg");
      log.writer().stringValue(warning.original());
   }
}

// Runs the commands left after configure. The allow-list is owned here and handed on as a plain
// pointer, which works because runServer returns only after a complete shutdown.
int dispatch(Options& options, Command command, norda::Timestamp& start, unsigned networkThreads) {
   std::unique_ptr<norda::Whitelist> whitelist;
   // Without the option the pointer stays null, which the registry takes as no restriction. An
   // invalid list therefore has to end the program; going on with null would admit every address.
   if (options.whitelist.wasSpecified()) {
      try {
         whitelist = std::make_unique<norda::Whitelist>(options.whitelist.get());
      } catch (const std::invalid_argument& error) {
         {
            // The inner block ends the record before the message is printed and the function
            // returns.
            Log log(Level::fatal, "invalid-whitelist");
            if (log.active) {
               log.writer().objectEntry("msg");
               log.writer().stringValue("The specified --whitelist option is invalid.");
               log.writer().objectEntry("dev-msg");
               log.writer().stringValue(error.what());
            }
         }
         std::cerr << "Error: The specified --whitelist option is invalid.\n" << error.what() << std::endl;
         return 1;
      }
   }
   {
      Log log(Level::info, "telemetry-settings");
      if (log.active) {
         log.writer().objectEntry("user-opt-in");
         log.writer().boolValue(options.telemetryOptIn.get());
         log.writer().objectEntry("feature-flag");
         log.writer().boolValue(telemetryEnable.get());
      }
   }
   // configure has finished before the allow-list.
   if (command == Command::Run) {
      runServer(whitelist.get(), options, start, networkThreads);
      return 0;
   }
   if (command == Command::Validate) return runValidate(options);
   // Every command other than run and validate ends up here, so a newly added one needs its own
   // branch above.
   return runScramSha256Hash();
}

// The steps build on each other: options, settings, logger, option checks, crash handling, then
// the database and the command. Early returns and exceptions both unwind the guards in reverse
// order: the fault reporter first, then the start-up watch and the logger.
int startUp(Options& options, int argc, char** argv, norda::Timestamp& start) {
   enableCtrlCHandling();
   StartupSignalWatch watch;
   auto assignments = options.parse(argc, argv);
   // Done before the result is tested, so secrets leave the argument vector even when parsing
   // failed.
   options.scrubSecretValues(argc, argv);
   if (!assignments) return 1;
   norda::ExperimentalFeature::enablingAllowed = options.allowExperimental.get();

   using Type = norda::SettingInitializationResultType;
   // The assignments are moved out and must not be used after this call. The results are kept,
   // since they can be logged only once the logger runs.
   auto results = norda::GlobalSettings::initializeSettings(std::move(*assignments), options.strictSettingsMode.get(),
      options.readSettingsFromEnv.get());
   // highest is the worst result of all settings. Error lets the server start with the parameter
   // ignored, while Critical ends it further down.
   auto [summary, highest] = norda::GlobalSettings::formatInitializationMessage(results);
   if (highest == Type::Critical)
      std::cerr << "Error(s) while applying config file or command line parameters.\n" << summary;
   else if (highest == Type::Error)
      std::cerr << "Warning(s) while applying config file or command line parameters."
                << " The erroneous parameters will be ignored. \n"
                << summary;
   std::cerr.flush();
   for (auto& result : results) {
      bool invalid = result.type == Type::Error || result.type == Type::Critical;
      // For these two settings even a plain Error is final, because the logger started next
      // depends on them. The comparison is by address, so it does not depend on how the name was
      // written.
      if (invalid && (result.setting == &norda::logging::logFilePath || result.setting == &norda::logging::logConfig)) {
         std::cerr << "Log could not be initialized since 'log_config' or 'log_file_path' contain invalid values, "
                      "shutting down.";
         std::cerr.flush();
         return 1;
      }
   }

   // Declared before the logger starts, so an exception in between still finishes the watch. It is
   // destroyed before the watch it refers to, which was declared earlier.
   LoggerGuard logger{watch};
   startLogging(Logger::emptyLogContextProvider());
   logger.started = true;
   try {
      // The logger already runs at this point. A folder that cannot be made or used is reported on
      // standard error, as the log may have nowhere to go, and the guard stops the logger on
      // return.
      applyLogDirectory(options);
   } catch (const std::system_error& error) {
      std::cerr << error.what() << '\n';
      return 1;
   } catch (const LogException& error) {
      std::cerr << error.what() << '\n';
      return 1;
   }

   // Resolved once, so the number in the start-up record is the one the server later runs with.
   unsigned networkThreadCount = resolveNetworkThreads(norda::CpuInfo().logicalCoreCount());
   logStartupRecords(options, networkThreadCount);
   logSettingResults(results);
   // Critical settings end the start-up here and not where they were found, so that the single
   // results and the shutdown record reach the log first.
   if (highest == Type::Critical) {
      {
         Log log(Level::error, "startup-settings-shutdown");
         if (log.active) {
            log.writer().objectEntry("message");
            log.writer().stringValue("Critical setting errors encountered, shutting down.");
         }
      }
      std::cerr << "Critical setting errors encountered, shutting down." << std::endl;
      return 1;
   }

   // Applied before checkOptions, so options filled in by the debug defaults pass the same checks
   // as those from the command line.
   if (std::string location = nordaDebugDefaults.get(); !location.empty()) {
      warnOfSecurityRisk(std::cout,
         LocalizedString(nordadModule,
            "norda_debug_defaults is specified: the initial user gets no password, the main database is overwritten "
            "and the server listens on every address: this is a security risk"));
      options.applyDebugDefaults(location);
   }
   // Also completes the options with implied addresses, so it has to run before anything reads the
   // listening options.
   if (auto failure = checkOptions(options, std::cout)) {
      std::cerr << failure->original() << std::endl;
      return 1;
   }
   // at cannot throw here, as checkOptions has refused unknown commands.
   Command command = commandNames.at(options.command.get());

   auto& version = norda::VersionInfo::get();
   std::cout << LocalizedString(nordadModule, "nordad server version {0} build version {1}", version.serverVersion,
                   version.longBuildVersion)
                   .original()
             << std::endl;
   adjustResourceLimits();

   // Declared after the logger's guard and so destroyed before it: the reporter is withdrawn while
   // logging still works.
   FaultReporterGuard faults;
   if (auto directory = crashDumpDirectory(); !directory.empty())
      faults.reporter = std::make_unique<norda::FaultReporter>(directory, version.shortBuildVersion);
   // Installed even without a dump folder; then there is just no reporter to call.
   norda::installCrashHandlers();
   // Passes the address of the guard's pointer, not the reporter itself, so the guard must stay
   // where it is until its destructor withdraws it.
   norda::setFaultReporter(faults.reporter ? &faults.reporter : nullptr);

   // Ends the start-up before any database is opened or code generated. The reason goes to the log
   // alone.
   if (!norda::CpuInfo::hasRequiredFeatures()) {
      Log log(Level::fatal, "incompatible-cpu");
      if (log.active) {
         log.writer().objectEntry("msg");
         log.writer().stringValue("CPU doesn't have necessary features to run this build");
      }
      return 1;
   }
   logMachineInfo();
   warnWhenRedoLogIsVolatile();
   // Databases get their catalogs from here on.
   norda::Schema::installAsDatabaseCatalog();
   // These installations, like the catalog above, come before initializeMainDatabase, which may
   // already need them.
   norda::codegen::installTableCodeGenerator();
   norda::script::installUDFLanguages();
   norda::codegen::script::TranslationMapping::installAsScriptTranslationMapping();

   // Validate is left out and gets its options in dispatch instead. Run and configure go on
   // without a main database when none was named.
   if ((command == Command::Run || command == Command::Configure) && options.database.wasSpecified())
      initializeMainDatabase(options);
   // Returns before dispatch, so a faulty --whitelist does not stop this command.
   if (command == Command::Configure) return runConfigure();
   return dispatch(options, command, start, networkThreadCount);
}

}

// Returns the first conflict found, or nullopt when the options fit together, and fills in implied
// listen addresses on the way. Ports above 65535 are refused because 16 bits would turn 70968 into
// 5432, a port nobody asked for.
std::optional<LocalizedString> checkOptions(Options& options, std::ostream& out) {
   // This and the next test are what lets later code look the names up with at and no error
   // handling.
   if (!commandNames.contains(options.command.get()))
      return LocalizedString(nordadModule, "unsupported command '{0}'", options.command.get());
   if (!initModeNames.contains(options.init.get()))
      return LocalizedString(nordadModule, "unsupported initialization mode '{0}'", options.init.get());
   // The first option outranks the second, so giving both yields one warning. These warnings do
   // not fail the check, and they are printed even if a later test does.
   if (options.noPassword.get())
      warnOfSecurityRisk(out, LocalizedString(nordadModule, "--no-password option is specified: this is a security risk"));
   else if (options.noInitPassword.get())
      warnOfSecurityRisk(out,
         LocalizedString(nordadModule, "--no-init-password option is specified: this is a security risk"));
   if (options.callbackPort.wasSpecified() && options.callbackConnection.wasSpecified())
      return LocalizedString(nordadModule,
         "--callback-port and --callback-connection cannot both be specified. Use --callback-connection.");
   if (options.listenConnection.wasSpecified() && options.port.wasSpecified())
      return LocalizedString(nordadModule,
         "--listen-connection and --port cannot both be specified. Use --listen-connection for all connections.");
   // Has to precede the step that fills in the callback address, as it judges what the user gave.
   if (options.callbackAddress.wasSpecified() && !options.callbackPort.wasSpecified())
      return LocalizedString(nordadModule, "--callback-address may not be specified without --callback-port.");
   // A TCP port has 16 bits: a larger value must not be cut to another port.
   for (auto [option, name] : {std::pair{&options.port, "--port"}, std::pair{&options.callbackPort, "--callback-port"}})
      if (option->wasSpecified() && option->get() > 65535)
         return LocalizedString(nordadModule, "{0} must be a port number from 0 to 65535, not {1}", name,
            std::to_string(option->get()));
   // The implied addresses do not count as given (order mark 0).
   const std::string localhost = "localhost";
   // A port alone means listening on localhost: with --port 5432 the server is reachable from the
   // same machine only, until --listen-addresses names others.
   if (options.port.wasSpecified() && !options.listenAddresses.wasSpecified())
      options.listenAddresses.assign(out, &localhost, 0);
   // The same rule for the callback port. An address the user gave is left as it is.
   if (options.callbackPort.wasSpecified() && !options.callbackAddress.wasSpecified())
      options.callbackAddress.assign(out, &localhost, 0);
   // The addresses filled in above cannot trigger this: they need --port, and --port together with
   // --listen-connection was refused earlier.
   if (options.listenConnection.wasSpecified() && options.listenAddresses.wasSpecified())
      return LocalizedString(nordadModule,
         "--listen-connection and --listen-addresses cannot both be specified. Use --listen-connection for all "
         "connections.");
   Command command = commandNames.at(options.command.get());
   bool hasDatabase = options.database.wasSpecified();
   // Validate has nothing to work on without a database, whereas the other commands can do without
   // one.
   if (command == Command::Validate && !hasDatabase)
      return LocalizedString(nordadModule, "no database file specified for command '{0}'", options.command.get());
   // These three options describe how a database is opened or made, so without one they are
   // refused and not silently ignored.
   if (command != Command::Validate && !hasDatabase &&
      (options.init.wasSpecified() || options.readOnly.wasSpecified() || options.encryptionKey.wasSpecified()))
      return LocalizedString(nordadModule, "database parameter required for --init, --read-only and --encryption-key");
   return std::nullopt;
}

int serverMain(int argc, char** argv) {
   // Taken before anything else and handed down to runServer, so time measured from it includes
   // the whole start-up.
   norda::Timestamp start = norda::Timestamp::now();
   // Has to run on the main thread, close to the bottom of its stack.
   norda::Thread::markStackBase();
   // Set before startUp, whose records, banner and fault reporter read the version.
   norda::VersionInfo::set(buildVersionInfo());
   try {
      Options options;
      return startUp(options, argc, argv, start);
   } catch (const ExitCode& exit) {
      return exit.code;
   }
}

}
