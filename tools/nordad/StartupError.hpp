// The fatal start-up error: a "startup-error" record, the message on standard error, exit code 1.
#pragma once

#include <exception>

namespace norda {
class LocalizedString;
class RuntimeException;
}

namespace server {

// Module path of the server program's own messages.
inline constexpr const char* nordadModule = "tools/nordad/nordad";

// What led to a start-up error.
class StartupErrorCause {
   public:
   enum class Kind { None = 0, Runtime = 1, Other = 2 };

   StartupErrorCause() = default;
   StartupErrorCause(const norda::RuntimeException& error) : kind(Kind::Runtime), runtime(&error) {}
   StartupErrorCause(const std::exception& error) : kind(Kind::Other), other(&error) {}

   Kind kind = Kind::None;
   const norda::RuntimeException* runtime = nullptr;
   const std::exception* other = nullptr;
};

// Logs "startup-error" (info) with "msg" and, for a cause, "error-msg" (and "error-code" for a
// RuntimeException), writes the message and ": <cause>" to standard error, flushes the log for
// at most 5000 ms and throws ExitCode{1}.
[[noreturn]] void reportStartupError(const norda::LocalizedString& message, const StartupErrorCause& cause = {});

}
