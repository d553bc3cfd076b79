// The built-in message catalogues, one per supported language; "en_US" is the source language.
#include "infra/util/Translation.hpp"

#include "infra/util/TranslationTable.hpp"

namespace norda::i18n {

namespace {

// German texts keyed by module path and template are turned into a hash table and string pool at
// compile time, and the other languages share one empty table. catalogue() ties such a table and
// pool to a locale name, and translations lists the results for findTranslation and
// listTranslationNames to walk. Lookups therefore read constant data that needs no start-up code
// and no lock. A locale with the empty table can still be selected, but its messages appear as
// their templates.
constexpr char runtimeException[] = "norda/infra/util/RuntimeException";

// With no entries the table is three words, a shift of 63 and two empty buckets, and the pool is
// one NUL byte. The shift leaves a bucket number of 0 or 1, both buckets hold 0, and findMessage
// returns null.
constexpr std::array<TranslationEntry, 0> noEntries{};

// Module path and template together are the key and are compared byte for byte, so a template must
// match the text given to translate down to its punctuation and trailing spaces, as in "line {0},
// column {1}: "; otherwise the lookup misses and the template is shown. Each translation keeps the
// numbered placeholders of its template. The 42 entries need at least 84 buckets, which rounds up
// to 128, so the shift is 57 and the first entry starts at word 129. Their order is free, but the
// same key twice stops compilation.
constexpr auto germanEntries = std::to_array<TranslationEntry>({
   {runtimeException, "line {0}, column {1}: ", "Zeile {0}, Spalte {1}: "},
   {runtimeException, "statement too complex, stack depth limit exceeded",
    "Anweisung zu komplex, Grenze der Stacktiefe überschritten"},
   {runtimeException, "non-NULL value required", "Wert ungleich NULL erforderlich"},
   {runtimeException, "The scanned data violates the NOT NULL constraint of column \"{0}\" (line: {1}, column {2})",
    "Die gelesenen Daten verletzen die NOT-NULL-Einschränkung der Spalte \"{0}\" (Zeile: {1}, Spalte {2})"},
   {runtimeException, "tuple too large", "Tupel zu groß"},
   {runtimeException, "scalar subquery produced more than one tuple",
    "skalare Unterabfrage hat mehr als ein Tupel ergeben"},
   {runtimeException, "Expected one value but received multiple values",
    "Ein Wert wurde erwartet, aber mehrere Werte wurden empfangen"},
   {runtimeException, "division by zero", "Division durch Null"},
   {runtimeException, "numeric overflow", "numerischer Überlauf"},
   {runtimeException, "numeric underflow", "numerischer Unterlauf"},
   {runtimeException, "input out of range", "Eingabe außerhalb des gültigen Bereichs"},
   {runtimeException, "interval out of range", "Intervall außerhalb des gültigen Bereichs"},
   {runtimeException, "cannot take logarithm of zero", "Logarithmus von Null kann nicht berechnet werden"},
   {runtimeException, "cannot take logarithm of a negative number",
    "Logarithmus einer negativen Zahl kann nicht berechnet werden"},
   {runtimeException, "invalid character in input string", "ungültiges Zeichen in der Eingabezeichenkette"},
   {runtimeException, "SET requires parameter name", "SET benötigt einen Parameternamen"},
   {runtimeException, "invalid UTF-8 sequence (hex '{0}')", "ungültige UTF-8-Sequenz (hex '{0}')"},
   {runtimeException, "invalid UTF-8 sequence in file:'{0}' (hex '{1}')",
    "ungültige UTF-8-Sequenz in Datei:'{0}' (hex '{1}')"},
   {runtimeException, "invalid UTF-8 sequence in file:'{0}' line:{1} (hex '{2}')",
    "ungültige UTF-8-Sequenz in Datei:'{0}' Zeile:{1} (hex '{2}')"},
   {runtimeException, "setting '{0}' cannot be set to value '{1}': {2}",
    "Einstellung '{0}' kann nicht auf den Wert '{1}' gesetzt werden: {2}"},
   {runtimeException, "unique constraint violation", "Verletzung einer Eindeutigkeitseinschränkung"},
   {runtimeException, "unique constraint violation with uncommitted, concurrent transaction",
    "Verletzung einer Eindeutigkeitseinschränkung durch eine nicht festgeschriebene, nebenläufige Transaktion"},
   {runtimeException, "unique constraint violation with concurrent transaction",
    "Verletzung einer Eindeutigkeitseinschränkung durch eine nebenläufige Transaktion"},
   {runtimeException, "foreign key constraint violation", "Verletzung einer Fremdschlüsseleinschränkung"},
   {runtimeException, "cursor no longer exists", "Cursor existiert nicht mehr"},
   {runtimeException, "There is no database with the alias {0} attached to this session.",
    "An diese Sitzung ist keine Datenbank mit dem Alias {0} angehängt."},
   {runtimeException, "schema {0} does not exist", "Schema {0} existiert nicht"},
   {runtimeException,
    "The referenced {0} is no longer valid due to a conflict with a concurrent transaction or a previous DROP "
    "statement.",
    "Das referenzierte Objekt {0} ist wegen eines Konflikts mit einer nebenläufigen Transaktion oder einer "
    "vorherigen DROP-Anweisung nicht mehr gültig."},
   {runtimeException, "unrecognized configuration parameter '{0}'", "unbekannter Konfigurationsparameter '{0}'"},
   {runtimeException, "cannot create external table with empty file name",
    "externe Tabelle mit leerem Dateinamen kann nicht erstellt werden"},
   {runtimeException, "conflicting NULL/NOT NULL declarations for column \"{0}\"",
    "widersprüchliche NULL/NOT-NULL-Deklarationen für Spalte \"{0}\""},
   {runtimeException, "collation '{0}' for encoding 'UTF-8' does not exist",
    "Sortierfolge '{0}' für Kodierung 'UTF-8' existiert nicht"},
   {runtimeException, "unexpected null for non-nullable type", "unerwarteter NULL-Wert für einen Typ ohne NULL"},
   {runtimeException, "Cannot allocate {2} bytes of memory: The `{0}` limit of {1} bytes was exceeded.",
    "{2} Bytes Speicher können nicht belegt werden: Die Grenze `{0}` von {1} Bytes wurde überschritten."},
   {runtimeException, "The database {0} has been unloaded.", "Die Datenbank {0} wurde entladen."},
   {runtimeException, "canceled", "abgebrochen"},
   {runtimeException, "Assertion failed: {0}", "Zusicherung fehlgeschlagen: {0}"},
   {runtimeException, "The Norda database is physically corrupted: Norda detected an invalid `{0}` record.",
    "Die Norda-Datenbank ist physisch beschädigt: Norda hat einen ungültigen `{0}`-Datensatz erkannt."},
   {runtimeException, "malformed ddl record", "fehlerhafter DDL-Datensatz"},
   {runtimeException, "This table does not support INSERT BULK.", "Diese Tabelle unterstützt INSERT BULK nicht."},
   {runtimeException, "Norda was unable to allocate enough memory.", "Norda konnte nicht genug Speicher belegen."},
   {runtimeException,
    "Encryption-related features (such as `encryption_key` and `encryption_method`) are disabled in this version "
    "of Norda.",
    "Verschlüsselungsfunktionen (wie `encryption_key` und `encryption_method`) sind in dieser Version von Norda "
    "deaktiviert."},
});

// A reference template parameter must name an object with static storage, which is why the entry
// lists are namespace-scope constants. Catalogues made from the same list point to the same table
// and pool and differ only in name.
template <const auto& entries>
constexpr Translation catalogue(const char* name) {
   return Translation{translationWords<entries>.data(), translationPool<entries>.data(), name};
}

constexpr Translation deDE = catalogue<germanEntries>("de_DE");
// Listed ahead of en_US in translations, so "en" and locales cut down to it, such as "en_AU",
// select this one; the texts are the same templates either way.
constexpr Translation enGB = catalogue<noEntries>("en_GB");
// The source language: every lookup misses and yields the template.
constexpr Translation enUS = catalogue<noEntries>("en_US");
constexpr Translation esES = catalogue<noEntries>("es_ES");
constexpr Translation frFR = catalogue<noEntries>("fr_FR");
constexpr Translation itIT = catalogue<noEntries>("it_IT");
constexpr Translation jaJP = catalogue<noEntries>("ja_JP");
constexpr Translation koKR = catalogue<noEntries>("ko_KR");
constexpr Translation ptBR = catalogue<noEntries>("pt_BR");
constexpr Translation zhCN = catalogue<noEntries>("zh_CN");
constexpr Translation zhTW = catalogue<noEntries>("zh_TW");

}

// Position matters, since findTranslation returns the first name that begins with its argument:
// "zh" gives zh_CN, not zh_TW. The closing null is the only end mark for the loops over this
// array, so a new catalogue goes before it. The extern declaration in the header gives this const
// array external linkage.
const Translation* const translations[] = {&deDE, &enGB, &enUS, &esES, &frFR, &itIT,
                                           &jaJP, &koKR, &ptBR, &zhCN, &zhTW, nullptr};

}
