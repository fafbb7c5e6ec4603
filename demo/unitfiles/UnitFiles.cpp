// qiwu-demo-unitfiles: writes the title file KEY.dat and the icon KEY.gif of a demo application.
//   qiwu-demo-unitfiles KEY OUTPUT-FOLDER
// Qt reads GIF but cannot write it, so the icon is encoded here: a 16-colour palette image in GIF89a
// whose LZW stream holds literal codes only, with a clear code every few codes so that the code width
// never grows: plain to write, and read by every decoder. The written icon is read back through Qt and
// compared pixel by pixel, so a faulty encoding fails the build instead of showing a blank item in the
// launcher.
#include "common/os/Encoding.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int iconWidth = 155; // the launcher's icon cell, so that nothing is scaled
constexpr int iconHeight = 140;
constexpr int minCodeSize = 4; // 16 colours
constexpr int clearCode = 1 << minCodeSize;
constexpr int endCode = clearCode + 1;
constexpr int codeWidth = minCodeSize + 1;
// After a clear code the decoder adds a table entry for every code but the first and widens its codes
// when the table reaches 2^codeWidth; a new clear code well before that keeps every code 5 bits wide.
constexpr int literalsPerClear = clearCode - 3;

struct Rgb {
    std::uint8_t r, g, b;
};

// Index 0 is the grey that the launcher treats as transparent, and the GIF says so as well, so the
// icon also sits cleanly on the web pages.
enum Colour : std::uint8_t {
    Grey,
    White,
    Ink,
    Shadow,
    Notes,
    NotesDark,
    Line,
    Margin,
    Stock,
    StockDark,
    Gold,
    Soft
};
constexpr std::array<Rgb, 16> palette{{{128, 128, 128},
                                       {255, 255, 255},
                                       {51, 51, 51},
                                       {96, 96, 96},
                                       {245, 154, 35},
                                       {214, 118, 10},
                                       {120, 170, 230},
                                       {230, 80, 70},
                                       {22, 160, 133},
                                       {14, 118, 98},
                                       {255, 205, 60},
                                       {235, 245, 242},
                                       {0, 0, 0},
                                       {0, 0, 0},
                                       {0, 0, 0},
                                       {0, 0, 0}}};

class Canvas {
public:
    Canvas() : m_pixels(static_cast<std::size_t>(iconWidth * iconHeight), Grey) {}

    void fill(int x, int y, int w, int h, Colour colour) { fillRound(x, y, w, h, 0, colour); }

    // A rectangle with quarter-circle corners of radius r.
    void fillRound(int x, int y, int w, int h, int r, Colour colour) {
        for (int py = y; py < y + h; ++py) {
            for (int px = x; px < x + w; ++px) {
                const int dx = px < x + r ? x + r - px : (px >= x + w - r ? px - (x + w - r - 1) : 0);
                const int dy = py < y + r ? y + r - py : (py >= y + h - r ? py - (y + h - r - 1) : 0);
                if (dx * dx + dy * dy <= r * r) {
                    set(px, py, colour);
                }
            }
        }
    }

    const std::vector<std::uint8_t>& pixels() const { return m_pixels; }

private:
    void set(int x, int y, Colour colour) {
        if (x >= 0 && y >= 0 && x < iconWidth && y < iconHeight) {
            m_pixels[static_cast<std::size_t>(y * iconWidth + x)] = colour;
        }
    }

    std::vector<std::uint8_t> m_pixels;
};

// A tile of 104 x 104 in the middle of the cell, with a soft shadow below it.
void drawTile(Canvas& canvas, Colour face, Colour edge) {
    canvas.fillRound(27, 22, 104, 104, 22, Shadow);
    canvas.fillRound(25, 18, 104, 104, 22, edge);
    canvas.fillRound(25, 18, 104, 100, 22, face);
}

void drawNotes(Canvas& canvas) {
    drawTile(canvas, Notes, NotesDark);
    canvas.fillRound(47, 34, 60, 70, 6, White);
    canvas.fill(57, 34, 3, 70, Margin);
    for (int line = 0; line < 5; ++line) {
        canvas.fill(64, 46 + line * 11, 36, 3, Line);
    }
    canvas.fillRound(70, 28, 14, 12, 4, Ink); // the clip at the top
}

void drawStock(Canvas& canvas) {
    drawTile(canvas, Stock, StockDark);
    canvas.fillRound(41, 32, 72, 72, 8, Soft);
    const std::array<int, 4> heights{18, 30, 24, 44};
    for (std::size_t i = 0; i < heights.size(); ++i) {
        canvas.fill(49 + static_cast<int>(i) * 15, 94 - heights[i], 10, heights[i],
                    i == 3 ? Gold : StockDark);
    }
    canvas.fill(45, 94, 64, 3, Ink);
}

