// Locale collations of extract text: a locale name resolves to a collation made once, which orders text
// as the language does (German puts ä before b, Swedish after z) in UTF-8 and in UTF-16; names without
// a locale stay unknown.
#include "rts/rvx/data/Collation.hpp"
#include "rts/rvx/data/InvalidArgument.hpp"
#include "rts/rvx/data/TypedValue.hpp"
#include "rts/rvx/data/UsrType.hpp"
#include "rts/rvx/data/Utf16Text.hpp"
#include "rts/rvx/scan/LocaleCollations.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda::rvx {
namespace {

int sign(int32_t value) { return (value > 0) - (value < 0); }

TEST(LocaleCollations, OrderTextAsTheLanguageDoes) {
   registerLocaleCollations();
   const usrtype utf8(1), utf16(2);
   struct Case {
      const char16_t* collation;
      std::u16string left, right;
      int order;
   };
   const Case cases[] = {
      {u"de", u"\u00e4rger", u"baum", -1},
      {u"sv", u"\u00e4rlig", u"zebra", 1},
      {u"binary", u"\u00e4rger", u"baum", 1},
      {u"de", u"abc", u"abc", 0},
      {u"de", u"abc", u"abd", -1},
      {u"root", u"a", u"B", -1},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.collation, c.collation + std::char_traits<char16_t>::length(c.collation)));
      const collation* chosen = collation::resolve(c.collation);
      ASSERT_NE(chosen, nullptr);
      EXPECT_EQ(chosen, collation::resolve(c.collation)) << "made once";
      const std::string left = toUtf8(c.left), right = toUtf8(c.right);
      EXPECT_EQ(sign(chosen->compare(typed_value(&utf8, left.data(), left.size(), true), typed_value(&utf8, right.data(), right.size(), true))), c.order);
      if (c.collation != std::u16string(u"binary")) {
         EXPECT_EQ(sign(chosen->compare(typed_value(&utf16, c.left.data(), c.left.size() * 2, true),
                      typed_value(&utf16, c.right.data(), c.right.size() * 2, true))),
            c.order)
            << "UTF-16";
         // Text that compares equal hashes alike, whichever form it is stored in.
         EXPECT_EQ(chosen->hash(typed_value(&utf8, left.data(), left.size(), true)),
            chosen->hash(typed_value(&utf16, c.left.data(), c.left.size() * 2, true)));
      }
   }
}

TEST(LocaleCollations, NamesWithoutALocaleStayUnknown) {
   registerLocaleCollations();
   for (const char16_t* name : {u"xx_Nowhere", u"", u"d\u00e9", u"de@collation=phonebook"}) {
      try {
         collation::resolve(name);
         ADD_FAILURE() << "resolved";
      } catch (const RVX_RangeError& error) {
         EXPECT_EQ(error.getCode(), 40662);
      }
   }
   const usrtype utf8(1);
   EXPECT_THROW(collation::resolve(u"de")->compare(typed_value(&utf8), typed_value(&utf8, "a", 1, true)), RVX_InvalidArgument);
}

}
}
