// The two kinds of generated code a suite's statements can run as, each by the server arguments that fix it:
// the virtual machine's code, and optimized machine code from the first row on; no adaptive change between.
#pragma once

#include <string>
#include <vector>

namespace server::test {

struct VMCode {
   static std::vector<std::string> arguments() { return {"--initial-compilation-mode=v", "--adaptive-compilation=false"}; }
};

struct MachineCode {
   static std::vector<std::string> arguments() { return {"--initial-compilation-mode=o", "--adaptive-compilation=false"}; }
};

}
