// pcxconvert on images of every depth the filter delivers: each output format, read back,
// holds the pixels of the fixture's pixel table, rendered by the host's rules. The netpbm writer
// on several threads, its bands of rows made into samples on workers: the bytes of one thread.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "host/encode/netpbm_writer.h"
#include "tests/host/converted_images.h"
#include "tests/host/run_program.h"
#include "tests/host/scratch_folder.h"
#include "tests/kit/fixture_builder.h"

namespace hosttest {
namespace {

// At one bit per pixel 13 pixels fill 2 bytes and leave 3 bits over; at four bits they fill 7
// bytes and leave half a byte over.
constexpr int kWidth = 13;  // odd, so rows carry padding the host must not show
constexpr int kHeight = 7;

// One input file and what each output must read back as. `expected` is in the order of the
// fixture's pixel table, and the three layout strings are compared word for word with the layout
// the reader reports.
struct DepthCase {
    std::string name;
    fixture::Bytes file;
    std::vector<Rgb> expected;
    std::string pngLayout;
    std::string pnmLayout;  // what .pnm chooses
    std::string pamLayout;
};

// googletest prints a failing parameter through this operator; without it the message would be a
// dump of the file's bytes.
std::ostream& operator<<(std::ostream& out, const DepthCase& c) {
    return out << c.name;
}

// The three channels follow different rules, so a swapped channel or a shifted index changes the
// colour. Entry 3 is (48, 207, 21); the largest value, 255 in entry 0, still fits a byte.
std::array<uint8_t, 48> HeaderColours() {
    std::array<uint8_t, 48> palette{};
    for (int i = 0; i < 16; ++i) {
        palette[3 * i] = static_cast<uint8_t>(i * 16);
        palette[3 * i + 1] = static_cast<uint8_t>(255 - i * 16);
        palette[3 * i + 2] = static_cast<uint8_t>(i * 7);
    }
    return palette;
}

// Blue wraps modulo 256: entry 7 is (7, 248, 3), as 7 * 37 = 259. Red alone tells the 256 entries
// apart.
std::array<uint8_t, 768> TrailerColours() {
    std::array<uint8_t, 768> palette{};
    for (int i = 0; i < 256; ++i) {
        palette[3 * i] = static_cast<uint8_t>(i);
        palette[3 * i + 1] = static_cast<uint8_t>(255 - i);
        palette[3 * i + 2] = static_cast<uint8_t>(i * 37);
    }
    return palette;
}

template <std::size_t N>
Rgb Entry(const std::array<uint8_t, N>& palette, uint32_t index) {
    // The index is not checked, so it must be below N / 3. Index 2 reads bytes 6, 7 and 8.
    return {palette[3 * index], palette[3 * index + 1], palette[3 * index + 2]};
}

// Builds the expected pixels from the table that the input file was encoded from, so they owe
// nothing to the program under test.
std::vector<Rgb> Render(const std::vector<uint32_t>& pixels,
                        const std::function<Rgb(uint32_t)>& colour) {
    std::vector<Rgb> out;
    for (uint32_t pixel : pixels) out.push_back(colour(pixel));
    return out;
}

Rgb BlackOrWhite(uint32_t bit) {
    return bit ? Rgb{255, 255, 255} : Rgb{};
}
// Keeps the low 8 bits only, so a narrower level has to be scaled by the caller first, as the
// 4-bit cases do with `v * 17`.
Rgb Grey(uint32_t level) {
    return {uint8_t(level), uint8_t(level), uint8_t(level)};
}
// Red is in the high byte: 0x123456 gives (0x12, 0x34, 0x56).
Rgb Packed(uint32_t rgb) {
    return {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)};
}
// The filter's eight built-in colours: bit 2 red, bit 1 green, bit 0 blue.
Rgb EightColours(uint32_t n) {
    // 5 is binary 101, so red and blue are full and green is 0: magenta.
    return {uint8_t(n & 4 ? 255 : 0), uint8_t(n & 2 ? 255 : 0), uint8_t(n & 1 ? 255 : 0)};
}
// A 16-bit pixel's 5-bit fields, each widened to 8 bits by repeating its top bits.
Rgb Words16(uint32_t w) {
    // Repeating the top bits makes the ends of the range meet: 31 becomes 248 | 7 = 255 and 0
    // stays 0, while 16 becomes 128 | 4 = 132. A plain shift by 3 would stop at 248.
    auto widen = [](uint32_t f) { return uint8_t(f << 3 | f >> 2); };
    return {widen(w >> 10 & 31), widen(w >> 5 & 31), widen(w & 31)};
}

// Each case pairs an encoded file with pixels rendered here from the same table. A new case needs
// a name of its own made of letters, digits or underscores, since the name becomes part of the
// test's name.
std::vector<DepthCase> Cases() {
    using fixture::EncodePcx;
    using fixture::FromPixels;
    // Netpbm formats have no palette, so the palette pages share these RGB layouts with the true
    // RGB ones.
    const std::string rgbPnm = "P6 maxval 255", rgbPam = "P7 RGB maxval 255";
    std::vector<DepthCase> cases;

    auto bits = fixture::PhotoPixels(kWidth, kHeight, 1);
    cases.push_back({"OneBit", EncodePcx(FromPixels(kWidth, kHeight, 1, 1, bits)),
                     Render(bits, BlackOrWhite), "png 1-bit grey", "P4",
                     "P7 BLACKANDWHITE maxval 1"});
    // Rows of 6 bytes where 2 hold the pixels: only the first 13 pixels are shown.
    cases.push_back({"OneBitLongRows", EncodePcx(FromPixels(kWidth, kHeight, 1, 1, bits, 6)),
                     Render(bits, BlackOrWhite), "png 1-bit grey", "P4",
                     "P7 BLACKANDWHITE maxval 1"});
    cases.push_back(
        {"OneBitSnapshot", fixture::EncodeSnapshot(FromPixels(kWidth, kHeight, 1, 1, bits)),
         Render(bits, BlackOrWhite), "png 1-bit grey", "P4", "P7 BLACKANDWHITE maxval 1"});

    auto header = HeaderColours();
    // The lambdas here hold references to locals of this function. That is fine because Render
    // calls them at once and the cases keep only the finished pixels.
    auto headerColour = [&](uint32_t i) { return Entry(header, i); };
    auto nibbles = fixture::PhotoPixels(kWidth, kHeight, 15);
    // The image is taken by value, so setting the palette changes a copy and leaves the pixel
    // tables free for reuse by later cases.
    auto withHeader = [&](fixture::Image image) {
        image.headerPalette = header;
        return EncodePcx(image);
    };
    cases.push_back({"FourBitPacked", withHeader(FromPixels(kWidth, kHeight, 4, 1, nibbles)),
                     Render(nibbles, headerColour), "png 4-bit palette", rgbPnm, rgbPam});
    // The same indices as in the packed case, stored as one bit in each of four planes; the
    // expected pixels and layouts are therefore the same too.
    cases.push_back({"FourBitFromFourPlanes",
                     withHeader(FromPixels(kWidth, kHeight, 1, 4, nibbles)),
                     Render(nibbles, headerColour), "png 4-bit palette", rgbPnm, rgbPam});
    // Two-bit pixels are expected at a depth of four bits, so the PNG layout is the 4-bit one, and
    // indices 0 to 3 pick the first four header colours.
    auto twoBits = fixture::PhotoPixels(kWidth, kHeight, 3);
    cases.push_back({"FourBitFromTwoBitPlane",
                     withHeader(FromPixels(kWidth, kHeight, 2, 1, twoBits)),
                     Render(twoBits, headerColour), "png 4-bit palette", rgbPnm, rgbPam});
    // No header palette is set on this image: the colours must come from the eight built-in ones.
    auto eight = fixture::PhotoPixels(kWidth, kHeight, 7);
    cases.push_back({"FourBitFromThreePlanes", EncodePcx(FromPixels(kWidth, kHeight, 1, 3, eight)),
                     Render(eight, EightColours), "png 4-bit palette", rgbPnm, rgbPam});
    // No colours at all: every index renders black.
    cases.push_back({"FourBitSnapshotWithoutPalette",
                     fixture::EncodeSnapshot(FromPixels(kWidth, kHeight, 4, 1, nibbles)),
                     Render(nibbles, [](uint32_t) { return Rgb{}; }), "png 4-bit palette", rgbPnm,
                     rgbPam});

    auto trailer = TrailerColours();
    auto bytes = fixture::PhotoPixels(kWidth, kHeight, 255);
    auto withTrailer = [&](fixture::Image image) {
        image.trailer = trailer;
        return EncodePcx(image);
    };
    auto trailerColour = [&](uint32_t i) { return Entry(trailer, i); };
    cases.push_back({"EightBitPalette", withTrailer(FromPixels(kWidth, kHeight, 8, 1, bytes)),
                     Render(bytes, trailerColour), "png 8-bit palette", rgbPnm, rgbPam});
    // Two planes of 4 bits make one 8-bit index, so this case shares pixels, palette and layouts
    // with the one above.
    cases.push_back({"EightBitFromTwoPlanes", withTrailer(FromPixels(kWidth, kHeight, 4, 2, bytes)),
                     Render(bytes, trailerColour), "png 8-bit palette", rgbPnm, rgbPam});

    // The `paletteInfo` of 2 is what asks for grey. The pixel tables are the ones used for the
    // palette cases, so here the values must come out as levels and not as indices.
    auto grey = [&](fixture::Image image) {
        image.paletteInfo = 2;
        return EncodePcx(image);
    };
    cases.push_back({"EightBitGrey", grey(FromPixels(kWidth, kHeight, 8, 1, bytes)),
                     Render(bytes, Grey), "png 8-bit grey", "P5 maxval 255",
                     "P7 GRAYSCALE maxval 255"});
    // The files keep the 4-bit samples with maxval 15, while the pixels are compared as 8-bit
    // levels. Multiplying by 17 maps 0 to 0, 8 to 136 and 15 to 255.
    cases.push_back({"FourBitGrey", grey(FromPixels(kWidth, kHeight, 4, 1, nibbles)),
                     Render(nibbles, [](uint32_t v) { return Grey(v * 17); }), "png 4-bit grey",
                     "P5 maxval 15", "P7 GRAYSCALE maxval 15"});

    auto colours = fixture::PhotoPixels(kWidth, kHeight, 0xFFFFFF);
    cases.push_back({"RgbFromThreePlanes", EncodePcx(FromPixels(kWidth, kHeight, 8, 3, colours)),
                     Render(colours, Packed), "png 8-bit RGB", rgbPnm, rgbPam});
    cases.push_back({"RgbSnapshot",
                     fixture::EncodeSnapshot(FromPixels(kWidth, kHeight, 8, 3, colours)),
                     Render(colours, Packed), "png 8-bit RGB", rgbPnm, rgbPam});
    // 0x7FFF covers the three 5-bit fields, the only bits of a word that Words16 looks at.
    auto words = fixture::PhotoPixels(kWidth, kHeight, 0x7FFF);
    std::vector<uint16_t> words16(words.begin(), words.end());
    cases.push_back({"RgbFromSixteenBits",
                     EncodePcx(fixture::FromWords16(kWidth, kHeight, words16)),
                     Render(words, Words16), "png 8-bit RGB", rgbPnm, rgbPam});
    return cases;
}

// googletest makes a new fixture object for each test and parameter, so each conversion starts in
// a scratch folder of its own.
class DeliveredDepth : public testing::TestWithParam<DepthCase> {
  protected:
    // Converts the case's file to `output` and reads the result back.
    ConvertedImage Convert(const std::string& output, std::vector<std::string> extra = {}) {
        folder_.Write("input.pcx", GetParam().file);
        std::vector<std::string> arguments{"-o", output, "input.pcx"};
        // Extra options land after the input name, as in `-o out.img input.pcx --format ppm`, so
        // these runs also need the program to accept options there.
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        ProgramResult result = RunPcxconvert(arguments, folder_.path());
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function
        // returning an image cannot do. After a failed run the reading below is still tried.
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.err, "");
        ConvertedImage image = ReadConverted(folder_.Read(output));
        EXPECT_EQ(image.width, kWidth);
        EXPECT_EQ(image.height, kHeight);
        return image;
    }

