// UTF-8/UTF-16 conversions by hand, the locale's encoding through iconv.
#include "infra/osdep/TextConversion.hpp"

#include "infra/util/Utf8.hpp"

#include <boost/filesystem/path.hpp>

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace norda::osdep {

namespace {

[[noreturn]] void throwInvalid(const char* call) {
   throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence), call);
}

// Appends the code point of the valid UTF-8 sequence at text[pos], or returns false.
bool decodeUtf8(std::string_view text, size_t& pos, uint32_t& cp) {
   auto p = reinterpret_cast<const unsigned char*>(text.data()) + pos;
   size_t rest = text.size() - pos;
   unsigned char lead = *p;
   if (lead < 0x80) {
      cp = lead;
      pos += 1;
      return true;
   }
   unsigned length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
   if (!length || lead > 0xF4 || rest < length) return false;
   for (unsigned i = 1; i < length; ++i)
      if ((p[i] & 0xC0) != 0x80) return false;
   static constexpr uint32_t smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
   cp = utf8::decodeSequence(p, lead, length);
   if (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
   pos += length;
   return true;
}

// Converts between the locale's encoding and UTF-16 in the machine's byte order.
std::string convertLocale(const char* to, const char* from, std::string_view input, const char* call) {
   iconv_t cd = ::iconv_open(to, from);
   if (cd == reinterpret_cast<iconv_t>(-1)) throw std::system_error(errno, std::system_category(), call);
   std::string out(input.size() * 4 + 16, '\0');
   char* in = const_cast<char*>(input.data());
   size_t inLeft = input.size();
   char* outPtr = out.data();
   size_t outLeft = out.size();
   size_t result = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
   ::iconv_close(cd);
   // A nonzero count means iconv replaced characters it could not represent: a failure too.
   if (result != 0) throwInvalid(call);
   out.resize(out.size() - outLeft);
   return out;
}

const char* localeCodeset() { return ::nl_langinfo(CODESET); }

}

std::u16string toWideChar(std::string_view text, Encoding encoding) {
   std::u16string result;
   if (text.empty()) return result;
   if (encoding != Encoding::Utf8) {
      std::string bytes = convertLocale("UTF-16LE", localeCodeset(), text, "iconv()");
      result.resize(bytes.size() / 2);
      for (size_t i = 0; i < result.size(); ++i)
         result[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) | (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
      return result;
   }
   result.reserve(text.size());
   for (size_t pos = 0; pos < text.size();) {
      uint32_t cp;
      if (!decodeUtf8(text, pos, cp)) throwInvalid("UTF-8 decoding");
      if (cp < 0x10000) {
         result += static_cast<char16_t>(cp);
      } else {
         cp -= 0x10000;
         result += static_cast<char16_t>(0xD800 | (cp >> 10));
         result += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
      }
   }
   return result;
}

std::string toMultiByte(std::u16string_view text, Encoding encoding) {
   std::string result;
   if (text.empty()) return result;
   result.reserve(text.size() * 3);
   for (size_t i = 0; i < text.size(); ++i) {
      uint32_t cp = text[i];
      if (cp >= 0xD800 && cp <= 0xDFFF) {
         if (cp > 0xDBFF || i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
            throwInvalid("UTF-16 decoding");
         cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
      }
      if (cp < 0x80) {
         result += static_cast<char>(cp);
      } else if (cp < 0x800) {
         result += static_cast<char>(0xC0 | (cp >> 6));
         result += static_cast<char>(0x80 | (cp & 0x3F));
      } else if (cp < 0x10000) {
         result += static_cast<char>(0xE0 | (cp >> 12));
         result += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
         result += static_cast<char>(0x80 | (cp & 0x3F));
      } else {
         result += static_cast<char>(0xF0 | (cp >> 18));
         result += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
         result += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
         result += static_cast<char>(0x80 | (cp & 0x3F));
      }
   }
   if (encoding == Encoding::Utf8) return result;
   return convertLocale(localeCodeset(), "UTF-8", result, "iconv()");
}

boost::filesystem::path toPath(std::string_view text) {
   if (text.find('\0') != std::string_view::npos) throwInvalid("path contains a NUL byte");
   bool high;
   if (!text.empty() && !utf8::isValid(text.data(), text.size(), high)) throwInvalid("path is not valid UTF-8");
   return boost::filesystem::path(text.begin(), text.end());
}

std::string pathToUTF8(const boost::filesystem::path& path) {
   const std::string& text = path.native();
   bool high;
   if (!text.empty() && !utf8::isValid(text.data(), text.size(), high)) throwInvalid("path is not valid UTF-8");
   return text;
}

}

namespace norda {

std::string toQuotedString(const boost::filesystem::path& path) {
   const std::string& text = path.native();
   std::string result;
   result.reserve(text.size() + 2);
   result += '"';
   for (char c : text) {
      if (c == '"' || c == '&') result += '&';
      result += c;
   }
   result += '"';
   return result;
}

}
