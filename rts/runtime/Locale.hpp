// The locales that time formatting follows, by name.
#pragma once

#include <string>
#include <string_view>

namespace norda {

class Locale {
   public:
   explicit Locale(std::string name) : name(std::move(name)) {}

   // The locale of sessions that chose none: "en_us".
   static const Locale& getDefaultLocale();
   // The locale of the name after normalisation: "posix", "c", "root" and "binary" (any case)
   // are "en_us"; otherwise the name is cut before its first "." and ASCII letters are lowered.
   // A name whose locale data this server lacks throws 42704 "There is no locale named '{0}'"
   // with the name as given. English is the only locale data built in.
   static const Locale& lookupLocale(std::string_view name);

   // The normalised name.
   const std::string& getName() const { return name; }

   private:
   std::string name;
};

}