    ScratchFolder folder_;
};

// The palette size follows the depth and not the colours in use: the two-bit case uses at most
// four indices, yet its PNG must carry 16 entries.
TEST_P(DeliveredDepth, PngKeepsTheDepthAndThePixels) {
    ConvertedImage image = Convert("out.png");
    EXPECT_EQ(image.layout, GetParam().pngLayout);
    EXPECT_EQ(image.pixels, GetParam().expected);
    if (image.layout.find("palette") != std::string::npos) {  // an entry for every index
        EXPECT_EQ(image.paletteSize, image.layout.starts_with("png 4") ? 16 : 256);
    }
}

// PPM has a single layout here, so one-bit, grey and palette pages must all be widened to RGB with
// maxval 255.
TEST_P(DeliveredDepth, PpmHoldsThePixels) {
    ConvertedImage image = Convert("out.ppm");
    EXPECT_EQ(image.layout, "P6 maxval 255");
    EXPECT_EQ(image.pixels, GetParam().expected);
}

// The extension leaves the choice to the program: P4 for one-bit pages, P5 for grey ones and P6
// for the rest.
TEST_P(DeliveredDepth, PnmChoosesTheFormatThatHoldsThePage) {
    ConvertedImage image = Convert("out.pnm");
    EXPECT_EQ(image.layout, GetParam().pnmLayout);
    EXPECT_EQ(image.pixels, GetParam().expected);
}

