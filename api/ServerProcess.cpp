// Spawning nordad with posix_spawn, the call-back handshake and the stop protocol.
#include "api/ServerProcess.hpp"

#include "api/Error.hpp"
#include "api/PrivateConfigFile.hpp"
#include "api/Secrets.hpp"
#include "api/ServerArguments.hpp"
#include "api/ServerDirectory.hpp"
#include "infra/net/ConnectionDescriptor.hpp"
#include "infra/util/Sqlstate.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <cstring>
#include <thread>

// A server process is started, awaited and stopped here. Starting opens a callback listener,
// builds arguments and environment, spawns the child in its own process group and polls until it
// reports its endpoint or exits. Stopping closes the callback connection, which tells the server
// to end, and kills the group when the time is up. The process id and the exit status are the
// shared state: once a status is recorded the child has been reaped, and no later step waits for
// it or signals it.
extern char** environ;

namespace nordaapi {

namespace {

using Clock = std::chrono::steady_clock;
// With attempts of 100 ms, the wait gives up about 30 seconds after the spawn, since the last
// attempt begins at or after 29.9 s.
constexpr auto callbackLimit = std::chrono::nanoseconds(29900000000);
constexpr auto callbackAttempt = std::chrono::milliseconds(100);

// Variables through which the child receives its secrets; never on its command line.
constexpr const char* tokenVariable = "NORDA_CALLBACK_TOKEN";
constexpr const char* passwordVariable = "NORDA_INITIAL_USER_PASSWORD";

// Copies this process's environment without the two secret variables, then adds the new values. An
// inherited token or password thus can't reach the child, and with an empty password that variable
// is absent altogether. The "=" in the comparison keeps variables that merely begin with the same
// name.
std::vector<std::string> childEnvironment(const std::string& token, const std::string& password) {
   std::vector<std::string> result;
   for (char** entry = environ; entry && *entry; ++entry) {
      std::string_view text(*entry);
      if (text.starts_with(std::string(tokenVariable) + "=") || text.starts_with(std::string(passwordVariable) + "="))
         continue;
      result.emplace_back(text);
   }
   result.push_back(std::string(tokenVariable) + "=" + token);
   if (!password.empty()) result.push_back(std::string(passwordVariable) + "=" + password);
   return result;
}

// Turns a malformed descriptor into an API error; other exceptions pass through unchanged.
std::unique_ptr<IPC_ConnectionDescriptor> parseDescriptor(const std::string& text) {
   try {
      return IPC_ConnectionDescriptor::parse(text);
   } catch (const std::invalid_argument& error) {
      throw Error("22023", error.what(), 0xa27dd27e);
   }
}

// Follows the shell's convention: exit(3) gives 3, death by SIGKILL (9) gives 128 + 9 = 137.
int32_t decodeStatus(int status) {
   if (WIFEXITED(status)) return WEXITSTATUS(status);
   if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
   return 1;
}

// For messages only: nothing is quoted, so an argument with a space looks like two.
std::string joinCommandLine(const std::string& program, const std::vector<std::string>& arguments) {
   std::string line = program;
   for (const std::string& argument : arguments) line += " " + argument;
   return line;
}

}

std::error_code sqlstateOf(const std::error_code& code, const char* fallback) {
   if (!code) return {0, norda::internal::sqlstate_category()};
   // The fallback text is converted to its numeric code first, because toSqlstate works with
   // enumeration values.
   auto state = norda::internal::toSqlstate(code, static_cast<norda::Sqlstate>(sqlstateCode(fallback).value()));
   return {static_cast<int>(state), norda::internal::sqlstate_category()};
}

ServerProcess::ServerProcess(const std::filesystem::path& serverDirectory) {
   checkProcessorRequirements();
   executablePath = serverDirectory / serverExecutableName;
}

ServerProcess::~ServerProcess() {
   // A recorded status means the child was reaped and its id may already belong to another
   // process, so the signal is sent only without one. The wait afterwards leaves no zombie behind,
   // and is repeated when a signal interrupts it.
   if (pid > 0 && !exitStatus) {
      ::kill(-pid, SIGKILL);
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
   }
   outputCapture.reset();
   callbackProxy.reset();
}

void ServerProcess::release(std::unique_ptr<ServerProcess> process) noexcept {
   if (!process) return;
   try {
      process->shutdown(5000);
   } catch (...) {
      // Closing must succeed; the destructor kills what did not stop.
   }
}

void ServerProcess::start(const Parameters& parameters) {
   std::error_code error;
   // exists() returns false both for a missing file and for a failed query, and the error code
   // tells them apart.
   if (!std::filesystem::exists(executablePath, error)) {
      if (error && error != std::errc::no_such_file_or_directory)
         throw std::filesystem::filesystem_error("exists", executablePath, error);
      throw Error("58P01", "The Norda executable \"" + executablePath.string() + "\" does not exist.", 0x0aae87b1);
   }
   std::unique_ptr<IPC_ConnectionDescriptor> fallback;
   // Needed when at least one of the two descriptors is not given, so fallback is non-null
   // wherever it is cloned below. With both given, "use_tcp_port" isn't read at all.
   if (!parameters.contains("callback_connection") || !parameters.contains("listen_connection")) {
      TcpPortChoice choice = readTcpPortChoice(parameters);
      if (choice.tcp)
         fallback = std::make_unique<IPC_SocketConnectionDescriptor>("localhost", choice.port);
      else
         fallback = std::make_unique<IPC_NamedPipeConnectionDescriptor>(".", "auto");
   }
   auto callback = parameters.contains("callback_connection") ? parseDescriptor(parameters.get("callback_connection"))
                                                              : fallback->clone();
   auto listen = parameters.contains("listen_connection") ? parseDescriptor(parameters.get("listen_connection"))
                                                          : fallback->clone();
   // A TCP endpoint is reachable by every local user: its initial user gets a password that only
   // this process knows. A named pipe is private to the user already.
   Parameters effective = parameters;
   password.clear();
   // Tests the parsed descriptor, so an explicit TCP "listen_connection" gets a password as well
   // as "use_tcp_port". "no_password" is dropped from the copy, as it would contradict the
   // generated password of 48 hexadecimal digits.
   if (dynamic_cast<const IPC_SocketConnectionDescriptor*>(listen.get())) {
      effective.erase("no_password");
      password = randomHex(24);
   }
   std::string token = randomHex(16);
   // The old listener is released before the new one is made; a plain assignment would create the
   // new one first, and the two could collide on the same endpoint.
   callbackProxy.reset();
   callbackProxy = IPC_CreateServerProxy(*callback, token);
   // The listener must exist before the child is spawned, and the child needs its actual address:
   // a requested port 0, for instance, is replaced by the one the system picked.
   callback = callbackProxy->GetListenDescriptor();
   // Secrets go through a file only this user can read; the server has read it once it calls
   // back, and the file goes when this function returns, successful or not.
   std::optional<PrivateConfigFile> secrets;
   if (auto entries = secretServerParameters(effective); !entries.empty()) {
      try {
         secrets.emplace(entries);
      } catch (const std::system_error& failure) {
         Error fileError(sqlstateOf(failure.code(), "58030"),
            "Could not write the private configuration file of the Norda server.", 0x5c0f1e27);
         fileError.SetCause(Error::FromSystemError(failure, 0x5c0f1e28));
         throw fileError;
      }
   }
   // The effective copy is used here, so the removal of "no_password" takes effect.
   std::vector<std::string> arguments = buildServerArguments(effective, *listen, *callback,
      secrets ? secrets->path().string() : std::string());
   commandLine = joinCommandLine(executablePath.string(), arguments);
   bool capture = !parameters.contains(clientSideParameterName(ClientSideParameter::CaptureOutputStreams));
   try {
      spawn(arguments, capture, childEnvironment(token, password));
   } catch (const std::system_error& failure) {
      Error spawnError(sqlstateOf(failure.code(), "58000"),
         "Could not spawn the Norda server process " + executablePath.string() + ".", 0xeee3fd70);
      spawnError.withHint("Make sure the Norda executable exists and has execution permissions.");
      spawnError.SetCause(Error::FromSystemError(failure, 0x07e9110c));
      throw spawnError;
   }
   auto begin = Clock::now();
   for (;;) {
      // Taken before the attempt, so the attempt that sees the limit passed is still made in full,
      // with the instruction to stop listening afterwards.
      auto elapsed = Clock::now() - begin;
      bool found = false;
      try {
         found = callbackProxy->WaitForDescriptor(static_cast<int32_t>(callbackAttempt.count()), elapsed < callbackLimit);
      } catch (const std::exception&) {
         // An attempt without result.
      }
      if (found) break;
      // Checked before the time limit, so a server that has died is reported with its exit code
      // and output and not as a missing call-back.
      if (!running())
         throw Error("HY000", "The Norda server process exited during startup with exit code: " +
               std::to_string(exitStatus.value_or(1)) + "\nCommand-line: \"" + commandLine + "\"\n" + capturedText(),
            0x13cead20);
      if (elapsed >= callbackLimit)
         throw Error("08001", "The Norda server did not call back on the callback connection: process id: " +
               std::to_string(pid) + "\nCommand-line: \"" + commandLine + "\"\n" + capturedText(),
            0xf6603a71);
   }
   endpointText = callbackProxy->GetReceivedDescriptor()->toString();
}

void ServerProcess::spawn(const std::vector<std::string>& arguments, bool capture,
   const std::vector<std::string>& environment) {
   if (capture) outputCapture = std::make_unique<OutputCapture>();
   // posix_spawn wants arrays of mutable char pointers ending in null. The pointers refer into
   // these local strings, which must not be resized or destroyed before the call.
   std::string program = executablePath.string();
   std::vector<char*> argv{program.data()};
   std::vector<std::string> argumentCopies = arguments;
   for (std::string& argument : argumentCopies) argv.push_back(argument.data());
   argv.push_back(nullptr);
   std::vector<std::string> environmentCopies = environment;
   std::vector<char*> envp;
   for (std::string& entry : environmentCopies) envp.push_back(entry.data());
   envp.push_back(nullptr);

   posix_spawn_file_actions_t actions;
   posix_spawnattr_t attributes;
   // The posix_spawn family returns its error number and doesn't promise to set errno, so the
   // return value is what gets thrown.
   if (int failure = posix_spawn_file_actions_init(&actions))
      throw std::system_error(failure, std::generic_category(), "posix_spawn_file_actions_init()");
   if (int failure = posix_spawnattr_init(&attributes)) {
      posix_spawn_file_actions_destroy(&actions);
      throw std::system_error(failure, std::generic_category(), "posix_spawnattr_init()");
   }
   // From here on the first failure is kept and the remaining steps are skipped, so that both
   // objects are destroyed below on every path.
   int failure = 0;
   if (capture) {
      // The server's input is not the application's.
      failure = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
      if (!failure) failure = posix_spawn_file_actions_adddup2(&actions, outputCapture->stdoutWriteEnd(), STDOUT_FILENO);
      if (!failure) failure = posix_spawn_file_actions_adddup2(&actions, outputCapture->stderrWriteEnd(), STDERR_FILENO);
   }
   // The child inherits nothing but its three standard streams.
   if (!failure) failure = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
   sigset_t noSignals, defaults;
   sigemptyset(&noSignals);
   sigemptyset(&defaults);
   // Signals that are ignored stay ignored across exec, and the signal mask is inherited from the
   // calling thread. Resetting both keeps the application's signal setup from changing how the
   // server reacts.
   for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGQUIT}) sigaddset(&defaults, signal);
   if (!failure) failure = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
   // Group 0 means a new group whose id is the child's own process id; that's why kill(-pid)
   // reaches the child and its helpers.
   if (!failure) failure = posix_spawnattr_setpgroup(&attributes, 0);
   if (!failure) failure = posix_spawnattr_setsigmask(&attributes, &noSignals);
   if (!failure) failure = posix_spawnattr_setsigdefault(&attributes, &defaults);
   pid_t child = 0;
   // Takes the path as it is, without a search through PATH.
   if (!failure) failure = posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), envp.data());
   posix_spawn_file_actions_destroy(&actions);
   posix_spawnattr_destroy(&attributes);
   // Done on failure too: a pipe reader sees the end of the stream only when every write end is
   // closed, including those held by this process.
   if (outputCapture) outputCapture->closeWriteEnds();
   if (failure) throw std::system_error(failure, std::generic_category(), "posix_spawn()");
   // Reached only after a successful spawn, so a failed one leaves the earlier process state
   // untouched.
   pid = child;
   exitStatus.reset();
}

