/*
 * Compiles a German locale with localedef, points LOCPATH at its folder and then switches
 * LC_NUMERIC to it. The constructor saves the current name before a step can fail, so the
 * destructor has a name to restore even when no switch took place.
 */
#include "CommaLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace urbanform::test {

namespace {

bool compileLocale() {
   // The static initialiser runs once per process, so a failed localedef run is remembered as well
   // and not tried again.
   static const bool compiled = [] {
      std::string folder = (std::filesystem::temp_directory_path() / "locales").string();
      std::filesystem::create_directories(folder);
      std::string command = "localedef -i de_DE -f UTF-8 " + folder + "/de_DE.UTF-8 > /dev/null 2>&1";
      int status = std::system(command.c_str());
      if (status != 0) return false;
      ::setenv("LOCPATH", folder.c_str(), 1);
      return true;
   }();
   return compiled;
}

}  // namespace

CommaLocale::CommaLocale() {
   const char* current = std::setlocale(LC_NUMERIC, nullptr);
   // Copied, because a later setlocale call may overwrite the returned text.
   previous = current ? current : "C";
   if (!compileLocale()) {
      ADD_FAILURE() << "localedef could not compile de_DE.UTF-8";
      return;
   }
   switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
   EXPECT_TRUE(switched);
   if (switched) {
      char text[32];
      std::snprintf(text, sizeof text, "%.1f", 1.5);
      EXPECT_STREQ(text, "1,5");
   }
}

CommaLocale::~CommaLocale() { std::setlocale(LC_NUMERIC, previous.c_str()); }

}  // namespace urbanform::test
