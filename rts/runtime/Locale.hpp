// The locales that time formatting follows, by name.
#pragma once

#include <string>

namespace norda {

class Locale {
   public:
   explicit Locale(std::string name) : name(std::move(name)) {}

   // The locale of sessions that chose none: "en_US".
   static const Locale& getDefaultLocale();

   const std::string& getName() const { return name; }

   private:
   std::string name;
};

}
