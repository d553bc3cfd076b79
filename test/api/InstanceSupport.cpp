// Helpers of the instance tests.
#include "InstanceSupport.hpp"

#include "api/Parameters.hpp"

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace nordaapi::test {

// Starts server instances for the tests, turns error records into text and watches processes
// through /proc. startInstance builds its parameters with instanceParameters and reports a failure
// through describe, which accepts null. processEndsWithin reads the process state with procText.
std::string describe(const norda_error_t* error) {
   return error ? static_cast<const Error*>(error)->ToString() : "no error";
}

// The caller owns the returned set and must destroy it.
norda_parameters_t* instanceParameters(std::initializer_list<std::pair<const char*, const char*>> additions) {
   norda_parameters_t* set = nullptr;
   Record failure(norda_create_instance_parameters(&set, true));
   EXPECT_EQ(failure, nullptr) << describe(failure.get());
   const char* temporary = std::getenv("TMPDIR");
   set->parameters.set("log_dir", temporary ? temporary : "/tmp");
   for (const auto& [name, value] : additions) set->parameters.set(name, value);
   return set;
}

InstanceHandle startInstance(std::initializer_list<std::pair<const char*, const char*>> additions) {
   norda_parameters_t* parameters = instanceParameters(additions);
   norda_instance_t* instance = nullptr;
   Record failure(norda_instance_create(NORDAD_DIRECTORY, 0, parameters, &instance));
   // Destroyed before the outcome is looked at, so both paths free it; a failure gives an empty
   // handle.
   norda_parameters_destroy(parameters);
   EXPECT_EQ(failure, nullptr) << describe(failure.get());
   return InstanceHandle(failure ? nullptr : instance);
}

std::string procText(pid_t pid, const char* file) {
   std::ifstream in("/proc/" + std::to_string(pid) + "/" + file, std::ios::binary);
   std::stringstream bytes;
   bytes << in.rdbuf();
   std::string text = bytes.str();
   for (char& c : text)
      if (c == '\0') c = ' ';
   return text;
}

bool processEndsWithin(pid_t pid, std::chrono::seconds deadline) {
   auto end = std::chrono::steady_clock::now() + deadline;
   while (std::chrono::steady_clock::now() < end) {
      // Signal 0 only tests whether the process exists.
      if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
      std::string stat = procText(pid, "stat");
      // The name in parentheses may itself contain ')', so the last one counts: in "12 (a) b) Z"
      // the state is two characters after it. A zombie still has its id but has ended.
      size_t close = stat.rfind(')');
      if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
   }
   return false;
}

}
