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

TEST(Palette, SgrForAttributes) {
  struct Case {
    std::uint8_t attribute;
    bool truecolor;
    bool bright_background;
    const char* sgr;
  };
  const Case cases[] = {
      {0x07, false, false, "\x1b[0;37;40m"},
      {0x1E, false, false, "\x1b[0;93;44m"},
      {0x4C, false, false, "\x1b[0;91;41m"},
      {0xCE, false, false, "\x1b[0;93;41;5m"},
      {0xCE, false, true, "\x1b[0;93;101m"},
      // 24-bit: the reset and both colours are 11 parameters, two sequences.
      {0x1F, true, false, "\x1b[0;38;2;255;255;255m\x1b[48;2;0;0;170m"},
      {0x96, true, false, "\x1b[0;38;2;170;85;0m\x1b[48;2;0;0;170;5m"},
      {0x96, true, true, "\x1b[0;38;2;170;85;0m\x1b[48;2;85;85;255m"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SgrFor(c.attribute, c.truecolor, c.bright_background), c.sgr)
        << std::hex << int{c.attribute} << " " << c.truecolor << c.bright_background;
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
  // Every attribute in every form.
  for (int a = 0; a < 256; ++a) {
    for (bool truecolor : {false, true}) {
      for (bool bright : {false, true}) {
        const std::string sgr = SgrFor(static_cast<std::uint8_t>(a), truecolor, bright);
        EXPECT_LE(zantest::MostSgrParameters(sgr), kMostSgrParameters) << sgr.substr(1);
      }
    }
  }
}

}  // namespace
}  // namespace machine