class BitWriter {
public:
    void put(int code, int width) {
        m_buffer |= static_cast<std::uint32_t>(code) << m_bits;
        m_bits += width;
        while (m_bits >= 8) {
            m_bytes.push_back(static_cast<char>(m_buffer & 0xFFu));
            m_buffer >>= 8;
            m_bits -= 8;
        }
    }
    std::string finish() {
        if (m_bits > 0) {
            m_bytes.push_back(static_cast<char>(m_buffer & 0xFFu));
        }
        m_buffer = 0;
        m_bits = 0;
        return m_bytes;
    }

private:
    std::string m_bytes;
    std::uint32_t m_buffer = 0;
    int m_bits = 0;
};

void putWord(std::string& out, int value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

std::string encodeGif(const std::vector<std::uint8_t>& pixels) {
    std::string out = "GIF89a";
    putWord(out, iconWidth);
    putWord(out, iconHeight);
    out.push_back(static_cast<char>(0xF3)); // global colour table of 2^(3+1) entries, 8-bit colour
    out.push_back(0);                       // background: index 0
    out.push_back(0);                       // no aspect ratio
    for (const Rgb& colour : palette) {
        out.push_back(static_cast<char>(colour.r));
        out.push_back(static_cast<char>(colour.g));
        out.push_back(static_cast<char>(colour.b));
    }
    // Graphic control extension: index 0 is transparent.
    out += std::string("\x21\xF9\x04\x01\x00\x00\x00\x00", 8);
    out.push_back(0x2C);
    putWord(out, 0);
    putWord(out, 0);
    putWord(out, iconWidth);
    putWord(out, iconHeight);
    out.push_back(0); // no local colour table, not interlaced

    BitWriter bits;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (i % literalsPerClear == 0) {
            bits.put(clearCode, codeWidth);
        }
        bits.put(pixels[i], codeWidth);
    }
    bits.put(endCode, codeWidth);
    const std::string stream = bits.finish();

    out.push_back(static_cast<char>(minCodeSize));
    for (std::size_t at = 0; at < stream.size(); at += 255) {
        const std::size_t length = std::min<std::size_t>(255, stream.size() - at);
        out.push_back(static_cast<char>(length));
        out.append(stream, at, length);
    }
    out.push_back(0);    // end of the image data
    out.push_back(0x3B); // trailer
    return out;
}

// Empty when the bytes decode to exactly the pixels; otherwise what differs.
std::string checkDecoded(const std::string& gif, const std::vector<std::uint8_t>& pixels) {
    const QImage image = QImage::fromData(QByteArrayView(gif.data(), static_cast<qsizetype>(gif.size())))
                             .convertToFormat(QImage::Format_ARGB32);
    if (image.isNull() || image.width() != iconWidth || image.height() != iconHeight) {
        return "Qt does not read the icon as a " + std::to_string(iconWidth) + " x " +
               std::to_string(iconHeight) + " picture";
    }
    for (int y = 0; y < iconHeight; ++y) {
        for (int x = 0; x < iconWidth; ++x) {
            const std::uint8_t index = pixels[static_cast<std::size_t>(y * iconWidth + x)];
            const QRgb got = image.pixel(x, y);
            const Rgb& want = palette[index];
            const bool same = index == Grey ? qAlpha(got) == 0
                                            : qAlpha(got) == 255 && qRed(got) == want.r &&
                                                  qGreen(got) == want.g && qBlue(got) == want.b;
            if (!same) {
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + " reads back wrong";
            }
        }
    }
    return {};
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

struct DemoApp {
    std::string_view key;
    std::string_view title; // UTF-8 here, GBK in the file
    void (*draw)(Canvas&);
};

constexpr std::array<DemoApp, 2> demoApps{
    {{"notes", "便签记事本", drawNotes}, {"stock", "进价利润计算器", drawStock}}};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: qiwu-demo-unitfiles KEY OUTPUT-FOLDER\n";
        return 2;
    }
    const std::string_view key = argv[1];
    const std::string folder = argv[2];
    for (const DemoApp& app : demoApps) {
        if (app.key != key) {
            continue;
        }
        const std::optional<std::string> title = qiwu::os::utf8ToGbk(app.title);
        Canvas canvas;
        app.draw(canvas);
        const std::string gif = encodeGif(canvas.pixels());
        if (const std::string problem = checkDecoded(gif, canvas.pixels()); !problem.empty()) {
            std::cerr << "qiwu-demo-unitfiles: " << key << ".gif: " << problem << "\n";
            return 1;
        }
        const std::string base = folder + "/" + std::string(key);
        if (!title || !writeFile(base + ".dat", "[ini]\r\nbt=" + *title + "\r\n") ||
            !writeFile(base + ".gif", gif)) {
            std::cerr << "qiwu-demo-unitfiles: cannot write " << base << ".dat or .gif\n";
            return 1;
        }
        return 0;
    }
    std::cerr << "qiwu-demo-unitfiles: no demo application \"" << key << "\"\n";
    return 2;
}
