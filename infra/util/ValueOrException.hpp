// The outcome of an operation that completes later: either its value or the exception it ended with.
#pragma once

#include <exception>
#include <utility>
#include <variant>

namespace norda {

template <class T>
class ValueOrException {
   public:
   explicit ValueOrException(T value) : outcome(std::in_place_index<0>, std::move(value)) {}
   // The exception must not be null.
   explicit ValueOrException(std::exception_ptr exception) : outcome(std::in_place_index<1>, std::move(exception)) {}

   bool hasValue() const noexcept { return outcome.index() == 0; }
   // Rethrows the exception when there is no value.
   T& value() {
      if (!hasValue()) std::rethrow_exception(std::get<1>(outcome));
      return std::get<0>(outcome);
   }
   // Null when there is a value.
   std::exception_ptr exception() const noexcept { return hasValue() ? nullptr : std::get<1>(outcome); }

   private:
   std::variant<T, std::exception_ptr> outcome;
};

}
