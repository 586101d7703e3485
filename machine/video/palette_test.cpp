#include "machine/video/palette.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/sgr_parameters.h"

namespace machine {
namespace {

// The ANSI index of each DOS colour names the same mix: ANSI bit 0 red,
// bit 1 green, bit 2 blue, bit 3 bright; in the VGA value a channel is on at
// AAh (FFh bright) and off at 00h (55h bright), brown's half green aside.
TEST(Palette, AnsiIndexMatchesTheVgaColour) {
  for (int dos = 0; dos < 16; ++dos) {
    const Rgb& c = kVgaPalette[static_cast<std::size_t>(dos)];
    int ansi = AnsiColour(dos);
    bool bright = dos >= 8;
    int on = bright ? 0xFF : 0xAA;
    int off = bright ? 0x55 : 0x00;
    EXPECT_EQ(ansi >= 8, bright) << dos;
    EXPECT_EQ(c.red, (ansi & 1) ? on : off) << dos;
    EXPECT_EQ(c.blue, (ansi & 4) ? on : off) << dos;
    if (dos == 6) {
      EXPECT_EQ(c.green, 0x55);
      EXPECT_EQ(ansi & 2, 2);
    } else {
      EXPECT_EQ(c.green, (ansi & 2) ? on : off) << dos;
    }
  }
  EXPECT_EQ(AnsiColour(1), 4);  // blue
  EXPECT_EQ(AnsiColour(6), 3);  // brown shows as the ANSI yellow
}

// The one rule for what an attribute shows: bit 7 blinks, or with a bright
// background is the bright half of the background.
TEST(Palette, PenOfAttributes) {
  struct Case {
    std::uint8_t attribute;
    bool bright_background;
    int foreground;
    int background;
    bool blink;
  };
  const Case cases[] = {
      {0x07, false, 7, 0, false}, {0x1E, false, 14, 1, false}, {0xCE, false, 14, 4, true},
      {0xCE, true, 14, 12, false}, {0xFF, false, 15, 7, true}, {0xFF, true, 15, 15, false},
      {0x70, true, 0, 7, false},
  };
  for (const Case& c : cases) {
    const AttributePen pen = PenOf(c.attribute, c.bright_background);
    EXPECT_EQ(pen.foreground, c.foreground) << std::hex << int{c.attribute} << c.bright_background;
    EXPECT_EQ(pen.background, c.background) << std::hex << int{c.attribute} << c.bright_background;
    EXPECT_EQ(pen.blink, c.blink) << std::hex << int{c.attribute} << c.bright_background;
  }
}

// No sequence holds more than 10 parameters (mlterm ignores such a one
// whole); what does not fit goes on in another.
TEST(Palette, SgrSequencesHoldTenParametersAtMost) {
  struct Case {
    std::vector<SgrParameter> parameters;
    const char* sgr;
  };
  const Case cases[] = {
      {{}, ""},
      {{kSgrReset}, "\x1b[0m"},
      {{kSgrNormalIntensity, ForegroundParameter(6, false), kSgrBlinkOff}, "\x1b[22;33;25m"},
      {{ForegroundParameter(15, true), BackgroundParameter(1, true)}, "\x1b[38;2;255;255;255;48;2;0;0;170m"},
      {{kSgrReset, ForegroundParameter(15, true), BackgroundParameter(1, true), kSgrBlink},
       "\x1b[0;38;2;255;255;255m\x1b[48;2;0;0;170;5m"},
      {{ForegroundParameter(15, true), BackgroundParameter(1, true), kSgrBlink},
       "\x1b[38;2;255;255;255;48;2;0;0;170m\x1b[5m"},
      {{kSgrReset, kSgrNormalIntensity, ForegroundParameter(7, true), BackgroundParameter(7, true), kSgrBlink},
       "\x1b[0;22;38;2;170;170;170m\x1b[48;2;170;170;170;5m"},
  };
  for (const Case& c : cases) {
    SgrSequence sgr;
    for (const SgrParameter& p : c.parameters) sgr.Add(p);
    EXPECT_EQ(std::string(sgr.data(), sgr.length()), c.sgr);
    EXPECT_EQ(sgr.empty(), c.parameters.empty());
  }
  // Every attribute in every form, from a reset.
  for (int a = 0; a < 256; ++a) {
    for (bool truecolor : {false, true}) {
      for (bool bright : {false, true}) {
        const AttributePen pen = PenOf(static_cast<std::uint8_t>(a), bright);
        SgrSequence sgr;
        sgr.Add(kSgrReset);
        sgr.Add(ForegroundParameter(pen.foreground, truecolor));
        sgr.Add(BackgroundParameter(pen.background, truecolor));
        if (pen.blink) sgr.Add(kSgrBlink);
        const std::string text(sgr.data(), sgr.length());
        EXPECT_LE(zantest::MostSgrParameters(text), kMostSgrParameters) << text.substr(1);
      }
    }
  }
}

}  // namespace
}  // namespace machine
