// Rejecting conversions through ICU: no substitution characters.
#include "rts/rvx/data/Utf16Text.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/rvx/data/Unicode.hpp"

#include <limits>

namespace norda::rvx {

namespace {

constexpr const char* modulePath = "rts/rvx/data/Utf16Text";

[[noreturn]] void rejectText() {
   throw RuntimeException(makeSqlstate("22021"), LocalizedString(modulePath, "invalid Unicode text in an extract name or path"));
}

// The limit of a quarter of the int32_t range leaves room for the buffer toUtf8 makes: 536870911
// units times 3 is 1610612733, which still fits the signed capacity passed to ICU.
int32_t checkedLength(size_t length) {
   if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 4)) rejectText();
   return static_cast<int32_t>(length);
}

}

std::string toUtf8(std::u16string_view text) {
   int32_t sourceLength = checkedLength(text.size());
   // Three bytes per unit are the worst case: a unit outside a surrogate pair needs at most 3
   // bytes, and a pair needs 4 for its two units.
   std::string result(static_cast<size_t>(sourceLength) * 3, '\0');
   int32_t length = 0;
   UErrorCode error = U_ZERO_ERROR;
   unicode::toUTF8(result.data(), static_cast<int32_t>(result.size()), &length,
      reinterpret_cast<const UChar*>(text.data()), sourceLength, &error);
   if (U_FAILURE(error)) rejectText();
   result.resize(static_cast<size_t>(length));
   return result;
}

std::u16string toUtf16(std::string_view text) {
   int32_t sourceLength = checkedLength(text.size());
   // UTF-8 never yields more UTF-16 units than it has bytes: a 3-byte sequence gives one unit, a
   // 4-byte sequence two.
   std::u16string result(static_cast<size_t>(sourceLength), u'\0');
   int32_t length = 0;
   UErrorCode error = U_ZERO_ERROR;
   unicode::fromUTF8(reinterpret_cast<UChar*>(result.data()), static_cast<int32_t>(result.size()), &length, text.data(),
      sourceLength, &error);
   if (U_FAILURE(error)) rejectText();
   result.resize(static_cast<size_t>(length));
   return result;
}

}
