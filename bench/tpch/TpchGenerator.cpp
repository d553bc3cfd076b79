// Generation of the TPC-H tables from the published data definitions: key relationships, value domains and
// distributions, and a text pool of grammar-made sentences for the comments. Every row draws its values
// from a random stream of its own (derived from the seed, the table and the row number), so rows are
// generated in chunks on many threads and written in order.
#include "bench/tpch/TpchGenerator.hpp"

#include "bench/tpch/TpchTables.hpp"
#include "bench/tpch/TpchVocabulary.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

namespace norda::tpch {

namespace {

// Turns row numbers into the text of the eight tables. generateTables builds one Context with the
// sizes, the seed and the text pool, then hands a row function for each table to writeChunked,
// whose workers fill strings that the calling thread writes out. The row functions share nothing
// but the constant Context and draw their values in a fixed sequence, so adding, dropping or
// moving a draw changes the later values of that row. Orders and line items come from one call,
// because an order's total and status follow from its lines.
constexpr const char* modulePath = "bench/tpch/TpchGenerator";

// Each step, a shift-and-xor or a multiplication by an odd constant, can be undone modulo 2^64, so
// different inputs always give different results. Zero maps to zero.
uint64_t mix(uint64_t z) {
   z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
   z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
   return z ^ (z >> 31);
}

// A random stream of one row: a splitmix sequence started from the seed, the stream's number and the row.
class Random {
   public:
   // For one seed and stream the rows differ before the outer mix, and mix is one-to-one, so no
   // two rows start from the same state. The outer mix scatters the states of neighbouring rows,
   // which would otherwise differ by one.
   Random(uint64_t seed, uint64_t stream, uint64_t row) : state(mix(mix(seed ^ mix(stream + 0x9e3779b97f4a7c15ULL)) + row)) {}

   // The state advances by an odd constant and so passes through all 2^64 values before it
   // repeats; mix hides the even steps.
   uint64_t next() {
      state += 0x9e3779b97f4a7c15ULL;
      return mix(state);
   }
   // Uniform in [low, high].
   int64_t uniform(int64_t low, int64_t high) {
      // Both ends are included: uniform(0, 3) takes the remainder by 4. high must not be below
      // low, since high = low - 1 would make the divisor zero.
      return low + static_cast<int64_t>(next() % static_cast<uint64_t>(high - low + 1));
   }
   // Takes exactly one draw. The range follows the array's size, so adding a word to a list also
   // changes which words the same draws select.
   template <size_t N>
   const char* pick(const std::array<const char*, N>& words) {
      return words[static_cast<size_t>(uniform(0, N - 1))];
   }

