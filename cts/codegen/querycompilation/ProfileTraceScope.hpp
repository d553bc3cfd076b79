// A scope guard around the code of an operator: with profiling on, the generated code inside the scope is
// bracketed by the entry into and the exit from a named trace region, so that run time is attributed to it.
#pragma once

#include <string>

namespace norda::codegen {

class CodeGen;

class ProfileTraceScope {
   public:
   // Emits the entry into the region of the name; nothing when no profile is collected.
   ProfileTraceScope(CodeGen& codegen, const std::string& name);
   ProfileTraceScope(const ProfileTraceScope&) = delete;
   ProfileTraceScope& operator=(const ProfileTraceScope&) = delete;
   // Emits the exit from the region; a failure to emit it ends the process.
   ~ProfileTraceScope();

   private:
   // Null when no profile is collected.
   CodeGen* codegen;
};

}
