// The font is drawn by hand, so these checks catch slips of the pen: a missing or duplicated
// glyph, ink in the gap between characters, or a lopsided symmetric shape.
#include "core/font8x8.h"

#include <climits>
#include <map>
#include <string_view>

#include <gtest/gtest.h>

namespace {

// Characters whose glyph may use the bottom row 7; the gap test expects ink there for exactly
// these and for no other character.
constexpr std::string_view kDescenders = "gjpqy,;_";

// Column 0 is the row byte's top bit, so column 3 tests 0x10 and column 7, the gap, tests the low
// bit.
bool inked(const GlyphRows& glyph, int row, int column) {
    return (glyph[row] & (0x80u >> column)) != 0;
}

// Reflects the drawn part of the cell, columns 0 to 6, about its centre column.
GlyphRows mirrored(const GlyphRows& glyph) {
    GlyphRows result{};
    // Column 7 is never read or written, so an inked gap column is caught by the gap test rather
    // than hidden here.
    for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 7; ++column) {
            // Result column 0 takes source column 6, column 6 takes column 0, and column 3 stays
            // in place.
            if (inked(glyph, row, 6 - column)) {
                result[row] |= static_cast<std::uint8_t>(0x80u >> column);
            }
        }
    }
    return result;
}

}  // namespace

TEST(Font8x8, OnlyPrintableAsciiHasGlyphs) {
    // Runs over every char value, negative ones too where char is signed, so no byte outside 32 to
    // 126 may have a glyph.
    for (int code = CHAR_MIN; code <= CHAR_MAX; ++code) {
        const bool printable = code >= 32 && code <= 126;
        EXPECT_EQ(glyphFor(static_cast<char>(code)) != nullptr, printable) << "code " << code;
    }
}

TEST(Font8x8, SpaceIsBlankAndEveryOtherGlyphIsDistinctAndInked) {
    EXPECT_EQ(*glyphFor(' '), GlyphRows{});
    std::map<GlyphRows, char> owners;
    for (char character = '!'; character <= '~'; ++character) {
        const GlyphRows& glyph = *glyphFor(character);
        EXPECT_NE(glyph, GlyphRows{}) << "'" << character << "' is blank";
        // A failed emplace returns the earlier glyph's owner, which names the lookalike in the
        // message.
        const auto [owner, fresh] = owners.emplace(glyph, character);
        EXPECT_TRUE(fresh) << "'" << character << "' looks like '" << owner->second << "'";
    }
}

TEST(Font8x8, GlyphsLeaveTheGapColumnAndDescenderRowFree) {
    for (char character = ' '; character <= '~'; ++character) {
        const GlyphRows& glyph = *glyphFor(character);
        for (int row = 0; row < 8; ++row) {
            EXPECT_FALSE(inked(glyph, row, 7)) << "'" << character << "' row " << row;
        }
        const bool descends = kDescenders.find(character) != std::string_view::npos;
        EXPECT_EQ(glyph[7] != 0, descends) << "'" << character << "'";
    }
}

TEST(Font8x8, SymmetricShapesMirrorCorrectly) {
    for (char character : std::string_view("!\"#'*+-=^|8AHIMOTUVWXYovwx")) {
        EXPECT_EQ(mirrored(*glyphFor(character)), *glyphFor(character)) << "'" << character << "'";
    }
    // Each pair is checked one way only: the mirror of the first must be the second.
    for (std::string_view pair : {"()", "<>", "/\\", "[]", "{}", "bd"}) {
        EXPECT_EQ(mirrored(*glyphFor(pair[0])), *glyphFor(pair[1])) << pair;
    }
    for (int row = 0; row < 7; ++row) {
        // 0x10 is column 3, the centre of the drawn columns 0 to 6.
        EXPECT_EQ((*glyphFor('|'))[row], 0x10) << "'|' row " << row;
    }
}
