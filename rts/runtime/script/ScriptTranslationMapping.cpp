// The maker of the process's script translation mapping.
#include "rts/runtime/script/ScriptTranslationMapping.hpp"

#include <atomic>

namespace norda {

namespace {

// Keeps one process-wide function pointer that installMaker stores and make calls; until one is
// stored, make returns null, so callers must be ready for that.
std::atomic<ScriptTranslationMapping::Maker> installedMaker{nullptr};

}

ScriptTranslationMapping::~ScriptTranslationMapping() = default;

void ScriptTranslationMapping::installMaker(Maker maker) noexcept { installedMaker.store(maker); }

std::unique_ptr<ScriptTranslationMapping> ScriptTranslationMapping::make() {
   Maker maker = installedMaker.load();
   return maker ? maker() : nullptr;
}

}
