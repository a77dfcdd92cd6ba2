#pragma once

// A software renderer that also notes what it is asked to draw: each glyph with its font, colour and
// position on the image, and the colour of each filled path. Lets a test check which font and colour a
// text was drawn in, which pixels alone cannot tell.

#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

class RecordingContext : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    struct Glyph
    {
        int number;
        juce::Font font;
        juce::Colour colour;
        juce::Point<float> position;
    };

    explicit RecordingContext (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        juce::Point<float> origin;
        origin.applyTransform (stack->transform.getTransformWith (t));
        glyphs.push_back ({ glyphNumber, getFont(), stack->fillType.colour, origin });
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
    }

    void fillPath (const juce::Path& path, const juce::AffineTransform& t) override
    {
        pathColours.push_back (stack->fillType.colour);
        juce::LowLevelGraphicsSoftwareRenderer::fillPath (path, t);
    }

    std::vector<Glyph> glyphs;
    std::vector<juce::Colour> pathColours;
};

// An image with a recording context and a Graphics on it.
struct Canvas
{
    Canvas (int width, int height) : image (juce::Image::ARGB, width, height, true), context (image), g (context) {}

    juce::Colour at (int x, int y) const
    {
        return image.getPixelAt (x, y);
    }
    juce::uint8 alphaAt (int x, int y) const
    {
        return image.getPixelAt (x, y).getAlpha();
    }

    juce::Image image;
    RecordingContext context;
    juce::Graphics g;
};