   private:
   uint64_t state;
};

// Stream numbers, one per kind of row, so that the tables do not share random values.
enum Stream : uint64_t { RegionRows = 1, NationRows, PartRows, SupplierRows, PartSuppRows, CustomerRows, OrderRows, TextPoolWords };

// The words of the comment grammar.
const std::array<const char*, 44> nouns = {"foxes", "ideas", "theodolites", "pinto beans", "instructions",
   "dependencies", "excuses", "platelets", "asymptotes", "courts", "dolphins", "multipliers", "sauternes", "warthogs",
   "frets", "dinos", "attainments", "somas", "patterns", "forges", "braids", "hockey players", "frays", "warhorses",
   "dugouts", "notornis", "epitaphs", "pearls", "tithes", "waters", "orbits", "gifts", "sheaves", "depths", "sentiments",
   "decoys", "realms", "pains", "grouches", "escapades", "packages", "requests", "accounts", "deposits"};
const std::array<const char*, 40> verbs = {"sleep", "wake", "are", "cajole", "haggle", "nag", "use", "boost", "affix",
   "detect", "integrate", "maintain", "nod", "was", "lose", "sublate", "solve", "thrash", "promise", "engage", "hinder",
   "print", "x-ray", "breach", "eat", "grow", "impress", "mold", "poach", "serve", "run", "dazzle", "snooze", "doze",
   "unwind", "kindle", "play", "hang", "believe", "doubt"};
const std::array<const char*, 29> adjectives = {"furious", "sly", "careful", "blithe", "quick", "fluffy", "slow",
   "quiet", "ruthless", "thin", "close", "dogged", "daring", "brave", "stealthy", "permanent", "enticing", "idle", "busy",
   "regular", "final", "ironic", "even", "bold", "silent", "special", "pending", "unusual", "express"};
const std::array<const char*, 28> adverbs = {"sometimes", "always", "never", "furiously", "slyly", "carefully",
   "blithely", "quickly", "fluffily", "slowly", "quietly", "ruthlessly", "thinly", "closely", "doggedly", "daringly",
   "bravely", "stealthily", "permanently", "enticingly", "idly", "busily", "regularly", "finally", "ironically",
   "evenly", "boldly", "silently"};
const std::array<const char*, 47> prepositions = {"about", "above", "according to", "across", "after", "against",
   "along", "alongside of", "among", "around", "at", "atop", "before", "behind", "beneath", "beside", "besides",
   "between", "beyond", "by", "despite", "during", "except", "for", "from", "in place of", "inside", "instead of",
   "into", "near", "of", "on", "outside", "over", "past", "since", "through", "throughout", "to", "toward", "under",
   "until", "up", "upon", "without", "with", "within"};
const std::array<const char*, 18> auxiliaries = {"do", "may", "might", "shall", "will", "would", "can", "could",
   "should", "ought to", "must", "will have to", "shall have to", "could have to", "should have to", "must have to",
   "need to", "try to"};
const std::array<const char*, 6> terminators = {".", ";", ":", "?", "!", "--"};

// The sentences comments are cut from: noun and verb phrases with prepositional phrases, as the data
// definitions describe them. Comments are substrings at random offsets, so words such as "special" and
// "requests" meet in the order some queries look for.
class TextPool {
   public:
   // The pool depends on the seed alone, not on the scale factor. It is filled by one thread
   // before any row is made, and the last sentence may run past the target size.
   explicit TextPool(uint64_t seed) {
      Random random(seed, TextPoolWords, 0);
      while (text.size() < size) {
         sentence(random);
         text += ' ';
      }
   }

   // A substring of a length in [minimum, maximum] at a random offset.
   std::string_view comment(Random& random, int64_t minimum, int64_t maximum) const {
      auto length = static_cast<size_t>(random.uniform(minimum, maximum));
      // The offset is drawn after the length because its upper bound depends on it. The last
      // possible offset, text.size() - length, still leaves room for the whole comment, so substr
      // never shortens it.
      auto offset = static_cast<size_t>(random.uniform(0, static_cast<int64_t>(text.size() - length)));
      // The view points into the pool and is valid only while the pool lives; callers copy it into
      // their row.
      return std::string_view(text).substr(offset, length);
   }

   private:
   // The least number of characters, 4194304. The real length is text.size(), which comment uses
   // for its range.
   static constexpr size_t size = 4 << 20;

   // The four forms are equally likely, and each ends with a noun.
   void nounPhrase(Random& random) {
      switch (random.uniform(0, 3)) {
         case 0: break;
         case 1: append(random.pick(adjectives)); break;
         // The comma is added directly so that it touches the first adjective; append then puts a
         // blank before the second, as in "sly, careful foxes".
         case 2: append(random.pick(adjectives)), text += ',', append(random.pick(adjectives)); break;
         case 3: append(random.pick(adverbs)), append(random.pick(adjectives)); break;
      }
      append(random.pick(nouns));
   }
   void verbPhrase(Random& random) {
      switch (random.uniform(0, 3)) {
         case 0: append(random.pick(verbs)); break;
         case 1: append(random.pick(auxiliaries)), append(random.pick(verbs)); break;
         case 2: append(random.pick(verbs)), append(random.pick(adverbs)); break;
         case 3: append(random.pick(auxiliaries)), append(random.pick(verbs)), append(random.pick(adverbs)); break;
      }
   }
   void prepositionalPhrase(Random& random) {
      append(random.pick(prepositions));
      append("the");
      nounPhrase(random);
   }
   // The comma operator evaluates from left to right, so the draws happen in the order in which
   // the phrases appear in the text.
   void sentence(Random& random) {
      switch (random.uniform(0, 4)) {
         case 0: nounPhrase(random), verbPhrase(random); break;
         case 1: nounPhrase(random), verbPhrase(random), prepositionalPhrase(random); break;
         case 2: nounPhrase(random), verbPhrase(random), nounPhrase(random); break;
         case 3: nounPhrase(random), prepositionalPhrase(random), verbPhrase(random), nounPhrase(random); break;
         case 4: nounPhrase(random), prepositionalPhrase(random), verbPhrase(random), prepositionalPhrase(random); break;
      }
      // Added without append, so that the mark follows the last word with no blank between them.
      text += random.pick(terminators);
   }
   // Adds the separating blank itself, except at the very start or after the blank that the
   // constructor puts behind each sentence.
   void append(const char* word) {
      if (!text.empty() && text.back() != ' ') text += ' ';
      text += word;
   }

