// The value lists of the TPC-H data definitions (colours, the syllables of part types and containers, segments,
// priorities, instructions, ship modes, nations and regions): the generator's, and the ones the queries'
// substitution parameters are drawn from.
#pragma once

#include <array>

namespace norda::tpch {

// Holds the fixed word lists as compile-time arrays that including files share without a separate
// definition. The lists stand alone except nations, whose entries point into regions by position.
// The sizes are written out: a surplus word fails to compile, but a missing one compiles and
// leaves a null pointer at the end, so change the size together with the list.
inline constexpr std::array<const char*, 92> colors = {"almond", "antique", "aquamarine", "azure", "beige", "bisque", "black",
   "blanched", "blue", "blush", "brown", "burlywood", "burnished", "chartreuse", "chiffon", "chocolate", "coral",
   "cornflower", "cornsilk", "cream", "cyan", "dark", "deep", "dim", "dodger", "drab", "firebrick", "floral", "forest",
   "frosted", "gainsboro", "ghost", "goldenrod", "green", "grey", "honeydew", "hot", "indian", "ivory", "khaki", "lace",
   "lavender", "lawn", "lemon", "light", "lime", "linen", "magenta", "maroon", "medium", "metallic", "midnight", "mint",
   "misty", "moccasin", "navajo", "navy", "olive", "orange", "orchid", "pale", "papaya", "peach", "peru", "pink", "plum",
   "powder", "puff", "purple", "red", "rose", "rosy", "royal", "saddle", "salmon", "sandy", "seashell", "sienna", "sky",
   "slate", "smoke", "snow", "spring", "steel", "tan", "thistle", "tomato", "turquoise", "violet", "wheat", "white",
   "yellow"};
// One word from each of the three type lists makes a part type, which gives 6 * 5 * 5 = 150
// combinations.
inline constexpr std::array<const char*, 6> typeSizes = {"STANDARD", "SMALL", "MEDIUM", "LARGE", "ECONOMY", "PROMO"};
inline constexpr std::array<const char*, 5> typeFinishes = {"ANODIZED", "BURNISHED", "PLATED", "POLISHED", "BRUSHED"};
inline constexpr std::array<const char*, 5> typeMaterials = {"TIN", "NICKEL", "BRASS", "STEEL", "COPPER"};
// A size and a kind together name a container, 5 * 8 = 40 combinations.
inline constexpr std::array<const char*, 5> containerSizes = {"SM", "LG", "MED", "JUMBO", "WRAP"};
inline constexpr std::array<const char*, 8> containerKinds = {"CASE", "BOX", "BAG", "JAR", "PKG", "PACK", "CAN", "DRUM"};
inline constexpr std::array<const char*, 5> segments = {"AUTOMOBILE", "BUILDING", "FURNITURE", "MACHINERY", "HOUSEHOLD"};
// The leading digit makes plain text order equal the order of urgency.
inline constexpr std::array<const char*, 5> priorities = {"1-URGENT", "2-HIGH", "3-MEDIUM", "4-NOT SPECIFIED", "5-LOW"};
inline constexpr std::array<const char*, 4> instructions = {"DELIVER IN PERSON", "COLLECT COD", "NONE", "TAKE BACK RETURN"};
inline constexpr std::array<const char*, 7> shipModes = {"REG AIR", "AIR", "RAIL", "SHIP", "TRUCK", "MAIL", "FOB"};

struct Nation {
   const char* name;
   // Zero-based index into regions, so it must stay within 0 to 4.
   int regionKey;
};
// Not alphabetical: CHINA stands at index 18, between PERU and ROMANIA, so sorting the list would
// shift positions. Its region key 2 selects ASIA.
inline constexpr std::array<Nation, 25> nations = {{{"ALGERIA", 0}, {"ARGENTINA", 1}, {"BRAZIL", 1}, {"CANADA", 1}, {"EGYPT", 4},
   {"ETHIOPIA", 0}, {"FRANCE", 3}, {"GERMANY", 3}, {"INDIA", 2}, {"INDONESIA", 2}, {"IRAN", 4}, {"IRAQ", 4}, {"JAPAN", 2},
   {"JORDAN", 4}, {"KENYA", 0}, {"MOROCCO", 0}, {"MOZAMBIQUE", 0}, {"PERU", 1}, {"CHINA", 2}, {"ROMANIA", 3},
   {"SAUDI ARABIA", 4}, {"VIETNAM", 2}, {"RUSSIA", 3}, {"UNITED KINGDOM", 3}, {"UNITED STATES", 1}}};
// Reordering these moves nations to other regions, because Nation::regionKey counts positions
// here.
inline constexpr std::array<const char*, 5> regions = {"AFRICA", "AMERICA", "ASIA", "EUROPE", "MIDDLE EAST"};

}
