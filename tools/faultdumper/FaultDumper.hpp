// The run of the crash-dump writer program.
#pragma once

namespace norda::faultdumper {

// Writes the short dump of the crashed process to the output file and, unless the crash is a heap
// corruption, the full dump beside it; reports each step on standard error. Returns 0 when every
// dump attempted was written, 1 for a wrong number of arguments, -1 otherwise.
int runFaultDumper(int argc, char** argv);

}
