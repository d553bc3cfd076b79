// The dump writer's five arguments and the name of the full dump.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace norda::faultdumper {

// A malformed argument.
class ArgumentException : public std::exception {
   public:
   explicit ArgumentException(std::string message) : message(std::move(message)) {}
   const char* what() const noexcept override { return message.c_str(); }

   private:
   std::string message;
};

struct DumpArguments {
   uint32_t processId = 0;
   uint32_t threadId = 0;
   uint32_t exceptionCode = 0;
   // The address of the crashed process's CrashInformation, 0 for none.
   uint64_t exceptionPointers = 0;
   std::string outputFile;
};

// The exception code of a heap corruption: only the short dump is written for it.
inline constexpr uint32_t heapCorruptionCode = 0xC0000374;

// Reads the text as stream extraction reads an unsigned number of the width: leading white space,
// an optional sign (a minus negates modulo 2 to the width), decimal digits up to the end of the
// text; too large a number reads as the largest value of the width. Nothing when the text is not
// of that form.
std::optional<uint64_t> parseUnsignedDecimal(std::string_view text, unsigned bits);

// Reads arguments 1 to 5 of the command line (argv[0] is the program). A bad argument writes
// "Invalid parameter " and the argument to errors and throws ArgumentException "Invalid parameter!".
DumpArguments readArguments(const char* const* argv, std::ostream& errors);

// The full dump beside the short one: the stem of the short dump's file name and "-full.dmp", in
// its directory ("/d/crash.dmp" gives "/d/crash-full.dmp", "a.b.dmp" gives "a.b-full.dmp").
std::string fullDumpPath(std::string_view shortDumpPath);

}
