// A nordad process started by the library: spawned, waited for until it calls back, stopped.
#pragma once

#include "api/ServerProxy.hpp"
#include "api/OutputCapture.hpp"
#include "api/Parameters.hpp"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace nordaapi {

// The SQLSTATE for a system error code: the code's own in the sqlstate category, a mapped one for
// errno conditions, else the fallback.
std::error_code sqlstateOf(const std::error_code& code, const char* fallback);

// The child runs in a process group of its own (so that stopping it reaches its helpers too) and
// is not tied to the thread that started it: it ends when the callback connection closes, also
// when this process ends without closing it.
class ServerProcess {
   public:
   // Checks the processor; starts nothing.
   explicit ServerProcess(const std::filesystem::path& serverDirectory);
   // Kills a server that still runs.
   ~ServerProcess();
   ServerProcess(const ServerProcess&) = delete;
   ServerProcess& operator=(const ServerProcess&) = delete;

   // Returns once the server has called back with its endpoint.
   void start(const Parameters& parameters);
   // 0: terminate at once and report nothing; negative: wait without limit.
   void shutdown(int64_t timeoutMilliseconds);
   std::optional<int32_t> exitCode();
   const std::string& endpoint() const { return endpointText; }
   // The generated password of the initial user of a TCP instance; empty for a named pipe.
   const std::string& initialPassword() const { return password; }
   pid_t processId() const { return pid; }

   // shutdown(5000) with every failure swallowed, then destruction.
   static void release(std::unique_ptr<ServerProcess> process) noexcept;

   private:
   void spawn(const std::vector<std::string>& arguments, bool capture, const std::vector<std::string>& environment);
   bool running();
   // True when it had to kill.
   bool stop(int64_t timeoutMilliseconds);
   bool terminateNow();
   void waitForExit();
   std::string capturedText();

   std::filesystem::path executablePath;
   std::unique_ptr<IPC_ServerProxy> callbackProxy;
   pid_t pid = 0;
   std::optional<int32_t> exitStatus;
   std::unique_ptr<OutputCapture> outputCapture;
   std::string endpointText;
   std::string password;
   std::string commandLine;
};

}
