// A locale whose decimal separator is a comma, compiled for the test program alone.
#pragma once

#include <string>

namespace urbanform::test {

/// Switches LC_NUMERIC to a German locale compiled into the program's private folder (once per
/// process) and back to the previous locale when the holder goes out of scope.
class CommaLocale {
   public:
   CommaLocale();
   CommaLocale(const CommaLocale&) = delete;
   CommaLocale& operator=(const CommaLocale&) = delete;
   ~CommaLocale();
   bool active() const { return switched; }

   private:
   std::string previous;
   bool switched = false;
};

}  // namespace urbanform::test
