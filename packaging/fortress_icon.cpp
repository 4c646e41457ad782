// Draws the desktop icon from the first fortress's sprite, cell for pixel, so
// the icon is always the fortress the game shows. The black background cells
// (code 5) become transparent. Writes an RGBA PNG of the sprite's size, or a
// whole multiple of it with every cell a square of pixels (the page's icons
// are 192 and 512 pixels wide). Every row after the first is stored as its
// difference from the row above (PNG's Up filter), so a row that repeats the
// one above is all zeros; the data is then deflated with the fixed codes and
// only three kinds of repeat, the byte before, the pixel before and the row
// above, which is all a picture of big square cells needs. So no compression
// library is needed, the tool also builds for the page's build, and the
// page's first visit, which fetches the icons, stays small.
//
// Usage: zendorak_fortress_icon OUTPUT.png [SIZE]
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

#include "battlefield/sprites.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void appendBigEndian32(Bytes& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

std::uint32_t crc32(const Bytes& bytes, std::size_t from) {
    std::uint32_t crc = 0xFFFFFFFFU;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
    }
    return ~crc;
}

std::uint32_t adler32(const Bytes& bytes) {
    constexpr std::uint32_t modulus = 65521;
    std::uint32_t low = 1;
    std::uint32_t high = 0;
    for (std::uint8_t byte : bytes) {
        low = (low + byte) % modulus;
        high = (high + low) % modulus;
    }
    return (high << 16) | low;
}

// A chunk's CRC covers its type and data, not its length.
void appendChunk(Bytes& png, std::string_view type, const Bytes& data) {
    appendBigEndian32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeStart = png.size();
    png.insert(png.end(), type.begin(), type.end());
    png.insert(png.end(), data.begin(), data.end());
    appendBigEndian32(png, crc32(png, typeStart));
}

// Writes deflate's bits, least significant first.
struct BitWriter {
    Bytes bytes;
    std::uint32_t pending = 0;
    int pendingCount = 0;

    void put(std::uint32_t value, int count) {
        pending |= value << pendingCount;
        pendingCount += count;
        while (pendingCount >= 8) {
            bytes.push_back(static_cast<std::uint8_t>(pending));
            pending >>= 8;
            pendingCount -= 8;
        }
    }
    // Huffman codes go most significant bit first.
    void putCode(std::uint32_t code, int count) {
        std::uint32_t reversed = 0;
        for (int bit = 0; bit < count; ++bit) {
            reversed |= ((code >> bit) & 1U) << (count - 1 - bit);
        }
        put(reversed, count);
    }
    void flush() {
        if (pendingCount > 0) {
            bytes.push_back(static_cast<std::uint8_t>(pending));
        }
        pending = 0;
        pendingCount = 0;
    }
};

// The fixed literal/length code of one symbol (0 to 287).
void putSymbol(BitWriter& out, int symbol) {
    const auto value = static_cast<std::uint32_t>(symbol);
    if (symbol < 144) {
        out.putCode(0x30 + value, 8);
    } else if (symbol < 256) {
        out.putCode(0x190 + value - 144, 9);
    } else if (symbol < 280) {
        out.putCode(value - 256, 7);
    } else {
        out.putCode(0xC0 + value - 280, 8);
    }
}

