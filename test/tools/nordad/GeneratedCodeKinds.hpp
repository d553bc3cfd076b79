// The kinds of generated code a suite's statements can run as, each by the server arguments that fix it:
// the virtual machine's code, and optimized machine code from the first row on; no adaptive change between.
// Either can run the spooling operators under a budget so small that their groups, join partitions and sort
// runs go to disk.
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

template <class Code>
struct SpillingCode {
   static std::vector<std::string> arguments() {
      std::vector<std::string> all = Code::arguments();
      all.insert(all.end(), {"--default-use-spooling-operators=true", "--spooling-operator-default-memory=32768",
                             "--spooling-buffer-manager-size=3145728"});
      return all;
   }
};

using SpooledVMCode = SpillingCode<VMCode>;
using SpooledMachineCode = SpillingCode<MachineCode>;

}
