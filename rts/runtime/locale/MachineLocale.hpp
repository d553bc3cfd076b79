// The machine locale: the process's standard-library locale that the korvane date functions read month
// names and AM/PM designators with, named by the setting machine_locale_override and rebuilt when it changes.
#pragma once

#include "infra/util/Setting.hpp"

#include <locale>
#include <memory>
#include <string>

namespace norda {

extern Setting<std::string> machineLocaleOverride; // machine_locale_override

class MachineLocale {
   public:
   // One generation of the locale; readers keep theirs while a change installs the next.
   struct State {
      std::string name;
      std::locale locale;
      // What the locale's time formatter writes for "%p" at hour 0 and at hour 23.
      std::string am;
      std::string pm;
   };

   // The locale in use; never null.
   static std::shared_ptr<const State> current();

   // The month (1 to 12) of the locale's full or abbreviated month name at position, which then stands after it;
   // 0, with position unchanged, when no name stands there.
   static int readMonthName(const State& state, const char*& position, const char* end);
};

}
