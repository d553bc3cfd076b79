// Test fixture support: installs a translation provider whose current catalogue a test chooses.
#pragma once

#include "infra/util/Translation.hpp"

#include <atomic>
#include <memory>
#include <string>

namespace norda::test {

// Installs a provider answering `current` for the lifetime of the object.
class ScopedTranslationProvider {
   public:
   explicit ScopedTranslationProvider(const i18n::Translation* initial = nullptr) : current(initial) {
      i18n::installTranslationProvider(
         std::make_unique<i18n::TranslationProvider>([this] { return current.load(); }));
   }
   ~ScopedTranslationProvider() { i18n::uninstallTranslationProvider(); }
   ScopedTranslationProvider(const ScopedTranslationProvider&) = delete;
   ScopedTranslationProvider& operator=(const ScopedTranslationProvider&) = delete;

   void select(const char* name) { current = i18n::findTranslation(name); }

   std::atomic<const i18n::Translation*> current;
};

}
