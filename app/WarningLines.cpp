/*
 * Picks the two warning lines for a language code from a fixed table of translations, and finds
 * the user's language code through the Windows locale query. warningLinesFor scans the table in
 * order and falls back to English; its result also tells the caller whether the Hebrew font is
 * needed. userLanguageCode gives the code that warningLinesFor takes.
 */
#include "app/WarningLines.h"

#include "platform/locale/LocaleInfo.h"

namespace
{
// One table row: a language code and its two lines, held as UTF-8 byte strings.
struct Translation
{
    const char* language;
    const char* line1;
    const char* line2;
};

// UTF-8 source text.
const Translation translations[] = {
    { "es", "Una vez completada la programación del firmware, el dispositivo Tyvo debe ser apagado para activar el nuevo firmware.",
      "Por favor, cierre todas las demás aplicaciones antes de programar el firmware." },
    { "fr", "Une fois la programmation du firmware terminée, le dispositif Tyvo doit être éteint pour activer le nouveau firmware.",
      "Veuillez fermer toutes les autres applications avant de programmer le firmware." },
    { "ru",
      "После завершения программирования микропрограммы устройство Tyvo необходимо выключить, чтобы активировать новую микропрограмму.",
      "Перед программированием микропрограммы закройте все другие приложения." },
    { "pt",
      "Assim que a programação do firmware estiver concluída, o dispositivo Tyvo deve ser desligado para que o novo firmware se torne "
      "ativo.",
      "Feche todos os outros aplicativos antes de programar o firmware." },
    { "id", "Setelah pemrograman firmware selesai, perangkat Tyvo harus dimatikan agar firmware baru menjadi aktif.",
      "Harap tutup semua aplikasi lain sebelum memprogram firmware." },
    { "it", "Una volta completata la programmazione del firmware, il dispositivo Tyvo deve essere spento per attivare il nuovo firmware.",
      "Si prega di chiudere tutte le altre applicazioni prima di programmare il firmware." },
    { "de",
      "Sobald die Firmware-Programmierung abgeschlossen ist, muss das Tyvo-Gerät ausgeschaltet werden, damit die neue Firmware aktiv wird.",
      "Bitte schließen Sie alle anderen Anwendungen, bevor Sie die Firmware programmieren." },
    { "sv",
      "När programmeringen av den fasta programvaran är klar måste Tyvo - enheten stängas av för att aktivera den nya fasta programvaran.",
      "Stäng alla andra program innan du programmerar den fasta programvaran." },
    { "da", "Når programmeringen af firmware er afsluttet, skal Tyvo-enheden slukkes, for at den nye firmware kan blive aktiv.",
      "Luk alle andre programmer, før du programmerer firmware." },
    { "fi", "Kun laiteohjelmiston ohjelmointi on valmis, Tyvo-laite on kytkettävä pois päältä uuden laiteohjelmiston aktivoimiseksi.",
      "Sulje kaikki muut sovellukset ennen laiteohjelmiston ohjelmointia." },
    { "nl",
      "Zodra het programmeren van de firmware is voltooid, moet het Tyvo-apparaat worden uitgeschakeld om de nieuwe firmware actief te "
      "laten worden.",
      "Sluit alle andere toepassingen voordat u firmware gaat programmeren." },
    { "el",
      "Μόλις ολοκληρωθεί ο προγραμματισμός του υλικολογισμικού, η συσκευή Tyvo πρέπει να απενεργοποιηθεί για να ενεργοποιηθεί το νέο "
      "υλικολογισμικό.",
      "Παρακαλούμε κλείστε όλες τις άλλες εφαρμογές πριν από τον προγραμματισμό του υλικολογισμικού." },
    { "he", "לאחר השלמת תכנות הקושחה, יש לכבות את מכשיר Tyvo כדי שהקושחה החדשה תפעל.", "אנא סגור את כל שאר היישומים לפני תכנות הקושחה." },
};

// Only this code sets the hebrew flag of the result.
constexpr const char* kHebrew = "he";

// A juce::String made straight from a char pointer reads it as ASCII, so the multibyte characters
// of the translations must go through CharPointer_UTF8.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}
} // namespace

WarningLines warningLinesFor (const juce::String& language)
{
    // An exact, case-sensitive match on the code: "de" gives the German row, while "DE", "de-AT"
    // or an empty code find no row.
    for (const auto& t : translations)
        if (language == t.language)
            return { utf8 (t.line1), utf8 (t.line2), language == kHebrew };

    // The English fallback is plain ASCII, so it needs no UTF-8 conversion, and it never asks for
    // the Hebrew font.
    return { "Once firmware programming is complete, the Tyvo device must be turned off to activate the new firmware.",
             "Please close all other applications before programming the firmware.", false };
}

juce::String userLanguageCode()
{
    // The buffer starts zeroed and the query may use only 255 of its 256 characters, so the last
    // one stays a terminator whatever is written.
    wchar_t buffer[256] = {};
    // A positive return is the count of characters written; 0 means the query failed, and the code
    // then falls back to "en".
    if (GetLocaleInfoW (LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, buffer, 255) > 0)
        return juce::String (buffer);
    return "en";
}
