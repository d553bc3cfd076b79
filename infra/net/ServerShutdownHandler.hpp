// SIGINT and SIGTERM: the end of the start-up, then the graceful shutdown of the server.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace boost::system {
class error_code;
}

namespace norda {
class Multiplexer;
class Timestamp;
template <class T>
class Setting;

// Set on every shutdown path and never cleared; retry loops stop once it is set.
extern std::atomic<bool> shutdownRequested;

// Read once per shutdown when the signal arrives; shutdown_draining_idle_timeout is only listed.
extern Setting<std::chrono::milliseconds> shutdownDrainingIdleTimeout;   // shutdown_draining_idle_timeout
extern Setting<std::chrono::milliseconds> shutdownConnectionGracePeriod; // shutdown_connection_grace_period
extern Setting<std::chrono::milliseconds> shutdownDrainingPeriodLimit;   // shutdown_draining_period_limit
}

namespace server {

class ConnectionRegistry;

// Thrown by code that has to end the program; main returns the value as the exit code.
struct ExitCode {
   int code;
};

// The signal that reached onProcessSignal, -1 while none did.
extern std::atomic<int> recordedSignal;

// Called by main before the command line is read: installs onProcessSignal for SIGINT and SIGTERM.
// (Installing the handler is all it takes here to undo an inherited ignoring of SIGINT.)
void enableCtrlCHandling();
// Records the signal and sets norda::shutdownRequested; nothing else, so it is safe in a signal handler.
void onProcessSignal(int signalNumber);
// Does nothing: the disposition of both signals once the handler is gone.
void ignoreSignal(int signalNumber);

// Ends the program when SIGINT or SIGTERM reaches onProcessSignal while it starts up: a step that
// blocks there (a console prompt, a slow file, a name lookup) would otherwise only record the
// signal and go on waiting. A thread of its own writes "Received SIGINT or SIGTERM, shutting
// down...", logs fatal "server-shutdown-signal", flushes the log for at most 5000 ms and ends the
// process with exit code 1. The watch ends when the ServerShutdownHandler takes the signals over,
// or with finish(), which must come before the logger stops. One watch at a time, on the main thread.
class StartupSignalWatch {
   public:
   StartupSignalWatch();
   StartupSignalWatch(const StartupSignalWatch&) = delete;
   StartupSignalWatch& operator=(const StartupSignalWatch&) = delete;
   ~StartupSignalWatch();

   // Ends the watch; when a signal is ending the process already, waits for that end.
   void finish();

   private:
   struct Watcher;
   std::unique_ptr<Watcher> watcher;
};

// Takes SIGINT and SIGTERM over into a signal set on the Multiplexer's I/O loop. On a signal it
// prints "Received SIGINT or SIGTERM, shutting down...", logs "server-shutdown-signal", flushes
// the log and the telemetry and ends every idle connection. Running statements may finish until
// shutdown_draining_period_limit, their connections ending after the answer; at the limit the
// rest are cancelled. It polls every 100 ms until no connection is left or
// shutdown_connection_grace_period has passed after the limit; then it stops the Multiplexer. Only the first
// signal is acted on. Built and destroyed on the main thread, destroyed only after the loop has
// stopped; the Multiplexer and the registry outlive it.
class ServerShutdownHandler {
   public:
   // startTime is when main began; the moment of the signal is written into shutdownTime. Both
   // belong to the caller. flushTelemetry is empty when telemetry is off; otherwise it makes the
   // telemetry client send without pause and hand over its final events. Ends a running
   // StartupSignalWatch. Throws ExitCode{1} when a signal was recorded during start-up, and the
   // signal set's std::system_error ("add").
   ServerShutdownHandler(norda::Multiplexer& multiplexer, ConnectionRegistry& registry, const norda::Timestamp& startTime,
      norda::Timestamp& shutdownTime, std::function<void()> flushTelemetry);
   ServerShutdownHandler(const ServerShutdownHandler&) = delete;
   ServerShutdownHandler& operator=(const ServerShutdownHandler&) = delete;
   // Clears the signal set and ignores both signals from then on.
   ~ServerShutdownHandler();

   private:
   struct SignalSet;

   // The delivered signal (network thread).
   void handleSignal(int signalNumber);
   void initiateShutdown();

   norda::Multiplexer& multiplexer;
   ConnectionRegistry& registry;
   const norda::Timestamp& startTime;
   norda::Timestamp& shutdownTime;
   std::function<void()> flushTelemetry;
   std::unique_ptr<SignalSet> signalSet;
};

}
