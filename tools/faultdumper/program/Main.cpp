// faultdumper: writes the core dumps of a crashed process; started by the crashing server.
#include "tools/faultdumper/FaultDumper.hpp"

int main(int argc, char** argv) { return norda::faultdumper::runFaultDumper(argc, argv); }
