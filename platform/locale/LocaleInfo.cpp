#include "platform/locale/LocaleInfo.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace
{
std::string messagesLocale()
{
    // The order the C library itself consults for messages.
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (const char* value = std::getenv (name); value != nullptr && *value != '\0')
            return value;
    return {};
}

// "language[_territory][.codeset][@modifier]": the language part when it is two or three letters.
std::string languageOf (const std::string& locale)
{
    std::string language;
    for (char c : locale)
    {
        if (c == '_' || c == '.' || c == '@')
            break;
        if (! std::isalpha (static_cast<unsigned char> (c)))
            return "en";
        language += static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
    }
    if (language.size() < 2 || language.size() > 3)
        return "en"; // "C", "POSIX" and anything else that names no language
    return language;
}
} // namespace

int GetLocaleInfoW (LCID locale, LCTYPE type, wchar_t* data, int size)
{
    if (locale != LOCALE_USER_DEFAULT || type != LOCALE_SISO639LANGNAME || data == nullptr)
        return 0;

    const auto language = languageOf (messagesLocale());

    const auto needed = static_cast<int> (language.size()) + 1;
    if (size < needed)
        return 0;
    for (size_t i = 0; i < language.size(); ++i)
        data[i] = static_cast<wchar_t> (language[i]);
    data[language.size()] = 0;
    return needed;
}
