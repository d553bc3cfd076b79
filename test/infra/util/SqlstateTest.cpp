// Tests of packed SQL states, the "sqlstate" error category and the mapping of system errors.
#include "infra/util/Sqlstate.hpp"

#include "infra/util/OpenSSLErrorCategory.hpp"

#include <gtest/gtest.h>

#include <cerrno>

using norda::makeSqlstate;
using norda::Sqlstate;

namespace {

// Holds the same state as text, as packed constant and as number, so packing and rendering are
// each checked against a fixed value.
struct PackCase {
   const char* text;
   Sqlstate state;
   uint32_t value;
};

// The first character is the most significant digit and A to Z count as 10 to 35. "22023" is
// 2*36^4 + 2*36^3 + 0*36^2 + 2*36 + 3 = 3359232 + 93312 + 72 + 3 = 3452619. The largest, "ZZZZZ",
// is 36^5 - 1 = 60466175, which still fits the int of an error code.
TEST(Sqlstate, PacksInBase36AndRendersBack) {
   const PackCase cases[] = {{"00000", makeSqlstate("00000"), 0},        {"22023", makeSqlstate("22023"), 3452619},
                             {"42601", makeSqlstate("42601"), 6819553},  {"HY000", makeSqlstate("HY000"), 30139776},
                             {"HYT00", makeSqlstate("HYT00"), 30177360},
                             {"XX000", makeSqlstate("XX000"), 56966976}, {"XX001", makeSqlstate("XX001"), 56966977},
                             {"ZZZZZ", makeSqlstate("ZZZZZ"), 60466175}};
   for (const PackCase& c : cases) {
      EXPECT_EQ(static_cast<uint32_t>(c.state), c.value) << c.text;
      EXPECT_EQ(norda::toString(c.state), c.text);
      EXPECT_EQ(norda::internal::sqlstate_category().message(static_cast<int>(c.value)), c.text);
   }
}

TEST(Sqlstate, RenderingDropsDigitsAboveTheFifth) {
   // 60466176 is 36^5, a one in the sixth digit, which is dropped. The remaining 37 is 1*36 + 1
   // and renders as "00011".
   EXPECT_EQ(norda::toString(static_cast<Sqlstate>(60466176u + 37u)), "00011");
}

TEST(SqlstateCategory, IsOneNamedInstance) {
   EXPECT_STREQ(norda::internal::sqlstate_category().name(), "sqlstate");
   // Error categories compare by address, so error codes holding SQL states are only comparable if
   // each call returns the same object.
   EXPECT_EQ(&norda::internal::sqlstate_category(), &norda::internal::sqlstate_category());
   // An error code carries the packed number as its value, and the category's message turns it
   // back into the five characters.
   std::error_code code(3452619, norda::internal::sqlstate_category());
   EXPECT_EQ(code.message(), "22023");
}

// One error code and the state it must map to; `name` becomes part of the test's name, so it must
// be unique and free of punctuation.
struct MappingCase {
   const char* name;
   std::error_code code;
   Sqlstate expected;
};

class ToSqlstate : public testing::TestWithParam<MappingCase> {};

// The second argument is the fallback for codes without a mapping, so cases such as EINVAL expect
// 58030 back. Both sides are compared as text so that a failure shows the five characters instead
// of packed numbers.
TEST_P(ToSqlstate, MapsCodes) {
   EXPECT_EQ(toString(norda::internal::toSqlstate(GetParam().code, makeSqlstate("58030"))),
             toString(GetParam().expected));
}

// Builds a code in the generic category, whose values are the errno constants.
std::error_code generic(int value) { return {value, std::generic_category()}; }

// Several errors share one state: EACCES, EROFS and EPERM give 42501, running out of files, links
// or buffers gives 53000, and broken or unreachable connections give 08006. A value of 0 means
// success and gives 00000. A code already in the SQL state category is taken over as it is, so
// 6819553 comes back as 42601. A code from a category with no mapping, like the OpenSSL one, gets
// the fallback even though its value 42 could also be read as an errno.
INSTANTIATE_TEST_SUITE_P(
   Cases, ToSqlstate,
   testing::Values(MappingCase{"Success", generic(0), makeSqlstate("00000")},
                   MappingCase{"OwnState", {6819553, norda::internal::sqlstate_category()}, makeSqlstate("42601")},
                   MappingCase{"OwnSuccess", {0, norda::internal::sqlstate_category()}, makeSqlstate("00000")},
                   MappingCase{"Permission", generic(EACCES), makeSqlstate("42501")},
                   MappingCase{"ReadOnly", generic(EROFS), makeSqlstate("42501")},
                   MappingCase{"NoEntry", generic(ENOENT), makeSqlstate("58P01")},
                   MappingCase{"Io", generic(EIO), makeSqlstate("58030")},
                   MappingCase{"NoDevice", generic(ENODEV), makeSqlstate("42704")},
                   MappingCase{"NoMemory", generic(ENOMEM), makeSqlstate("53200")},
                   MappingCase{"Exists", generic(EEXIST), makeSqlstate("58P02")},
                   MappingCase{"TooManyFiles", generic(EMFILE), makeSqlstate("53000")},
                   MappingCase{"FileTooBig", generic(EFBIG), makeSqlstate("54000")},
                   MappingCase{"NoSpace", generic(ENOSPC), makeSqlstate("53100")},
                   MappingCase{"BrokenPipe", generic(EPIPE), makeSqlstate("08006")},
                   MappingCase{"Reset", generic(ECONNRESET), makeSqlstate("08006")},
                   MappingCase{"Deadlock", generic(EDEADLK), makeSqlstate("55P03")},
                   MappingCase{"NameTooLong", generic(ENAMETOOLONG), makeSqlstate("42602")},
                   MappingCase{"Overflow", generic(EOVERFLOW), makeSqlstate("54S01")},
                   MappingCase{"Protocol", generic(EPROTO), makeSqlstate("08P01")},
                   MappingCase{"TimedOut", generic(ETIMEDOUT), makeSqlstate("HYT00")},
                   MappingCase{"WouldBlock", generic(EWOULDBLOCK), makeSqlstate("55006")},
                   MappingCase{"NotPermitted", generic(EPERM), makeSqlstate("42501")},
                   MappingCase{"NotATerminal", generic(ENOTTY), makeSqlstate("58030")},
                   MappingCase{"NoDeviceOrAddress", generic(ENXIO), makeSqlstate("42704")},
                   MappingCase{"TooManyFilesInSystem", generic(ENFILE), makeSqlstate("53000")},
                   MappingCase{"TooManyLinks", generic(EMLINK), makeSqlstate("53000")},
                   MappingCase{"SymbolicLinkLoop", generic(ELOOP), makeSqlstate("53000")},
                   MappingCase{"NoBufferSpace", generic(ENOBUFS), makeSqlstate("53000")},
                   MappingCase{"NoStreamResources", generic(ENOSR), makeSqlstate("53000")},
                   MappingCase{"HostUnreachable", generic(EHOSTUNREACH), makeSqlstate("08006")},
                   MappingCase{"NetworkDown", generic(ENETDOWN), makeSqlstate("08006")},
                   MappingCase{"NetworkReset", generic(ENETRESET), makeSqlstate("08006")},
                   MappingCase{"NetworkUnreachable", generic(ENETUNREACH), makeSqlstate("08006")},
                   MappingCase{"NoLock", generic(ENOLCK), makeSqlstate("55P03")},
                   MappingCase{"StreamTimeout", generic(ETIME), makeSqlstate("HYT00")},
                   MappingCase{"TextFileBusy", generic(ETXTBSY), makeSqlstate("55006")},
                   MappingCase{"InvalidArgumentUnmapped", generic(EINVAL), makeSqlstate("58030")},
                   // A system code without a generic equivalent keeps the fallback.
                   MappingCase{"SystemUnknown", {99999, std::system_category()}, makeSqlstate("58030")},
                   MappingCase{"SystemNoSpace", {ENOSPC, std::system_category()}, makeSqlstate("53100")},
                   // System codes are mapped through their generic condition.
                   MappingCase{"SystemNoEntry", {ENOENT, std::system_category()}, makeSqlstate("58P01")},
                   MappingCase{"OtherCategory", {42, norda::internal::openssl_category()}, makeSqlstate("58030")}),
   [](const testing::TestParamInfo<MappingCase>& info) { return std::string(info.param.name); });

}
