// The pattern language that to_char and to_timestamp share: the tokens ("YYYY", "Month", "HH24" ...), the modifiers
// ("FM", "FX", "TH" ...), their case-sensitive forms, and the English names of weekdays and months.
#pragma once

#include <cstdint>
#include <string_view>

namespace norda::formatpattern {

// Turns the text of a format pattern into tokens by looking up literal spellings in one constant
// table, with range tests on the token values to sort the results. matchForm scans forms from the
// top and returns a pointer to the row that matched, which gives both the token and, through the
// length of its text, the bytes it covers. isModifier and fractionDigits then classify that token
// purely by its position in the enum, so the order of the enumerators matters as much as the order
// of the table. The name arrays stand apart from the lookup and are indexed from 0.
enum class Token : uint8_t {
   // "A.D." and "B.C." share one token, as do "AM" and "PM": the token keeps only the dots and the
   // case, not which half was written.
   EraDots, Era, EraDotsLower, EraLower, MeridiemDots, Meridiem, MeridiemDotsLower, MeridiemLower,
   // Day is the form "DD"; the weekday names are DayUpper, DayCapital and DayLower, one for each
   // spelling of "DAY", "Day" and "day".
   Century, DayOfWeek, Day, DayOfYear, DayUpper, DayCapital, DayLower, DayShortUpper, DayShortCapital, DayShortLower,
   Hour12, Hour24, IsoYear1, IsoDayOfWeek, IsoDayOfYear, IsoWeek, IsoYear2, IsoYear3, IsoYear4, Julian, Minute, Month,
   MonthShortUpper, MonthShortCapital, MonthShortLower, MonthUpper, MonthCapital, MonthLower, Millisecond, Offset, Quarter,
   RomanUpper, RomanLower, Second, SecondOfDay, ZoneUpper, ZoneLower, Microsecond, WeekOfMonth, WeekOfYear,
   // The digit is the number of letters in the form: "YY" gives Year2, "YYYY" gives Year4.
   Year1, Year2, Year3, Year4, YearWithComma,
   // The zone offset's hours with their sign and its minutes; the first one to six digits of the fraction.
   ZoneHours, ZoneMinutes, Fraction1, Fraction2, Fraction3, Fraction4, Fraction5, Fraction6,
   // Modifiers.
   FixedFormat, FillMode, Translation, Spell, SuffixUpper, SuffixLower
};

struct Form {
   // Compared byte by byte, so each accepted casing needs its own row. "Yyyy" has none and matches
   // only "Y", with "yyy" left for the next lookup.
   std::string_view text;
   Token token;
};

// Longest forms first, so the first form that matches is the longest.
inline constexpr Form forms[] = {
   {"MONTH", Token::MonthUpper}, {"Month", Token::MonthCapital}, {"month", Token::MonthLower}, {"Y,YYY", Token::YearWithComma},
   {"y,yyy", Token::YearWithComma}, {"SSSSS", Token::SecondOfDay}, {"sssss", Token::SecondOfDay},
   {"A.D.", Token::EraDots}, {"B.C.", Token::EraDots}, {"a.d.", Token::EraDotsLower}, {"b.c.", Token::EraDotsLower},
   {"A.M.", Token::MeridiemDots}, {"P.M.", Token::MeridiemDots}, {"a.m.", Token::MeridiemDotsLower}, {"p.m.", Token::MeridiemDotsLower},
   {"HH12", Token::Hour12}, {"hh12", Token::Hour12}, {"HH24", Token::Hour24}, {"hh24", Token::Hour24}, {"IDDD", Token::IsoDayOfYear},
   {"iddd", Token::IsoDayOfYear}, {"IYYY", Token::IsoYear4}, {"iyyy", Token::IsoYear4}, {"SSSS", Token::SecondOfDay},
   {"ssss", Token::SecondOfDay}, {"YYYY", Token::Year4}, {"yyyy", Token::Year4},
   {"DDD", Token::DayOfYear}, {"ddd", Token::DayOfYear}, {"DAY", Token::DayUpper}, {"Day", Token::DayCapital}, {"day", Token::DayLower},
   {"TZH", Token::ZoneHours}, {"tzh", Token::ZoneHours}, {"TZM", Token::ZoneMinutes}, {"tzm", Token::ZoneMinutes},
   {"FF1", Token::Fraction1}, {"ff1", Token::Fraction1}, {"FF2", Token::Fraction2}, {"ff2", Token::Fraction2},
   {"FF3", Token::Fraction3}, {"ff3", Token::Fraction3}, {"FF4", Token::Fraction4}, {"ff4", Token::Fraction4},
   {"FF5", Token::Fraction5}, {"ff5", Token::Fraction5}, {"FF6", Token::Fraction6}, {"ff6", Token::Fraction6},
   {"IYY", Token::IsoYear3}, {"iyy", Token::IsoYear3}, {"MON", Token::MonthShortUpper}, {"Mon", Token::MonthShortCapital},
   {"mon", Token::MonthShortLower}, {"YYY", Token::Year3}, {"yyy", Token::Year3},
   {"AD", Token::Era}, {"BC", Token::Era}, {"ad", Token::EraLower}, {"bc", Token::EraLower}, {"AM", Token::Meridiem}, {"PM", Token::Meridiem},
   {"am", Token::MeridiemLower}, {"pm", Token::MeridiemLower}, {"CC", Token::Century}, {"cc", Token::Century}, {"DD", Token::Day},
   {"dd", Token::Day}, {"DY", Token::DayShortUpper}, {"Dy", Token::DayShortCapital}, {"dy", Token::DayShortLower}, {"HH", Token::Hour12},
   {"hh", Token::Hour12}, {"ID", Token::IsoDayOfWeek}, {"id", Token::IsoDayOfWeek}, {"IW", Token::IsoWeek}, {"iw", Token::IsoWeek},
   {"IY", Token::IsoYear2}, {"iy", Token::IsoYear2}, {"MI", Token::Minute}, {"mi", Token::Minute}, {"MM", Token::Month}, {"mm", Token::Month},
   {"MS", Token::Millisecond}, {"ms", Token::Millisecond}, {"OF", Token::Offset}, {"RM", Token::RomanUpper}, {"rm", Token::RomanLower},
   {"SS", Token::Second}, {"ss", Token::Second}, {"TZ", Token::ZoneUpper}, {"tz", Token::ZoneLower}, {"US", Token::Microsecond},
   {"us", Token::Microsecond}, {"WW", Token::WeekOfYear}, {"ww", Token::WeekOfYear}, {"YY", Token::Year2}, {"yy", Token::Year2},
   {"FX", Token::FixedFormat}, {"fx", Token::FixedFormat}, {"FM", Token::FillMode}, {"fm", Token::FillMode}, {"TM", Token::Translation},
   {"tm", Token::Translation}, {"SP", Token::Spell}, {"TH", Token::SuffixUpper}, {"th", Token::SuffixLower},
   {"D", Token::DayOfWeek}, {"d", Token::DayOfWeek}, {"I", Token::IsoYear1}, {"i", Token::IsoYear1}, {"J", Token::Julian},
   {"j", Token::Julian}, {"Q", Token::Quarter}, {"q", Token::Quarter}, {"W", Token::WeekOfMonth}, {"w", Token::WeekOfMonth},
   {"Y", Token::Year1}, {"y", Token::Year1},
};

// Index 0 is Sunday.
inline constexpr const char* weekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// Index 0 is January, so a month numbered from 1 needs 1 subtracted.
inline constexpr const char* months[] = {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"};
// Parallel to months: index 3 is "IV", April. Some numerals are prefixes of others ("V" of
// "VIII"), so a match from the front has to try the longer ones first.
inline constexpr const char* romans[] = {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII"};

// The longest form at the start of the text, or null.
inline const Form* matchForm(std::string_view text) {
   // The first hit wins: "DDDD" yields "DDD" and leaves "D". A new row placed after a shorter form
   // that is its prefix would never be reached.
   for (const Form& form : forms)
      if (text.starts_with(form.text)) return &form;
   // Also the result for empty text, since no form is empty, and for "Th", which has no row in
   // that casing.
   return nullptr;
}

// Holds because the modifiers are the last enumerators; one added after them counts as a modifier
// too.
inline bool isModifier(Token token) { return token >= Token::FixedFormat; }

// The number of fraction digits of FF1 to FF6, 0 for any other token.
inline int fractionDigits(Token token) {
   // Needs Fraction1 to Fraction6 to stay adjacent and ascending: Fraction3 lies 2 past Fraction1,
   // and adding 1 gives 3.
   return token >= Token::Fraction1 && token <= Token::Fraction6 ? static_cast<int>(token) - static_cast<int>(Token::Fraction1) + 1 : 0;
}

}