   std::string text;
};

// Days since 1970-01-01 of a civil date, and back.
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
   // Years are counted from March, so that a leap day is the last day of its year; January and
   // February belong to the year before.
   year -= month <= 2;
   // Division truncates towards zero, so negative years are shifted first to round down to their
   // 400-year era.
   int64_t era = (year >= 0 ? year : year - 399) / 400;
   int64_t yearOfEra = year - era * 400;
   // With March as month 0, (153 * m + 2) / 5 gives the days before month m: 0 for March, 31 for
   // April, 306 for January.
   int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
   int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
   // An era of 400 years has 146097 days. The last constant makes 1970-01-01 day 0: era 4 gives
   // 584388, the day in the era is 135080, and together they are 719468.
   return era * 146097 + dayOfEra - 719468;
}
// The inverse of daysFromCivil: the same shift, era and March-based year, taken apart in the
// opposite order.
void appendDate(std::string& out, int64_t days) {
   days += 719468;
   int64_t era = (days >= 0 ? days : days - 146096) / 146097;
   int64_t dayOfEra = days - era * 146097;
   // The leap days are taken out before the division by 365. For 1992-01-01 (day 8035) the day in
   // the era is 143115; 143115 - 98 + 3 - 0 = 143020 gives year 391, which leaves day 306 of that
   // year.
   int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
   int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
   // Inverts the month formula: day 306 gives index 10, which the lines below turn into January,
   // day 1, of the following civil year.
   int64_t monthIndex = (5 * dayOfYear + 2) / 153;
   int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
   int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
   int64_t year = yearOfEra + era * 400 + (month <= 2);
   char buffer[64];
   std::snprintf(buffer, sizeof(buffer), "%04lld-%02lld-%02lld", static_cast<long long>(year),
      static_cast<long long>(month), static_cast<long long>(day));
   out += buffer;
}

const int64_t startDate = daysFromCivil(1992, 1, 1);
const int64_t endDate = daysFromCivil(1998, 12, 31);
// A fixed "today" for the data, not the clock. Return flags, line statuses and order statuses are
// decided against it, so they do not change with the day of the run.
const int64_t currentDate = daysFromCivil(1995, 6, 17);

void appendInteger(std::string& out, int64_t value) { out += std::to_string(value); }
// A decimal with two fraction digits from its value in hundredths.
void appendCents(std::string& out, int64_t cents) {
   // The sign is written first because the quotient of a small negative amount would lose it and
   // its digits would come out negative: -5 becomes "-0.05".
   if (cents < 0) {
      out += '-';
      cents = -cents;
   }
   appendInteger(out, cents / 100);
   out += '.';
   out += static_cast<char>('0' + cents / 10 % 10);
   out += static_cast<char>('0' + cents % 10);
}
// The width is a minimum: 42 with width 9 gives 000000042, while a longer number is written in
// full.
void appendPadded(std::string& out, int64_t value, int width) {
   char buffer[32];
   std::snprintf(buffer, sizeof(buffer), "%0*lld", width, static_cast<long long>(value));
   out += buffer;
}
// The first group is the nation key plus 10, so nations 0 to 24 give 10 to 34 and the phone number
// always agrees with the row's nation column.
void appendPhone(std::string& out, Random& random, int64_t nationKey) {
   appendInteger(out, nationKey + 10);
   out += '-';
   appendInteger(out, random.uniform(100, 999));
   out += '-';
   appendInteger(out, random.uniform(100, 999));
   out += '-';
   appendInteger(out, random.uniform(1000, 9999));
}
// A random string of letters, digits, commas and blanks with a length in [minimum, maximum].
void appendAddress(std::string& out, Random& random, int64_t minimum, int64_t maximum) {
   // The set has no '|', which would otherwise split the address into two columns.
   static constexpr std::string_view characters = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ, ";
   // The length is drawn once, then one draw is taken per character, so the number of draws varies
   // with the length.
   for (int64_t length = random.uniform(minimum, maximum); length > 0; --length)
      out += characters[static_cast<size_t>(random.uniform(0, characters.size() - 1))];
}
// Called after every column but the last, which is followed by the newline instead.
void field(std::string& out) { out += '|'; }

// Built once in generateTables and passed on as const; the workers only read it and therefore need
// no lock.
struct Context {
   ScaleFactor scale;
   uint64_t seed;
   TextPool pool;
};

// The row number is both the key and the index into the list, so region and nation keys start at
// 0, while the other tables start at 1.
void regionRow(const Context& context, int64_t row, std::string& out) {
   Random random(context.seed, RegionRows, static_cast<uint64_t>(row));
   appendInteger(out, row), field(out);
   out += regions[static_cast<size_t>(row)], field(out);
   out += context.pool.comment(random, 31, 115);
   out += '\n';
}

void nationRow(const Context& context, int64_t row, std::string& out) {
   Random random(context.seed, NationRows, static_cast<uint64_t>(row));
   appendInteger(out, row), field(out);
   out += nations[static_cast<size_t>(row)].name, field(out);
   appendInteger(out, nations[static_cast<size_t>(row)].regionKey), field(out);
   out += context.pool.comment(random, 31, 114);
   out += '\n';
}

void partRow(const Context& context, int64_t row, std::string& out) {
   Random random(context.seed, PartRows, static_cast<uint64_t>(row));
   int64_t key = row + 1;
   appendInteger(out, key), field(out);
   // Five distinct colours.
   std::array<size_t, 5> chosen{};
   // Only the first i entries are compared. The rest are still zero and would make colour 0 look
   // taken. The list needs at least five different positions, or the redrawing would not end.
   for (size_t i = 0; i < chosen.size(); ++i) {
      size_t color;
      do color = static_cast<size_t>(random.uniform(0, colors.size() - 1));
      while (std::find(chosen.begin(), chosen.begin() + i, color) != chosen.begin() + i);
      chosen[i] = color;
      if (i) out += ' ';
      out += colors[color];
   }
   field(out);
   // Kept for the brand, whose first digit repeats it: Manufacturer#3 goes with Brand#31 to
   // Brand#35.
   int64_t manufacturer = random.uniform(1, 5);
   out += "Manufacturer#", appendInteger(out, manufacturer), field(out);
   out += "Brand#", appendInteger(out, manufacturer), appendInteger(out, random.uniform(1, 5)), field(out);
   out += random.pick(typeSizes), out += ' ', out += random.pick(typeFinishes), out += ' ', out += random.pick(typeMaterials);
   field(out);
   appendInteger(out, random.uniform(1, 50)), field(out);
   out += random.pick(containerSizes), out += ' ', out += random.pick(containerKinds), field(out);
   // The price takes no draw. It follows from the key, so orderRows can compute the same price
   // without seeing this row.
   appendCents(out, partRetailPriceCents(key)), field(out);
   out += context.pool.comment(random, 5, 22);
   out += '\n';
}

void supplierRow(const Context& context, int64_t row, std::string& out) {
   Random random(context.seed, SupplierRows, static_cast<uint64_t>(row));
   int64_t key = row + 1;
   appendInteger(out, key), field(out);
   out += "Supplier#", appendPadded(out, key, 9), field(out);
   appendAddress(out, random, 10, 40), field(out);
   // The range has to match the keys that nationRow writes, or suppliers would refer to nations
   // that do not exist.
   int64_t nation = random.uniform(0, 24);
   appendInteger(out, nation), field(out);
   appendPhone(out, random, nation), field(out);
   // The amount is in cents, so the balance lies between -999.99 and 9999.99.
   appendCents(out, random.uniform(-99999, 999999)), field(out);
   std::string comment(context.pool.comment(random, 25, 100));
   // About five in ten thousand suppliers have customer complaints, as many have recommendations.
   int64_t remark = random.uniform(0, 9999);
   if (remark < 10) {
      std::string_view noun = remark < 5 ? "Complaints" : "Recommends";
      // What is left after "Customer" (8) and the noun (10). The shortest comment has 25
      // characters, so room is at least 7 and the unsigned subtraction cannot wrap.
      size_t room = comment.size() - 8 - noun.size();
      size_t start = static_cast<size_t>(random.uniform(0, static_cast<int64_t>(room)));
      // The gap is limited to the room behind start, so the noun always fits. With 25 characters,
      // start 3 and gap 4, the noun covers positions 15 to 24.
      size_t gap = static_cast<size_t>(random.uniform(0, static_cast<int64_t>(room - start)));
      // Both replacements overwrite as many characters as they insert, so the comment keeps its
      // length and the second position stays right.
      comment.replace(start, 8, "Customer");
      comment.replace(start + 8 + gap, noun.size(), noun);
   }
   out += comment;
   out += '\n';
}

// Makes the four rows of one part from a single random stream, so the caller counts parts and not
// rows.
void partSuppRows(const Context& context, int64_t part, std::string& out) {
   Random random(context.seed, PartSuppRows, static_cast<uint64_t>(part));
   int64_t key = part + 1;
   for (int64_t i = 0; i < 4; ++i) {
      appendInteger(out, key), field(out);
      // The supplier is computed and not drawn, which lets orderRows name part and supplier pairs
      // that exist in this table.
      appendInteger(out, partSupplierKey(key, i, context.scale.suppliers)), field(out);
      appendInteger(out, random.uniform(1, 9999)), field(out);
      appendCents(out, random.uniform(100, 100000)), field(out);
      out += context.pool.comment(random, 49, 198);
      out += '\n';
   }
}

// Keys run from 1 to the number of customers, the same range from which orderRows draws.
void customerRow(const Context& context, int64_t row, std::string& out) {
   Random random(context.seed, CustomerRows, static_cast<uint64_t>(row));
   int64_t key = row + 1;
   appendInteger(out, key), field(out);
   out += "Customer#", appendPadded(out, key, 9), field(out);
   appendAddress(out, random, 10, 40), field(out);
   int64_t nation = random.uniform(0, 24);
   appendInteger(out, nation), field(out);
   appendPhone(out, random, nation), field(out);
   appendCents(out, random.uniform(-99999, 999999)), field(out);
   out += random.pick(segments), field(out);
   out += context.pool.comment(random, 29, 116);
   out += '\n';
}

// An order and its line items. Order keys are sparse: the first eight of every 32. Customers whose key
// is divisible by three have no orders.
void orderRows(const Context& context, int64_t row, std::string& orders, std::string& lineItems) {
   Random random(context.seed, OrderRows, static_cast<uint64_t>(row));
   // Rows 0 to 7 get keys 1 to 8, and row 8 gets 33.
   int64_t key = row / 8 * 32 + row % 8 + 1;
   int64_t customer = random.uniform(1, context.scale.customers);
   // Moving down by one needs no new draw and cannot reach 0: customer 3 becomes 2 and 6 becomes
   // 5.
   if (customer % 3 == 0) customer -= 1;
   // A line is shipped at most 121 days after the order and received at most 30 days after that.
   // Stopping 151 days early keeps every receipt date at or before endDate.
   int64_t orderDate = random.uniform(startDate, endDate - 151);
   int64_t lines = random.uniform(1, 7);
   // Whole cents throughout. Adding 5000 before dividing by 10000 rounds to the nearest cent:
   // 90123 cents with 8% tax and 10% discount is 87599.556 and counts as 87600.
   int64_t totalCents = 0;
   int64_t shippedLines = 0;
   for (int64_t line = 1; line <= lines; ++line) {
      int64_t part = random.uniform(1, context.scale.parts);
      // One of the part's four suppliers from partSuppRows. Both calls must pass the same supplier
      // count, or the pair would be missing there.
      int64_t supplier = partSupplierKey(part, random.uniform(0, 3), context.scale.suppliers);
      int64_t quantity = random.uniform(1, 50);
      int64_t extended = quantity * partRetailPriceCents(part);
      // Discount and tax are whole percents, which appendCents prints as fractions: 7 becomes
      // 0.07.
      int64_t discount = random.uniform(0, 10);
      int64_t tax = random.uniform(0, 8);
      int64_t shipDate = orderDate + random.uniform(1, 121);
      int64_t commitDate = orderDate + random.uniform(30, 90);
      int64_t receiptDate = shipDate + random.uniform(1, 30);
      // Only lines already received take the extra draw between R and A. A line shipped by
      // currentDate but received later has flag N with status F.
      const char* returnFlag = receiptDate <= currentDate ? (random.uniform(0, 1) ? "R" : "A") : "N";
      bool shipped = shipDate <= currentDate;
      shippedLines += shipped;
      // The order's price sums extended * (1 + tax) * (1 - discount), each line rounded to cents.
      totalCents += (extended * (100 + tax) * (100 - discount) + 5000) / 10000;
      appendInteger(lineItems, key), field(lineItems);
      appendInteger(lineItems, part), field(lineItems);
      appendInteger(lineItems, supplier), field(lineItems);
      appendInteger(lineItems, line), field(lineItems);
      appendInteger(lineItems, quantity), lineItems += ".00", field(lineItems);
      appendCents(lineItems, extended), field(lineItems);
      appendCents(lineItems, discount), field(lineItems);
      appendCents(lineItems, tax), field(lineItems);
      lineItems += returnFlag, field(lineItems);
      lineItems += shipped ? "F" : "O", field(lineItems);
      appendDate(lineItems, shipDate), field(lineItems);
      appendDate(lineItems, commitDate), field(lineItems);
      appendDate(lineItems, receiptDate), field(lineItems);
      lineItems += random.pick(instructions), field(lineItems);
      lineItems += random.pick(shipModes), field(lineItems);
      lineItems += context.pool.comment(random, 10, 43);
      lineItems += '\n';
   }
   // The order row is written after its lines because its status and total are known only now.
   appendInteger(orders, key), field(orders);
   appendInteger(orders, customer), field(orders);
   // F when every line has shipped, O when none has, P for a mixture such as two of three.
   orders += shippedLines == lines ? "F" : shippedLines == 0 ? "O" : "P", field(orders);
   appendCents(orders, totalCents), field(orders);
   appendDate(orders, orderDate), field(orders);
   orders += random.pick(priorities), field(orders);
   // The number of clerks grows with the scale: a factor of 0.5 gives 1 to 500. Below 0.001 the
   // product truncates to 0, and the lower bound of 1 keeps the range from being empty.
   orders += "Clerk#", appendPadded(orders, random.uniform(1, std::max<int64_t>(1, static_cast<int64_t>(context.scale.factor * 1000))), 9);
   field(orders);
   orders += '0', field(orders);
   orders += context.pool.comment(random, 19, 78);
   orders += '\n';
}

// An output stream that throws on failure, with the path kept for the message. Opening a file
// discards what an earlier run left in it, and binary mode keeps line ends as one byte on every
// platform.
class OutputFile {
   public:
   explicit OutputFile(const boost::filesystem::path& path) : path(path), out(path.string(), std::ios::binary | std::ios::trunc) {
      if (!out) fail();
   }
   void write(const std::string& text) {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      if (!out) fail();
   }
   // Closing flushes the buffer and can fail even when every write succeeded. The stream's
   // destructor would not report that, so writeChunked closes each file explicitly.
   void close() {
      out.close();
      if (!out) fail();
   }