// A repeat of `length` (3 to 258) bytes from `distance` back.
void putMatch(BitWriter& out, int length, int distance) {
    static constexpr std::array<int, 29> lengthBase{3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                    15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                    67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr std::array<int, 29> lengthExtra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    int code = 28;
    while (lengthBase.at(static_cast<std::size_t>(code)) > length) {
        --code;
    }
    putSymbol(out, 257 + code);
    out.put(static_cast<std::uint32_t>(length - lengthBase.at(static_cast<std::size_t>(code))),
            lengthExtra.at(static_cast<std::size_t>(code)));
    int distanceCode = 0;
    int base = 1;
    int extra = 0;
    // Distance codes come in pairs that share a number of extra bits.
    while (base + (1 << extra) <= distance) {
        base += 1 << extra;
        ++distanceCode;
        if (distanceCode >= 4 && distanceCode % 2 == 0) {
            ++extra;
        }
    }
    out.putCode(static_cast<std::uint32_t>(distanceCode), 5);
    out.put(static_cast<std::uint32_t>(distance - base), extra);
}

int matchLength(const Bytes& raw, std::size_t at, std::size_t distance) {
    if (at < distance) {
        return 0;
    }
    int length = 0;
    while (length < 258 && at + static_cast<std::size_t>(length) < raw.size() &&
           raw[at + static_cast<std::size_t>(length)] ==
               raw[at + static_cast<std::size_t>(length) - distance]) {
        ++length;
    }
    return length;
}

// A zlib stream of one deflate block with the fixed codes: at each byte the
// longest repeat of the byte before, the pixel before or the row above (the
// nearest on a tie: its distance costs the fewest bits), else the byte
// itself.
Bytes deflatedZlib(const Bytes& raw, std::size_t rowBytes) {
    BitWriter out;
    out.bytes = {0x78, 0x01};
    out.put(1, 1);  // the last block
    out.put(1, 2);  // fixed codes
    std::size_t at = 0;
    while (at < raw.size()) {
        int length = 0;
        std::size_t distance = 0;
        for (const std::size_t candidate : {std::size_t{1}, std::size_t{4}, rowBytes}) {
            const int repeat = matchLength(raw, at, candidate);
            if (repeat > length) {
                length = repeat;
                distance = candidate;
            }
        }
        if (length >= 3) {
            putMatch(out, length, static_cast<int>(distance));
            at += static_cast<std::size_t>(length);
        } else {
            putSymbol(out, raw[at]);
            ++at;
        }
    }
    putSymbol(out, 256);  // end of block
    out.flush();
    appendBigEndian32(out.bytes, adler32(raw));
    return out.bytes;
}

Bytes fortressPng(const Sprite& sprite, int scale) {
    // Each row starts with its filter type, 0 (none) for the first and 2
    // (Up: each byte less the one above, modulo 256) for the others, then
    // RGBA per pixel.
    const int width = sprite.width * scale;
    const int height = sprite.height * scale;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    Bytes above(rowBytes, 0);
    Bytes row(rowBytes);
    Bytes raw;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const ColourCode code = sprite.at(y / scale, x / scale);
            const Colour colour = colourCodes.at(static_cast<std::size_t>(code));
            const bool transparent = code == emptyCode || code == absentCode;
            std::uint8_t* pixel = &row[static_cast<std::size_t>(x) * 4];
            pixel[0] = static_cast<std::uint8_t>(colour >> 16);
            pixel[1] = static_cast<std::uint8_t>(colour >> 8);
            pixel[2] = static_cast<std::uint8_t>(colour);
            pixel[3] = transparent ? 0 : 0xFF;
        }
        raw.push_back(y == 0 ? 0 : 2);
        for (std::size_t i = 0; i < rowBytes; ++i) {
            raw.push_back(static_cast<std::uint8_t>(row[i] - above[i]));
        }
        above = row;
    }
    Bytes header;
    appendBigEndian32(header, static_cast<std::uint32_t>(width));
    appendBigEndian32(header, static_cast<std::uint32_t>(height));
    constexpr std::array<std::uint8_t, 5> format{
        8,  // bits per channel
        6,  // colour type: RGBA
        0,  // compression: deflate
        0,  // filter method: adaptive
        0,  // no interlace
    };
    header.insert(header.end(), format.begin(), format.end());

    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", deflatedZlib(raw, static_cast<std::size_t>(width) * 4 + 1));
    appendChunk(png, "IEND", {});
    return png;
}

}  // namespace

int main(int argc, char** argv) {
    long size = fortressSprite1.width;
    char* end = nullptr;
    if (argc == 3) {
        size = std::strtol(argv[2], &end, 10);
    }
    const bool sizeRead = argc != 3 || (end != argv[2] && *end == '\0');
    const bool sizeFits = size > 0 && size <= 4096 && size % fortressSprite1.width == 0;
    if (argc < 2 || argc > 3 || !sizeRead || !sizeFits) {
        std::fputs("usage: zendorak_fortress_icon OUTPUT.png [SIZE, a multiple of 64]\n", stderr);
        return 2;
    }
    const Bytes png = fortressPng(fortressSprite1, static_cast<int>(size) / fortressSprite1.width);
    std::ofstream file(argv[1], std::ios::binary);
    file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "zendorak_fortress_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
