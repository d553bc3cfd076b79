// The process's mapping from script statements to the translators that emit their code. The script compiler
// defines it and installs its maker; the global infrastructure owns the one the process uses.
#pragma once

#include <memory>

namespace norda {

class ScriptTranslationMapping {
   public:
   using Maker = std::unique_ptr<ScriptTranslationMapping> (*)();

   ScriptTranslationMapping() = default;
   ScriptTranslationMapping(const ScriptTranslationMapping&) = delete;
   ScriptTranslationMapping& operator=(const ScriptTranslationMapping&) = delete;
   virtual ~ScriptTranslationMapping();

   // Installed once by the script compiler's start-up, before the global infrastructure is built.
   static void installMaker(Maker maker) noexcept;
   // Null in a program without the script compiler.
   static std::unique_ptr<ScriptTranslationMapping> make();
};

}
