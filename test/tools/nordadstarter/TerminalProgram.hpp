// A program run as a child of a test in a session of its own whose controlling terminal is a
// pseudo-terminal that the test holds: the program's process group is the terminal's foreground group,
// so a key the test types reaches it as a user's key would. Standard input is the terminal, standard
// output and error go into files.
#pragma once

#include "test/tools/RunningProgram.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace norda::test {

class TerminalProgram : public ChildProcess {
   public:
   TerminalProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
      const boost::filesystem::path& directory)
      : outPath((directory / "stdout.txt").string()), errPath((directory / "stderr.txt").string()) {
      master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      char name[128];
      if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) return;
      std::vector<char*> arguments = nullTerminated(argv);
      std::vector<char*> variables = nullTerminated(environment);
      processId = ::fork();
      if (processId == 0) {
         // Only async-signal-safe calls between fork and exec. The session leader's first terminal
         // becomes its controlling terminal, with the leader's group in the foreground.
         if (::setsid() < 0) ::_exit(126);
         int terminal = ::open(name, O_RDWR);
         if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0) ::_exit(126);
         int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
         int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
         if (out < 0 || err < 0 || ::dup2(terminal, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
         for (int descriptor : {terminal, out, err})
            if (descriptor > 2) ::close(descriptor);
         ::execve(arguments[0], arguments.data(), variables.data());
         ::_exit(127);
      }
   }
   ~TerminalProgram() {
      if (master >= 0) ::close(master);
   }

   // Types the terminal's interrupt key (Ctrl-C unless the terminal says otherwise); false when it
   // could not be written.
   bool typeInterrupt() {
      termios settings{};
      if (master < 0 || ::tcgetattr(master, &settings) != 0) return false;
      char key = static_cast<char>(settings.c_cc[VINTR]);
      return ::write(master, &key, 1) == 1;
   }

   std::string errors() const { return readWholeFile(errPath); }

   private:
   std::string outPath;
   std::string errPath;
   int master = -1;
};

}
