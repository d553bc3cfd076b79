// The entry point of the server program nordad.
#include "tools/nordad/ServerMain.hpp"

int main(int argc, char** argv) { return server::serverMain(argc, argv); }