// Not a pure query: when the child has ended, this reaps it and stores the status. The kernel
// hands out that status once, so later calls answer from the stored value.
bool ServerProcess::running() {
   if (pid <= 0 || exitStatus) return false;
   int status = 0;
   pid_t result;
   do result = ::waitpid(pid, &status, WNOHANG);
   while (result < 0 && errno == EINTR);
   if (result == 0) return true;
   if (result < 0) {
      // Reaped elsewhere (the application ignores SIGCHLD): gone, with no code to report.
      if (errno == ECHILD) {
         exitStatus = 0;
         return false;
      }
      throw Error(sqlstateOf(std::error_code(errno, std::generic_category()), "58000"), std::strerror(errno), 0x0034a99f);
   }
   exitStatus = decodeStatus(status);
   return false;
}

void ServerProcess::waitForExit() {
   if (pid <= 0 || exitStatus) return;
   int status = 0;
   pid_t result;
   do result = ::waitpid(pid, &status, 0);
   while (result < 0 && errno == EINTR);
   // When the wait fails there is no status to decode, so 0 is recorded, which also marks the
   // process as gone.
   exitStatus = result < 0 ? 0 : decodeStatus(status);
}

// Returns false when the child had already ended by itself, so that shutdown doesn't report it as
// killed. After the signal it waits, so a status is stored on return.
bool ServerProcess::terminateNow() {
   if (!running()) return false;
   ::kill(-pid, SIGKILL);
   waitForExit();
   return true;
}

