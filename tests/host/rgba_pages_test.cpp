// pcxconvert asks the filter for RGBA rows: the corpus's pages of 4 planes of 8 bits come out as
// ImageMagick decodes them, with their alpha in PNG (RGBA) and PAM (RGB_ALPHA), with their colour
// alone in PPM and PNM, which say once a page that the alpha was dropped; --info names them RGBA.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "host/kit/page_image.h"
#include "host/kit/pixel_rows.h"
#include "tests/host/converted_images.h"
#include "tests/host/run_program.h"
#include "tests/host/scratch_folder.h"
#include "tests/kit/rgba_references.h"
#include "tests/kit/sha256.h"

namespace {

using hosttest::ScratchFolder;

const std::filesystem::path kCorpus = PCXFILTER_CORPUS_DIR;

fixture::Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return fixture::Bytes(std::istreambuf_iterator<char>(in), {});
}

// The references grouped by file, in the table's order of pages.
std::map<std::string, std::vector<kit::RgbaReference>> ByFile() {
    std::map<std::string, std::vector<kit::RgbaReference>> files;
    for (const kit::RgbaReference& ref : kit::RgbaReferences(kCorpus))
        files[ref.file].push_back(ref);
    return files;
}

std::string Count(std::string_view text, std::string_view what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return std::to_string(n);
}

TEST(PcxconvertRgba, EveryFormatGivesImageMagicksPixels) {
    const auto files = ByFile();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << kCorpus;
    int pagesChecked = 0;
    for (const auto& [name, pages] : files) {
        if (pages.front().hostile) continue;
        SCOPED_TRACE(name);
        ScratchFolder folder;
        folder.Write("in.pcx", ReadFile(kCorpus / name));
        const bool several = pages.size() > 1;
        for (const std::string format : {"png", "pam", "ppm", "pnm"}) {
            SCOPED_TRACE(format);
            const std::string out = several ? "page-%d." + format : "page-1." + format;
            const auto run = hosttest::RunPcxconvert({"-q", "-o", out, "in.pcx"}, folder.path());
            ASSERT_EQ(run.exitStatus, 0) << run.err;
            const bool keepsAlpha = format == "png" || format == "pam";
            // Once a page, for the formats without alpha.
            EXPECT_EQ(Count(run.err, "holds no alpha: the page's alpha was dropped"),
                      keepsAlpha ? "0" : std::to_string(pages.size()));
            for (const kit::RgbaReference& ref : pages) {
                const std::string page = "page-" + std::to_string(ref.page + 1) + "." + format;
                const hosttest::ConvertedImage image = hosttest::ReadConverted(folder.Read(page));
                ASSERT_EQ(image.width, ref.width) << page;
                ASSERT_EQ(image.height, ref.height) << page;
                if (keepsAlpha) {
                    EXPECT_EQ(image.layout,
                              format == "png" ? "png 8-bit RGBA" : "P7 RGB_ALPHA maxval 255");
                    EXPECT_EQ(kit::Sha256Hex(image.RgbaBytes()), ref.rgbaSha) << page;
                } else {
                    EXPECT_EQ(image.layout, "P6 maxval 255");
                    EXPECT_TRUE(image.alpha.empty());
                    EXPECT_EQ(kit::Sha256Hex(image.RgbBytes()), ref.rgbSha) << page;
                }
                ++pagesChecked;
            }
        }
    }
    EXPECT_EQ(pagesChecked, 4 * (2 + 70));
}

TEST(PcxconvertRgba, InfoShowsTheAlpha) {
    if (ByFile().empty()) GTEST_SKIP() << "no corpus at " << kCorpus;
    ScratchFolder folder;
    folder.Write("dice.pcx", ReadFile(kCorpus / "real/kde_dice_rgba.pcx"));
    const auto table = hosttest::RunPcxconvert({"--info", "dice.pcx"}, folder.path());
    EXPECT_EQ(table.exitStatus, 0);
    EXPECT_EQ(table.out,
              "FILE      PAGE  TYPE  WIDTH  HEIGHT  BITS  KIND  COLOURS    DPI\n"
              "dice.pcx     1  PCX      63      47    32  RGBA        -  96x96\n");
    const auto json = hosttest::RunPcxconvert({"--json", "dice.pcx"}, folder.path());
    EXPECT_NE(json.out.find("\"kind\": \"RGBA\""), std::string::npos) << json.out;
}

