// Stands in for the server behind the starter: reports how it was started and then does what
// STANDIN_ACTION says: "exit:N" exits with N, "signal:N" ends through signal N, "wait" waits for
// SIGTERM or SIGINT and exits with 100 + its number, "interrupts" records every SIGINT until SIGTERM
// comes and then exits with 100 + SIGTERM, "sleep" sleeps until killed, "orphan" leaves a sleeping
// child behind and exits with 0.
//
// The report (STANDIN_REPORT names the stem): <stem>.argv holds the arguments, each followed by a
// zero byte; <stem>.info the lines "pid N", "ppid N" and "force VALUE" (or "force -" without
// FORCE_INSTRUCTIONSET), written last under a temporary name; <stem>.orphan the left child's id;
// <stem>.interrupts one line per SIGINT received: "kernel" when the kernel sent it (a terminal's
// interrupt key), "process N" when process N did.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

void writeReport(const std::string& stem, int argc, char** argv) {
   {
      std::ofstream arguments(stem + ".argv", std::ios::binary);
      for (int i = 0; i < argc; ++i) arguments << argv[i] << '\0';
   }
   const char* force = std::getenv("FORCE_INSTRUCTIONSET");
   {
      std::ofstream info(stem + ".info.part");
      info << "pid " << ::getpid() << "\nppid " << ::getppid() << "\nforce " << (force ? force : "-") << "\n";
   }
   std::rename((stem + ".info.part").c_str(), (stem + ".info").c_str());
}

// SIGTERM and SIGINT, blocked so that they wait to be taken.
sigset_t blockedEndSignals() {
   sigset_t set;
   sigemptyset(&set);
   sigaddset(&set, SIGTERM);
   sigaddset(&set, SIGINT);
   sigprocmask(SIG_BLOCK, &set, nullptr);
   return set;
}

void writeSmallFile(const std::string& path, const std::string& text) {
   std::ofstream((path + ".part").c_str()) << text;
   std::rename((path + ".part").c_str(), path.c_str());
}

}

int main(int argc, char** argv) {
   const char* stem = std::getenv("STANDIN_REPORT");
   const char* action = std::getenv("STANDIN_ACTION");
   if (!stem || !action) return 90;
   std::string what = action;
   if (what == "orphan") {
      pid_t child = ::fork();
      if (child == 0) {
         for (;;) ::pause();
      }
      writeSmallFile(std::string(stem) + ".orphan", std::to_string(child));
   }
   if (what == "interrupts") {
      sigset_t set = blockedEndSignals();
      writeReport(stem, argc, argv);
      std::string received;
      for (;;) {
         siginfo_t info{};
         if (sigwaitinfo(&set, &info) < 0) continue;
         if (info.si_signo == SIGTERM) return 100 + SIGTERM;
         received += info.si_code == SI_KERNEL ? "kernel\n" : "process " + std::to_string(info.si_pid) + "\n";
         writeSmallFile(std::string(stem) + ".interrupts", received);
      }
   }
   if (what == "wait") {
      sigset_t set = blockedEndSignals();
      writeReport(stem, argc, argv);
      int received = 0;
      sigwait(&set, &received);
      return 100 + received;
   }
   writeReport(stem, argc, argv);
   if (what.rfind("exit:", 0) == 0) return std::atoi(what.c_str() + 5);
   if (what.rfind("signal:", 0) == 0) {
      // No core file of a deliberate crash.
      rlimit none{0, 0};
      ::setrlimit(RLIMIT_CORE, &none);
      int number = std::atoi(what.c_str() + 7);
      ::signal(number, SIG_DFL);
      ::raise(number);
      return 91;
   }
   if (what == "sleep")
      for (;;) ::pause();
   return 0;
}
