// The default locale.
#include "rts/runtime/Locale.hpp"

namespace norda {

const Locale& Locale::getDefaultLocale() {
   static const Locale defaultLocale("en_US");
   return defaultLocale;
}

}
