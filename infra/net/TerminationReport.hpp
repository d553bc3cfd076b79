// The report of an abnormal end of the server: its cause on standard error and in the log, and a last word to the clients.
#pragma once

#include <string>

namespace server {

class ConnectionRegistry;

// Records the registry whose connections a report tells; null (uninstall) means no client is
// told. Called by the run-server routine while no client work runs.
void installTerminateHandler(ConnectionRegistry& registry);
void uninstallTerminateHandler();

// The cause of a termination: the active exception matched in the order out of memory, system
// error, standard exception, runtime exception, unknown; or no active exception.
struct TerminationCause {
   const char* reason;
   // At most 1023 bytes of the exception's text.
   std::string detail;
};
TerminationCause describeTermination() noexcept;

// Reports once per process, on the terminating thread (it needs the active exception): writes
// "The server is terminating abnormally (cause: ...)" and the detail to standard error, logs
// "server-termination" and tells every idle connection of the recorded registry. A thread that
// comes while a report is under way blocks for good. Returns after reporting; the caller ends
// the process. The process has one terminate handler, the crash handler's; it chains this
// report first.
void reportAbnormalTermination() noexcept;

}
