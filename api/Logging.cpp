// The process-wide log state and the ready-made function that writes to standard error.
#include "api/Logging.hpp"

#include <mutex>
#include <string>

#include <unistd.h>

namespace {

struct LogState {
   std::mutex mutex;
   norda_log_function_t function = nullptr;
   void* context = nullptr;
   norda_log_level_t minimum = NORDA_LOG_INFO;
};

LogState& logState() {
   static LogState state;
   return state;
}

}

namespace nordaapi {

void logEvent(norda_log_level_t level, const char* topic, const std::string& value) noexcept {
   norda_log_event(level, topic, value.c_str());
}

}

extern "C" {

norda_log_function_t norda_log_set_log_function(norda_log_function_t function, void* context) {
   LogState& state = logState();
   std::lock_guard lock(state.mutex);
   norda_log_function_t previous = state.function;
   state.function = function;
   state.context = context;
   return previous;
}

norda_log_level_t norda_log_set_log_level(norda_log_level_t level) {
   LogState& state = logState();
   std::lock_guard lock(state.mutex);
   norda_log_level_t previous = state.minimum;
   state.minimum = level;
   return previous;
}

void norda_log_event(norda_log_level_t level, const char* topic, const char* value) {
   LogState& state = logState();
   norda_log_function_t function;
   void* context;
   norda_log_level_t minimum;
   {
      std::lock_guard lock(state.mutex);
      function = state.function;
      context = state.context;
      minimum = state.minimum;
   }
   if (function && level >= minimum) function(level, topic ? topic : "", value ? value : "", context);
}

void norda_default_log_function(norda_log_level_t level, const char* topic, const char* value, void*) {
   static const char* const words[] = {"[Trace]", "[Info]", "[Warning]", "[Error]", "[Fatal]"};
   static std::mutex writing;
   try {
      std::string line = level >= 0 && level <= 4 ? words[level] : "";
      line += ' ';
      line += topic ? topic : "";
      line += '\t';
      line += value ? value : "";
      line += '\n';
      std::lock_guard lock(writing);
      for (size_t written = 0; written < line.size();) {
         ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
         if (n <= 0) break;
         written += static_cast<size_t>(n);
      }
   } catch (...) {
      // A log line that cannot be built is dropped: logging must never fail the caller.
   }
}

}