   private:
   [[noreturn]] void fail() {
      throw RuntimeException(makeSqlstate("58030"), LocalizedString(modulePath, "cannot write the file {0}", path.string()));
   }

   boost::filesystem::path path;
   std::ofstream out;
};

// Generates rows [0, count) in chunks on the threads and writes each chunk's text to the files in row
// order. rows(first, end, texts) appends the text of rows [first, end) to one string per file.
void writeChunked(const std::vector<boost::filesystem::path>& paths, int64_t count, unsigned threads,
   const std::function<void(int64_t, int64_t, std::vector<std::string>&)>& rows) {
   constexpr int64_t chunkRows = 4096;
   std::vector<OutputFile> files;
   for (const auto& path : paths) files.emplace_back(path);
   // Rounds up, so a partial chunk counts: 5000 rows make two chunks, the second covering rows
   // 4096 to 4999.
   int64_t chunks = (count + chunkRows - 1) / chunkRows;
   // A wave of chunks at a time keeps the memory bounded.
   int64_t wave = static_cast<int64_t>(threads) * 8;
   // With 4 threads a wave has 32 chunks, or 131072 rows. threads must be at least 1, since an
   // empty wave would never advance; generateTables sees to that.
   for (int64_t first = 0; first < chunks; first += wave) {
      int64_t last = std::min(chunks, first + wave);
      // One string per chunk and file, all allocated before the threads start. Each chunk number
      // goes to one worker, which alone writes to its strings.
      std::vector<std::vector<std::string>> texts(static_cast<size_t>(last - first), std::vector<std::string>(paths.size()));
      std::atomic<int64_t> next{first};
      auto work = [&] {
         for (int64_t chunk; (chunk = next.fetch_add(1)) < last;)
            rows(chunk * chunkRows, std::min(count, (chunk + 1) * chunkRows), texts[static_cast<size_t>(chunk - first)]);
      };
      std::vector<std::jthread> workers;
      // Starts at 1 because the calling thread works too; with one thread no worker is started.
      for (unsigned i = 1; i < threads; ++i) workers.emplace_back(work);
      work();
      // Destroying a jthread joins it, so all texts of the wave are complete before the loop below
      // reads them.
      workers.clear();
      for (auto& chunk : texts)
         for (size_t file = 0; file < files.size(); ++file) files[file].write(chunk[file]);
   }
   for (auto& file : files) file.close();
}

}

