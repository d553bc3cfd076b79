// A test fixture that publishes a secure memory pool of its own for the tests of one suite.
#pragma once

#include "infra/util/SecureMemoryPool.hpp"

#include <gtest/gtest.h>

class SecureMemoryFixture : public testing::Test {
   protected:
   static void SetUpTestSuite() {
      pool = new norda::SecureMemoryPool;
      previous = norda::SecureMemoryPool::setGlobal(pool);
   }
   static void TearDownTestSuite() {
      norda::SecureMemoryPool::setGlobal(previous);
      delete pool;
      pool = nullptr;
   }
   static inline norda::SecureMemoryPool* pool = nullptr;
   static inline norda::SecureMemoryPool* previous = nullptr;
};
