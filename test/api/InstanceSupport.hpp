// Starting instances in the tests, and watching a server process go away.
#pragma once

#include "api/Error.hpp"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <exception>
#include <memory>
#include <string>

namespace nordaapi::test {

struct ErrorFree {
   void operator()(norda_error_t* error) const { norda_error_destroy(error); }
};
using Record = std::unique_ptr<norda_error_t, ErrorFree>;

// The record's rendering, for failure messages; "no error" for null.
std::string describe(const norda_error_t* error);

struct InstanceClose {
   void operator()(norda_instance_t* instance) const { norda_instance_close(instance); }
};
using InstanceHandle = std::unique_ptr<norda_instance_t, InstanceClose>;
// An instance started with instanceParameters(additions); null, with the failure added to the
// test, when it does not start.
InstanceHandle startInstance(std::initializer_list<std::pair<const char*, const char*>> additions = {});

// The text of the exception of type E that body throws; the test fails on any other outcome.
template <class E, class Body>
std::string thrownText(Body&& body) {
   try {
      body();
   } catch (const E& error) {
      return error.what();
   } catch (const std::exception& error) {
      ADD_FAILURE() << "other exception: " << error.what();
      return {};
   }
   ADD_FAILURE() << "nothing thrown";
   return {};
}

// Instance parameters with the defaults, the log in the test's temporary folder and the given additions.
norda_parameters_t* instanceParameters(std::initializer_list<std::pair<const char*, const char*>> additions = {});

// Whether the process is gone (or only a zombie) before the deadline.
bool processEndsWithin(pid_t pid, std::chrono::seconds deadline);

// The whole command line and environment of a process as text with NUL bytes replaced by spaces.
std::string procText(pid_t pid, const char* file);

}