// Part 15 costs 90000 + 1 + 1500 = 91501 cents, that is 915.01.
int64_t partRetailPriceCents(int64_t partKey) { return 90000 + partKey / 10 % 20001 + 100 * (partKey % 1000); }

int64_t partSupplierKey(int64_t partKey, int64_t i, int64_t suppliers) {
   // Spreads a part's suppliers about a quarter of the range apart: part 1 among 100 suppliers
   // gets 2, 27, 52 and 77.
   auto formula = [&](int64_t j) { return (partKey + j * (suppliers / 4 + (partKey - 1) / suppliers)) % suppliers + 1; };
   // Below some hundred suppliers the formula can repeat a supplier of the part: the next free one is taken.
   std::array<int64_t, 4> keys{};
   // The earlier keys are worked out again on each call because a replacement depends on them;
   // this way each i gets the same answer wherever it is asked.
   for (int64_t j = 0; j <= i; ++j) {
      int64_t key = formula(j);
      // Steps to the next key, wrapping from the last to 1. Part 81 among 10 suppliers has a step
      // of 10, so the formula gives 2 four times and the result is 2, 3, 4, 5. The limit on tries
      // ends the search when fewer than four suppliers exist, and a repeat then remains.
      for (int64_t tries = 0; tries < suppliers && std::find(keys.begin(), keys.begin() + j, key) != keys.begin() + j; ++tries)
         key = key % suppliers + 1;
      keys[static_cast<size_t>(j)] = key;
   }
   return keys[static_cast<size_t>(i)];
}

