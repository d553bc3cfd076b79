// A module pass that makes generated code debuggable at the level of LLVM IR: it writes the module
// as assembly text into a file and gives the module debug information whose source lines are the
// lines of that file.
#pragma once

#include <llvm/Pass.h>

#include <string>

namespace llvm {

class DebugIR : public ModulePass {
   public:
   static char ID;

   // The engine runs it with both hide switches off; those configurations are not offered.
   DebugIR(std::string directory, std::string fileName);
   ~DebugIR() override;

   StringRef getPassName() const override { return "DebugIR"; }
   bool runOnModule(Module& module) override;

   // The file the last run wrote: the file name's extension replaced by ".debug-ll".
   const std::string& getFileName() const { return fileName; }

   private:
   std::string directory;
   std::string fileName;
};

}
