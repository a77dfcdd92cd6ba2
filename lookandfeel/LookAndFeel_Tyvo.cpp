#include "lookandfeel/LookAndFeel_Tyvo.h"

// Built with the Tyvo scheme, the V4 base assigns its whole colour table from it (JUCE 7.0.5 keeps
// that set-up private), so nothing here ever draws with the framework's own dark scheme.
LookAndFeel_Tyvo::LookAndFeel_Tyvo() : juce::LookAndFeel_V4 (getDarkColourScheme()) {}

LookAndFeel_Tyvo::~LookAndFeel_Tyvo() = default;

LookAndFeel_Tyvo::ColourScheme LookAndFeel_Tyvo::getDarkColourScheme()
{
    return { 0xff323e44, 0xff162933, 0xff323e44, 0xff8e989b, 0xffffffff,
             0xff42a2c8, 0xffffffff, 0xff181f22, 0xffffffff };
}

LookAndFeel_Tyvo::ColourScheme LookAndFeel_Tyvo::getGreyColourScheme()
{
    return { 0xff505050, 0xff424242, 0xff606060, 0xffa6a6a6, 0xffffffff,
             0xff21ba90, 0xff000000, 0xffffffff, 0xffffffff };
}
