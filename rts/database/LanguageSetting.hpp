// The setting that chooses the language of user-visible messages, and the provider through which
// translation asks for the language of the calling thread's session.
#pragma once

#include "infra/util/Setting.hpp"
#include "infra/util/Translation.hpp"

#include <memory>

namespace norda {

// Never null; its default comes from the process environment.
extern Setting<const i18n::Translation*> language;

// The catalogue the current session sees for `language` (its own value when it has one), the
// global one on a thread without a session.
std::unique_ptr<i18n::TranslationProvider> makeCurrentTranslationProvider();

}
