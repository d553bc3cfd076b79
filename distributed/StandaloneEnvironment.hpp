// The offline environment of the server program's commands: the process's global infrastructure with one worker thread.
#pragma once

#include <memory>

namespace norda {

class ServerInfrastructure;

// Lives while a command works on database files without serving clients. Throws what
// building the global infrastructure throws, also when one exists already.
class StandaloneEnvironment {
   public:
   StandaloneEnvironment();
   // Takes the global infrastructure down first.
   ~StandaloneEnvironment();
   StandaloneEnvironment(const StandaloneEnvironment&) = delete;
   StandaloneEnvironment& operator=(const StandaloneEnvironment&) = delete;

   ServerInfrastructure& getInfrastructure() { return *infrastructure; }

   private:
   std::unique_ptr<ServerInfrastructure> infrastructure;
};

}