bool ServerProcess::stop(int64_t timeoutMilliseconds) {
   if (timeoutMilliseconds == 0) return terminateNow();
   // Closing the connection is the request to stop, so it comes before either kind of waiting.
   if (callbackProxy) {
      callbackProxy->Close();
      callbackProxy.reset();
   }
   if (timeoutMilliseconds < 0) {
      waitForExit();
      return false;
   }
   auto begin = Clock::now();
   for (;;) {
      auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count();
      // terminateNow looks at the process once more, so a server that ended just at the limit
      // isn't counted as forced.
      if (elapsed >= timeoutMilliseconds) return terminateNow();
      if (!running()) return false;
      // Sleeps 10 ms at most and never past the limit: with 25 ms allowed and 18 elapsed, it
      // sleeps 7.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<int64_t>(timeoutMilliseconds - elapsed, 10)));
   }
}

void ServerProcess::shutdown(int64_t timeoutMilliseconds) {
   bool forced = stop(timeoutMilliseconds);
   if (timeoutMilliseconds == 0) return;
   // Tested before the exit code, since a killed server also leaves a nonzero status (137) that
   // would hide the timeout.
   if (forced)
      throw Error("HYT00", "The Norda process took longer than " + std::to_string(timeoutMilliseconds) +
            " milliseconds to shut down, and was terminated forcefully.\n" + capturedText(),
         0x000150ff);
   if (exitStatus && *exitStatus != 0) {
      Error error("HY000", "The Norda server terminated with exit code " + std::to_string(*exitStatus) + ".\n" + capturedText(),
         0x00255a28);
      error.SetCause(Error(std::error_code(*exitStatus, processExitCodeCategory()), std::string(), 0x00748efa));
      throw error;
   }
}

// Empty while the server runs and also when none was ever started.
std::optional<int32_t> ServerProcess::exitCode() {
   if (running()) return std::nullopt;
   waitForExit();
   return exitStatus;
}

std::string ServerProcess::capturedText() {
   return outputCapture ? outputCapture->text() : "Child process' output was not captured.";
}

}