TEST_P(DeliveredDepth, PamHoldsThePixels) {
    ConvertedImage image = Convert("out.pam");
    EXPECT_EQ(image.layout, GetParam().pamLayout);
    EXPECT_EQ(image.pixels, GetParam().expected);
}

// ReadConverted is given the bytes without the file name, so the layout it reports shows what was
// really written under the `.img` name.
TEST_P(DeliveredDepth, FormatOptionOverridesTheExtension) {
    ConvertedImage image = Convert("out.img", {"--format", "ppm"});
    EXPECT_EQ(image.layout, "P6 maxval 255");
    EXPECT_EQ(image.pixels, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Pcxconvert, DeliveredDepth, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// PBM and PGM take the pages they can hold without loss.
TEST(PcxconvertNarrowFormats, PbmAndPgmHoldOneBitAndGreyPages) {
    struct Case {
        std::string name;
        fixture::Image image;
        std::string output;
        std::string layout;
        std::vector<Rgb> expected;
    };
    auto bits = fixture::PhotoPixels(kWidth, kHeight, 1);
    auto nibbles = fixture::PhotoPixels(kWidth, kHeight, 15);
    fixture::Image greyFour = fixture::FromPixels(kWidth, kHeight, 4, 1, nibbles);
    greyFour.paletteInfo = 2;
    // A one-bit page as PGM is expected with samples up to 255, whereas 4-bit grey keeps maxval
    // 15. The same one-bit pixels must read back from both PBM and PGM.
    const std::vector<Case> cases = {
        {"one bit as PBM", fixture::FromPixels(kWidth, kHeight, 1, 1, bits), "out.pbm", "P4",
         Render(bits, BlackOrWhite)},
        {"one bit as PGM", fixture::FromPixels(kWidth, kHeight, 1, 1, bits), "out.pgm",
         "P5 maxval 255", Render(bits, BlackOrWhite)},
        {"4-bit grey as PGM", greyFour, "out.pgm", "P5 maxval 15",
         Render(nibbles, [](uint32_t v) { return Grey(v * 17); })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        folder.Write("input.pcx", fixture::EncodePcx(c.image));
        ProgramResult result = RunPcxconvert({"-o", c.output, "input.pcx"}, folder.path());
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        ConvertedImage image = ReadNetpbm(folder.Read(c.output));
        EXPECT_EQ(image.layout, c.layout);
        EXPECT_EQ(image.pixels, c.expected);
    }
}

using pcxhost::ImageKind;
using pcxhost::OutputFormat;
using pcxhost::PageImage;

// The first fields describe the page that MakePage builds; `formats` lists the outputs it is
// written in. RGBA is paired with PAM alone, the one format here with room for alpha.
struct WriterCase {
    const char* name;
    ImageKind kind;
    int bitsPerPixel;
    bool alpha;
    int colours;  // palette entries; fewer than the indices reach, so some render black
    std::vector<OutputFormat> formats;
};

// The write failure test takes its page by position, entry 2, the 8-bit palette. Adding or moving
// entries before it changes what that test writes.
const WriterCase kWriterCases[] = {
    {"one-bit",
     ImageKind::OneBit,
     1,
     false,
     0,
     {OutputFormat::Pbm, OutputFormat::Pgm, OutputFormat::Pam, OutputFormat::Ppm}},
    {"4-bit palette", ImageKind::Palette, 4, false, 11, {OutputFormat::Pam, OutputFormat::Ppm}},
    {"8-bit palette", ImageKind::Palette, 8, false, 200, {OutputFormat::Pam, OutputFormat::Ppm}},
    {"4-bit grey",
     ImageKind::Grey,
     4,
     false,
     0,
     {OutputFormat::Pgm, OutputFormat::Pam, OutputFormat::Ppm}},
    {"8-bit grey",
     ImageKind::Grey,
     8,
     false,
     0,
     {OutputFormat::Pgm, OutputFormat::Pam, OutputFormat::Ppm}},
    {"RGB", ImageKind::Rgb, 24, false, 0, {OutputFormat::Pam, OutputFormat::Ppm}},
    {"RGBA", ImageKind::Rgb, 32, true, 0, {OutputFormat::Pam}},
};

// The generator is passed by reference and moves on with each colour, so the order of calls
// decides which palette and rows a case gets.
PageImage MakePage(const WriterCase& c, int width, int height, std::mt19937& random) {
    PageImage page;
    page.kind = c.kind;
    page.width = width;
    page.height = height;
    page.bitsPerPixel = c.bitsPerPixel;
    page.alpha = c.alpha;
    // Eleven colours on a 4-bit page leave indices 11 to 15 without an entry, and the noise rows
    // can still hold them.
    for (int i = 0; i < c.colours; ++i)
        page.palette.push_back({uint8_t(random()), uint8_t(random()), uint8_t(random())});
    return page;
}

// Delivered rows of noise, padding bits included, and a run of one index in every third.
std::vector<std::vector<uint8_t>> NoiseRows(const PageImage& page, std::mt19937& random) {
    // RowBytes sets the length of each row. Rows 2, 5, 8 and so on repeat their own number: on an
    // 8-bit page row 5 is index 5 throughout.
    std::vector<std::vector<uint8_t>> rows(page.height, std::vector<uint8_t>(page.RowBytes()));
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t i = 0; i < rows[y].size(); ++i)
            rows[y][i] = y % 3 == 2 ? uint8_t(y) : uint8_t(random());
    return rows;
}

// The first `given` of `rows` through a netpbm writer into `out`, then its Finish.
void WriteRows(std::FILE* out, OutputFormat format, const PageImage& page,
               const std::vector<std::vector<uint8_t>>& rows, std::size_t given, unsigned threads,
               std::size_t bandBytes) {
    // `given` must not exceed the number of rows. The writer is local, so it is destroyed before
    // the caller closes `out`, also when a write throws.
    pcxhost::NetpbmWriter writer(format, page, out, threads, bandBytes);
    for (std::size_t y = 0; y < given; ++y) writer.WriteRow(rows[y].data());
    writer.Finish();
}

fixture::Bytes WriteNetpbm(OutputFormat format, const PageImage& page,
                           const std::vector<std::vector<uint8_t>>& rows, std::size_t given,
                           unsigned threads, std::size_t bandBytes) {
    char* buffer = nullptr;
    std::size_t size = 0;
    // The memory stream sets `buffer` and `size` reliably only on a flush or close, and the buffer
    // then belongs to the caller. Hence the order below: close, copy, free.
    std::FILE* out = open_memstream(&buffer, &size);
    if (out == nullptr) throw std::runtime_error("open_memstream failed");
    WriteRows(out, format, page, rows, given, threads, bandBytes);
    std::fclose(out);
    fixture::Bytes bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

TEST(NetpbmBands, SeveralThreadsWriteTheBytesOfOneAcrossBandEdges) {
    // A fixed seed gives the same pages on each run, so a failure can be repeated.
    std::mt19937 random(17);
    for (const WriterCase& c : kWriterCases) {
        for (OutputFormat format : c.formats) {
            for (int width : {1, 13, 300}) {
                for (int height : {1, 2, 7, 33}) {
                    // Page and rows are made once and shared by all band sizes and thread counts,
                    // so those outputs differ only through the writer's settings.
                    const PageImage page = MakePage(c, width, height, random);
                    const auto rows = NoiseRows(page, random);
                    // One row a band, a few, and more than the page has.
                    for (std::size_t bandBytes : {1, 100, 4000}) {
                        // The page whole, and cut short: fewer rows than its height are
                        // written as far as they came.
                        for (std::size_t given : {std::size_t(height), std::size_t(height / 2)}) {
                            // The bytes are compared inside EXPECT_TRUE to keep a mismatch from
                            // printing whole files; this text says which combination failed. For a
                            // height of 1, half the height is 0, which covers Finish with no row
                            // at all.
                            const std::string where =
                                std::string(c.name) + " as " +
                                std::string(pcxhost::Extension(format)) + ", " +
                                std::to_string(width) + " x " + std::to_string(height) + ", " +
                                std::to_string(given) + " rows given, bands of " +
                                std::to_string(bandBytes) + " bytes";
                            // The reference is made with the same band size, so the thread count
                            // is the only thing that differs in the comparison below.
                            const fixture::Bytes serial =
                                WriteNetpbm(format, page, rows, given, 1, bandBytes);
                            for (unsigned threads : {2u, 4u})
                                EXPECT_TRUE(WriteNetpbm(format, page, rows, given, threads,
                                                        bandBytes) == serial)
                                    << where << ", " << threads << " threads";
                        }
                    }
                }
            }
        }
    }
}

// A stream whose writes fail with `error` once `room` bytes have gone.
struct FailingStream {
    std::size_t room;
    int error;
};

// Counts the bytes and drops them. A write that does not fit fails whole and leaves `room` alone:
// with 500 left, 600 bytes fail and a later 100 would still pass. errno carries the reason to the
// writer.
ssize_t FailingWrite(void* cookie, const char* /*data*/, std::size_t size) {
    auto& stream = *static_cast<FailingStream*>(cookie);
    if (size > stream.room) {
        errno = stream.error;
        return -1;
    }
    stream.room -= size;
    return ssize_t(size);
}

TEST(NetpbmBands, AWriteFailureIsReportedAsOnOneThread) {
    std::mt19937 random(5);
    // As PAM this page is RGB, 50 * 3 = 150 bytes a row and 6000 for the 40 rows, far beyond the
    // stream's 2000, so the failure comes partway through the page.
    const PageImage page = MakePage(kWriterCases[2], 50, 40, random);
    const auto rows = NoiseRows(page, random);
    for (int error : {ENOSPC, EPIPE}) {
        for (unsigned threads : {1u, 3u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::strerror(error));
            FailingStream stream{2000, error};
            std::FILE* out = fopencookie(&stream, "w", {nullptr, FailingWrite, nullptr, nullptr});
            ASSERT_NE(out, nullptr);
            // Without a buffer the bytes reach FailingWrite while the writer is at work. Buffered
            // ones could wait for fclose, whose result is not looked at here. This has to come
            // before the first write.
            std::setvbuf(out, nullptr, _IONBF, 0);
            // Stays "none" when nothing is thrown, which matches neither expected text and so
            // fails the test.
            std::string failure = "none";
            try {
                WriteRows(out, OutputFormat::Pam, page, rows, rows.size(), threads, 500);
            } catch (const pcxhost::BrokenPipe&) {
                failure = "broken pipe";
            } catch (const pcxhost::WriteError& e) {
                failure = e.what();
            }
            std::fclose(out);
            // EPIPE must arrive as its own exception type, while the other error must carry
            // exactly the system's text for it, whatever the number of threads.
            EXPECT_EQ(failure, error == EPIPE ? "broken pipe" : std::strerror(ENOSPC));
        }
    }
}

}  // namespace
}  // namespace hosttest
