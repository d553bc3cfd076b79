// Password prompt through termios, user name through the password database, argument quoting.
#include "infra/osdep/Shell.hpp"

#include "infra/util/LocalizedString.hpp"

#include <pwd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <vector>

namespace norda::osdep {

namespace {

constexpr const char* modulePath = "norda/infra/osdep/Shell";

// Switches the terminal's echo off while it lives. A descriptor that is no terminal is left
// alone, and a failure to restore is dropped: the prompt reports no errors.
class EchoOff {
   public:
   explicit EchoOff(int descriptor) : descriptor(descriptor) {
      if (::tcgetattr(descriptor, &saved) != 0) return;
      termios quiet = saved;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      changed = ::tcsetattr(descriptor, TCSANOW, &quiet) == 0;
   }
   ~EchoOff() {
      if (changed) ::tcsetattr(descriptor, TCSANOW, &saved);
   }
   EchoOff(const EchoOff&) = delete;
   EchoOff& operator=(const EchoOff&) = delete;

   private:
   int descriptor;
   termios saved{};
   bool changed = false;
};

// One entry: the prompt, the line, and the line end the silent terminal did not show.
std::string readEntry(std::istream& in, std::ostream& out, const LocalizedString& prompt) {
   out << prompt.original() << std::flush;
   std::string line;
   std::getline(in, line);
   out << '\n' << std::flush;
   return line;
}

}

std::string promptNewPassword(std::istream& in, std::ostream& out, int inputDescriptor) {
   EchoOff echoOff(inputDescriptor);
   for (;;) {
      std::string password = readEntry(in, out, LocalizedString(modulePath, "Enter new password: "));
      std::string confirmation = readEntry(in, out, LocalizedString(modulePath, "Enter it again: "));
      if (password == confirmation) return password;
      out << LocalizedString(modulePath, "Passwords didn't match.").original() << '\n' << std::flush;
   }
}

std::string promptNewPassword() { return promptNewPassword(std::cin, std::cout, STDIN_FILENO); }

std::optional<std::string> getCurrentUserName() {
   long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
   std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
   passwd entry;
   passwd* found = nullptr;
   // A record with long member lists may need more room than suggested.
   while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
      buffer.resize(buffer.size() * 2);
   if (!found || !found->pw_name) return std::nullopt;
   return std::string(found->pw_name);
}

std::string quoteArgument(const std::string& argument) {
   std::string quoted = "\"";
   for (size_t position = 0;;) {
      size_t backslashes = 0;
      while (position < argument.size() && argument[position] == '\\') {
         ++backslashes;
         ++position;
      }
      if (position == argument.size()) {
         quoted.append(2 * backslashes, '\\');
         break;
      }
      if (argument[position] == '"')
         quoted.append(2 * backslashes + 1, '\\');
      else
         quoted.append(backslashes, '\\');
      quoted += argument[position++];
   }
   quoted += '"';
   return quoted;
}

}