void generateTables(const GeneratorOptions& options) {
   // Written as a negation so that NaN is refused too.
   if (!(options.scaleFactor > 0))
      throw RuntimeException(makeSqlstate("22023"), LocalizedString(modulePath, "the scale factor must be positive"));
   boost::filesystem::path directory(options.directory);
   boost::system::error_code error;
   // A folder that already exists is no error here.
   boost::filesystem::create_directories(directory, error);
   if (error)
      throw RuntimeException(makeSqlstate("58030"), LocalizedString(modulePath, "cannot create the folder {0}: {1}", directory.string(), error.message()));
   // hardware_concurrency may return 0 when the number is unknown, hence the minimum of one.
   unsigned threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
   const Context context{ScaleFactor(options.scaleFactor), options.seed, TextPool(options.seed)};
   auto path = [&](Table table) { return directory / tableFileName(table); };
   using Row = void (*)(const Context&, int64_t, std::string&);
   // Adapts a function that makes one row to writeChunked, for tables that have a file to
   // themselves.
   auto single = [&](Table table, int64_t count, Row row) {
      writeChunked({path(table)}, count, threads, [&](int64_t first, int64_t end, std::vector<std::string>& texts) {
         for (int64_t i = first; i < end; ++i) row(context, i, texts[0]);
      });
   };
   single(Table::Region, static_cast<int64_t>(regions.size()), regionRow);
   single(Table::Nation, static_cast<int64_t>(nations.size()), nationRow);
   single(Table::Part, context.scale.parts, partRow);
   single(Table::Supplier, context.scale.suppliers, supplierRow);
   single(Table::PartSupp, context.scale.parts, partSuppRows);
   single(Table::Customer, context.scale.customers, customerRow);
   // The order of the paths decides the order of the strings: texts[0] goes to the orders file and
   // texts[1] to the line items. The count is in orders, so a chunk holds up to seven times as
   // many line items.
   writeChunked({path(Table::Orders), path(Table::LineItem)}, context.scale.orders, threads,
      [&](int64_t first, int64_t end, std::vector<std::string>& texts) {
         for (int64_t i = first; i < end; ++i) orderRows(context, i, texts[0], texts[1]);
      });
}

}
