// Tests of the "openssl" error category.
#include "infra/util/OpenSSLErrorCategory.hpp"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/evp.h>

namespace {

TEST(OpenSSLErrorCategory, NamesAndDescribesCodes) {
   const std::error_category& category = norda::internal::openssl_category();
   EXPECT_STREQ(category.name(), "openssl");
   EXPECT_EQ(&category, &norda::internal::openssl_category());
   // The expected text comes from the library's own formatter for the same packed code, so the
   // full wording is not fixed here. The literal search makes sure that the reason also reaches
   // what() of the exception.
   unsigned long code = ERR_PACK(ERR_LIB_EVP, 0, EVP_R_BAD_DECRYPT);
   char expected[256];
   ERR_error_string_n(code, expected, sizeof(expected));
   std::system_error error(static_cast<int>(code), category, "EVP_DecryptFinal_ex()");
   EXPECT_EQ(error.code().message(), expected);
   EXPECT_NE(std::string(error.what()).find("bad decrypt"), std::string::npos) << error.what();
}

}
