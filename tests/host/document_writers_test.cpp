// The document writers on every delivered depth: a PDF and a multi-page TIFF of pages of each
// kind, read back by independent readers (poppler, qpdf, Pillow), give each page the pixels
// of the PNG written from the same rows, its size from its resolution, and Group 4 for the
// one-bit pages; a TIFF into a pipe is the same document; PNG records the resolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "host/encode/document_factory.h"
#include "host/encode/writer_factory.h"
#include "tests/host/converted_images.h"
#include "tests/host/document_readers.h"
#include "tests/host/scratch_folder.h"

namespace hosttest {
namespace {

using pcxhost::ImageKind;
using pcxhost::OutputFormat;
using pcxhost::PageImage;

// The colours of a palette page: none, random ones, or greys in no order (as an encoder that
// gathers a page's colours leaves them), all 256 or fewer (the rest render black), or all but
// one. Of an RGB page: its pixels as any rows, grey, or grey but its last pixel.
enum class Palette { None, Random, Grey, FewGreys, GreyButOne };

struct TestPage {
    PageImage image;
    std::vector<std::vector<uint8_t>> rows;
    std::string pdfColours;  // pdfimages' name of the image's colour space
    std::string tiffMode;    // Pillow's mode of the TIFF page
};

// Pages of every kind and depth, odd widths, each its own resolution; rows of noise, runs
// and repeated rows. A palette page all of whose colours are grey is stored as grey.
std::vector<TestPage> EveryKind() {
    struct Kind {
        ImageKind kind;
        int bits;
        Palette palette;
        int width, dpiX, dpiY;
        const char *pdfColours, *tiffMode;
    };
    const Kind kinds[] = {
        {ImageKind::OneBit, 1, Palette::None, 203, 204, 196, "gray", "1"},
        {ImageKind::Palette, 4, Palette::Random, 37, 300, 300, "index", "P"},
        {ImageKind::Palette, 8, Palette::Random, 61, 72, 72, "index", "P"},
        {ImageKind::Grey, 4, Palette::None, 45, 150, 75, "gray", "L"},
        {ImageKind::Grey, 8, Palette::None, 33, 2400, 50, "gray", "L"},
        {ImageKind::Rgb, 24, Palette::None, 29, 96, 96, "rgb", "RGB"},
        {ImageKind::OneBit, 1, Palette::None, 1, 200, 200, "gray", "1"},
        {ImageKind::Palette, 8, Palette::Grey, 47, 200, 200, "gray", "L"},
        {ImageKind::Palette, 8, Palette::FewGreys, 31, 100, 100, "gray", "L"},
        {ImageKind::Palette, 8, Palette::GreyButOne, 47, 200, 200, "index", "P"},
        {ImageKind::Palette, 4, Palette::Grey, 39, 72, 72, "index", "P"},
        {ImageKind::Rgb, 24, Palette::Grey, 29, 96, 96, "gray", "L"},
        {ImageKind::Rgb, 24, Palette::GreyButOne, 29, 96, 96, "rgb", "RGB"},
    };
    std::mt19937 random(17);
    std::vector<TestPage> pages;
    for (const Kind& kind : kinds) {
        TestPage page;
        page.image.kind = kind.kind;
        page.image.bitsPerPixel = kind.bits;
        page.image.width = kind.width;
        page.image.height = 19;
        page.image.resolution = {kind.dpiX, kind.dpiY};
        page.pdfColours = kind.pdfColours;
        page.tiffMode = kind.tiffMode;
        auto& palette = page.image.palette;
        if (kind.palette == Palette::Random)
            for (int i = 0; i < (kind.bits == 4 ? 11 : 200); ++i)
                palette.push_back({uint8_t(random()), uint8_t(random()), uint8_t(random())});
        if (kind.palette >= Palette::Grey && kind.kind == ImageKind::Palette) {
            for (int level = 0; level < 256; ++level)
                palette.push_back({uint8_t(level), uint8_t(level), uint8_t(level)});
            std::shuffle(palette.begin(), palette.end(), random);
            if (kind.palette == Palette::FewGreys) palette.resize(100);
            if (kind.palette == Palette::GreyButOne) palette[77].blue ^= 1;
        }
        for (int y = 0; y < page.image.height; ++y) {
            std::vector<uint8_t> row(page.image.RowBytes());
            for (std::size_t i = 0; i < row.size(); ++i)
                row[i] = y % 3 == 0 ? uint8_t(random()) : y % 3 == 1 ? uint8_t(i / 5 * 37) : 0xF0;
            if (kind.kind == ImageKind::Rgb && kind.palette >= Palette::Grey)
                for (std::size_t i = 0; i < row.size(); i += 3) row[i + 1] = row[i + 2] = row[i];
            page.rows.push_back(row);
        }
        if (kind.kind == ImageKind::Rgb && kind.palette == Palette::GreyButOne)
            page.rows.back().back() ^= 1;
        pages.push_back(page);
    }
    return pages;
}

template <typename Write>
fixture::Bytes InMemory(Write write) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    write(out);
    std::fclose(out);
    fixture::Bytes bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

fixture::Bytes Png(const TestPage& page) {
    return InMemory([&](std::FILE* out) {
        auto writer = pcxhost::MakeImageWriter(OutputFormat::Png, page.image, out);
        for (const auto& row : page.rows) writer->WriteRow(row.data());
        writer->Finish();
    });
}

void WriteDocument(OutputFormat format, const std::vector<TestPage>& pages, std::FILE* out) {
    auto document = pcxhost::MakeDocumentWriter(format, out, {1, 3, 256});
    for (const TestPage& page : pages) {
        auto writer = document->BeginPage(page.image);
        for (const auto& row : page.rows) writer->WriteRow(row.data());
        writer->Finish();
    }
    document->Finish();
}

void ExpectPagesOf(const ReadDocument& read, const std::vector<TestPage>& pages, bool pdf) {
    ASSERT_EQ(read.pageCount, int(pages.size()));
    ASSERT_EQ(read.pages.size(), pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const PageImage& image = pages[i].image;
        const DocumentPage& got = read.pages[i];
        const std::string where = "page " + std::to_string(i + 1);
        const ConvertedImage png = ReadPng(Png(pages[i]));
        EXPECT_EQ(got.image.width, image.width) << where;
        EXPECT_EQ(got.image.height, image.height) << where;
        EXPECT_TRUE(got.image.pixels == png.pixels) << where;
        const bool oneBit = image.kind == ImageKind::OneBit;
        if (pdf) {
            EXPECT_NEAR(got.widthPoints, image.width * 72.0 / image.resolution.horizontal, 0.01)
                << where;
            EXPECT_NEAR(got.heightPoints, image.height * 72.0 / image.resolution.vertical, 0.01)
                << where;
            EXPECT_EQ(got.coding, oneBit ? "ccitt" : "image") << where;
            EXPECT_EQ(got.colours, pages[i].pdfColours) << where;
        } else {
            EXPECT_EQ(got.coding, oneBit ? "group4" : "tiff_adobe_deflate") << where;
            EXPECT_EQ(got.mode, pages[i].tiffMode) << where;
        }
        EXPECT_NEAR(got.dpiX, image.resolution.horizontal, 1) << where;
        EXPECT_NEAR(got.dpiY, image.resolution.vertical, 1) << where;
    }
}

TEST(DocumentWriters, PdfPagesReadBackAsTheirPngAtTheirSize) {
    const std::vector<TestPage> pages = EveryKind();
    ScratchFolder folder;
    folder.Write("out.pdf",
                 InMemory([&](std::FILE* out) { WriteDocument(OutputFormat::Pdf, pages, out); }));
    const ReadDocument read = ReadPdf(folder / "out.pdf", folder.path());
    EXPECT_EQ(read.checkProblem, "");
    ExpectPagesOf(read, pages, true);
}

TEST(DocumentWriters, TiffPagesReadBackAsTheirPngWithTheirResolution) {
    const std::vector<TestPage> pages = EveryKind();
    ScratchFolder folder;
    // Open for reading too, as pcxconvert's temporary files are: libtiff writes into it itself.
    std::FILE* out = std::fopen((folder / "out.tif").c_str(), "w+b");
    ASSERT_NE(out, nullptr);
    WriteDocument(OutputFormat::Tiff, pages, out);
    std::fclose(out);
    ExpectPagesOf(ReadTiff(folder / "out.tif", folder.path()), pages, false);

    // A pipe cannot seek: the same document comes through it.
    std::FILE* pipe = popen(("cat > '" + (folder / "piped.tif").string() + "'").c_str(), "w");
    ASSERT_NE(pipe, nullptr);
    WriteDocument(OutputFormat::Tiff, pages, pipe);
    ASSERT_EQ(pclose(pipe), 0);
    EXPECT_TRUE(folder.Read("piped.tif") == folder.Read("out.tif"));
}

TEST(DocumentWriters, AnRgbPageOfGreyPixelsPastWhatIsHeldIsRgb) {
    // Grey pixels past the 16 MiB of grey levels the writers hold: RGB, the held rows first.
    TestPage page;
    page.image.kind = ImageKind::Rgb;
    page.image.bitsPerPixel = 24;
    page.image.width = 4099;
    page.image.height = 4100;
    page.image.resolution = {300, 300};
    page.pdfColours = "rgb";
    page.tiffMode = "RGB";
    for (int y = 0; y < page.image.height; ++y) {
        std::vector<uint8_t> row(page.image.RowBytes());
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i / 3 / 64 + y / 16);
        page.rows.push_back(row);
    }
    const std::vector<TestPage> pages = {page};
    ScratchFolder folder;
    folder.Write("out.pdf",
                 InMemory([&](std::FILE* out) { WriteDocument(OutputFormat::Pdf, pages, out); }));
    const ReadDocument read = ReadPdf(folder / "out.pdf", folder.path());
    EXPECT_EQ(read.checkProblem, "");
    ExpectPagesOf(read, pages, true);
    std::FILE* out = std::fopen((folder / "out.tif").c_str(), "w+b");
    ASSERT_NE(out, nullptr);
    WriteDocument(OutputFormat::Tiff, pages, out);
    std::fclose(out);
    ExpectPagesOf(ReadTiff(folder / "out.tif", folder.path()), pages, false);
}

TEST(DocumentWriters, TiffPagesArePredictedWhereThatCodesThemSmaller) {
    // A smooth page, and one of noise over 30 levels, in grey and as RGB.
    std::mt19937 random(5);
    std::vector<TestPage> pages;
    for (ImageKind kind : {ImageKind::Grey, ImageKind::Rgb})
        for (bool smooth : {true, false}) {
            TestPage page;
            page.image.kind = kind;
            page.image.bitsPerPixel = kind == ImageKind::Rgb ? 24 : 8;
            page.image.width = 300;
            page.image.height = 200;
            page.image.resolution = {72, 72};
            page.pdfColours = kind == ImageKind::Rgb ? "rgb" : "gray";
            page.tiffMode = kind == ImageKind::Rgb ? "RGB" : "L";
            for (int y = 0; y < page.image.height; ++y) {
                std::vector<uint8_t> row(page.image.RowBytes());
                for (std::size_t i = 0; i < row.size(); ++i)
                    row[i] = smooth ? uint8_t(i / 2 + y) : uint8_t(random() % 30 * 8);
                page.rows.push_back(row);
            }
            pages.push_back(page);
        }
    ScratchFolder folder;
    std::FILE* out = std::fopen((folder / "out.tif").c_str(), "w+b");
    ASSERT_NE(out, nullptr);
    WriteDocument(OutputFormat::Tiff, pages, out);
    std::fclose(out);
    const ReadDocument read = ReadTiff(folder / "out.tif", folder.path());
    ExpectPagesOf(read, pages, false);
    for (std::size_t i = 0; i < read.pages.size(); ++i)
        EXPECT_EQ(read.pages[i].predictor, i % 2 == 0 ? 2 : 1) << "page " << i + 1;
}

TEST(DocumentWriters, NoPagesOrWrongRowCountsAreWriteErrors) {
    // One-bit, grey palette, RGB of grey pixels: each written its own way.
    const std::vector<TestPage> pages = EveryKind();
    for (OutputFormat format : {OutputFormat::Pdf, OutputFormat::Tiff})
        for (const TestPage& page : {pages[0], pages[7], pages[11]})
            InMemory([&](std::FILE* out) {
                auto document = pcxhost::MakeDocumentWriter(format, out);
                EXPECT_THROW(document->Finish(), pcxhost::WriteError);
                auto writer = document->BeginPage(page.image);
                writer->WriteRow(page.rows[0].data());
                EXPECT_THROW(writer->Finish(), pcxhost::WriteError);
                for (std::size_t y = 1; y < page.rows.size(); ++y)
                    writer->WriteRow(page.rows[y].data());
                EXPECT_THROW(writer->WriteRow(page.rows[0].data()), pcxhost::WriteError);
            });
}

TEST(DocumentWriters, PngRecordsTheResolutionInPixelsPerMetre) {
    TestPage page = EveryKind()[0];  // 204 x 196 dpi
    const fixture::Bytes png = Png(page);
    const std::string bytes(png.begin(), png.end());
    const std::size_t at = bytes.find("pHYs");
    ASSERT_NE(at, std::string::npos);
    ASSERT_LT(at, bytes.find("IDAT"));
    auto number = [&](std::size_t from) {
        return uint32_t(png[from]) << 24 | uint32_t(png[from + 1]) << 16 |
               uint32_t(png[from + 2]) << 8 | png[from + 3];
    };
    EXPECT_EQ(number(at + 4), 8031u);  // 204 / 0.0254
    EXPECT_EQ(number(at + 8), 7717u);  // 196 / 0.0254
    EXPECT_EQ(png[at + 12], 1);        // per metre
}

}  // namespace
}  // namespace hosttest
