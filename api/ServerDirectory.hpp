// Where the nordad executable of a started instance is found.
#pragma once

#include <filesystem>

namespace nordaapi {

// The executable's file name in a server directory.
extern const char* const serverExecutableName;

// The first of: the library's directory + "norda", the library's directory, $NORDA_PATH, that
// holds the executable as a regular file. Throws nordaapi::Error 58P01 naming the first
// candidate when none does.
std::filesystem::path detectServerDirectory();

// Throws nordaapi::Error 58000 when the processor lacks an extension the server is built for.
void checkProcessorRequirements();

}