// The hostile one, whose planes are shorter than its width, is refused by its field.
TEST(PcxconvertRgba, PlanesShorterThanTheWidthAreRefused) {
    if (ByFile().empty()) GTEST_SKIP() << "no corpus at " << kCorpus;
    ScratchFolder folder;
    folder.Write("short.pcx", ReadFile(kCorpus / "real/sail_TALOS-2025-2217.pcx"));
    const auto run = hosttest::RunPcxconvert({"-q", "short.pcx"}, folder.path());
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err,
              "pcxconvert: short.pcx: bytes per line 1 is too short for 2 pixels of 8 bits\n");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"short.pcx"});
}

// The kit's one rendering: an announced RGBA page is RGB with alpha at 32 bits, rendered as it is
// where the alpha is kept, without it where RGB is wanted, and its alpha alone for a writer that
// keeps it apart. A page of 32 bits announced any other way is not renderable.
TEST(KitRgba, RenderingKeepsOrDropsTheAlpha) {
    pcxhost::PageAnnouncement announced;
    announced.info = {BitmapInfoSize, ImageRgb24 | ImageAlpha, 3, 1, 3, 1, 32, 1, 0, 0};
    const pcxhost::PageImage image = pcxhost::RenderablePage(announced);
    EXPECT_EQ(image.kind, pcxhost::ImageKind::Rgb);
    EXPECT_TRUE(image.alpha);
    EXPECT_EQ(image.RowBytes(), 12u);
    EXPECT_EQ(pcxhost::RenderedChannels(image), 4);
    EXPECT_EQ(pcxhost::KindName(image.kind, image.alpha), "RGBA");

    const uint8_t row[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const pcxhost::ColourTable colours = pcxhost::MakeColourTable(image);
    uint8_t rgb[9], rgba[12], alpha[3];
    pcxhost::ExpandToRgb(row, image, colours, rgb);
    EXPECT_EQ(fixture::Bytes(rgb, rgb + 9), (fixture::Bytes{1, 2, 3, 5, 6, 7, 9, 10, 11}));
    pcxhost::RenderRow(row, image, colours, rgba);
    EXPECT_EQ(fixture::Bytes(rgba, rgba + 12), fixture::Bytes(row, row + 12));
    pcxhost::ExtractAlpha(row, 3, alpha);
    EXPECT_EQ(fixture::Bytes(alpha, alpha + 3), (fixture::Bytes{4, 8, 12}));

    // Over white: opaque keeps its colour, transparent is white, and between them each channel
    // is the nearest whole value of c * a / 255 + 255 - a.
    const uint8_t translucent[12] = {10, 20, 30, 255, 10, 20, 30, 0, 0, 100, 200, 128};
    pcxhost::CompositeOverWhite(translucent, 3, rgb);
    EXPECT_EQ(fixture::Bytes(rgb, rgb + 9),
              (fixture::Bytes{10, 20, 30, 255, 255, 255, 127, 177, 227}));
    for (unsigned alpha = 0; alpha < 256; ++alpha) {
        for (unsigned c = 0; c < 256; ++c) {
            const uint8_t pixel[4] = {uint8_t(c), 0, 255, uint8_t(alpha)};
            uint8_t over[3];
            pcxhost::CompositeOverWhite(pixel, 1, over);
            const double exact = c * alpha / 255.0 + 255.0 - alpha;
            ASSERT_LE(std::abs(over[0] - exact), 0.5) << c << " at alpha " << alpha;
            ASSERT_EQ(over[1], 255 - alpha);
            ASSERT_EQ(over[2], 255);
        }
    }

    announced.info.imageFlags = ImagePalette;  // as a host that did not ask receives it
    try {
        pcxhost::RenderablePage(announced);
        ADD_FAILURE() << "rendered";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "unsupported image: 32 bits per pixel");
    }
}

}  // namespace
