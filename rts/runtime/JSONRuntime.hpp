// The run time of json values: the check that a text is JSON, which json input applies before
// it keeps the text unchanged as the value.
#pragma once

#include <string_view>

namespace norda {

class [[gnu::visibility("default")]] JSONRuntime {
   public:
   // One JSON value (object, array, string, number, true, false or null) between optional white
   // space; 22P02 "invalid input syntax for type json" otherwise. Nesting depth is bounded only
   // by memory: containers are tracked on a heap stack, not by recursion.
   static void validateJSON(std::string_view text);
};

}
