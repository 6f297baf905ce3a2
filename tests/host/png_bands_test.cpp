// The PNG writer on every delivered depth: rows filtered and deflated in bands, on one thread
// or several, read back by libpng and by zlib (which checks the joined stream's Adler-32), at
// widths 1 to 300 and on one wide image; bands made on several threads give the same bytes as
// on one, and the same pixels as a page deflated in one piece, also on threads that several
// pages share; a write that fails on a compressing thread fails the page.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "host/encode/band_workers.h"
#include "host/encode/writer_factory.h"
#include "host/kit/image_writer.h"
#include "host/kit/page_image.h"
#include "tests/host/converted_images.h"

namespace hosttest {
namespace {

using pcxhost::ImageKind;
using pcxhost::PageImage;
using pcxhost::PngSettings;

struct Depth {
    const char* name;
    ImageKind kind;
    int bitsPerPixel;
    int colours;  // palette entries received; fewer than the depth holds, so some render black
    const char* layout;
};

const Depth kDepths[] = {
    {"one-bit", ImageKind::OneBit, 1, 0, "png 1-bit grey"},
    {"4-bit palette", ImageKind::Palette, 4, 11, "png 4-bit palette"},
    {"8-bit palette", ImageKind::Palette, 8, 200, "png 8-bit palette"},
    {"4-bit grey", ImageKind::Grey, 4, 0, "png 4-bit grey"},
    {"8-bit grey", ImageKind::Grey, 8, 0, "png 8-bit grey"},
    {"RGB", ImageKind::Rgb, 24, 0, "png 8-bit RGB"},
};

PageImage MakePage(const Depth& depth, int width, int height, std::mt19937& random) {
    PageImage page;
    page.kind = depth.kind;
    page.width = width;
    page.height = height;
    page.bitsPerPixel = depth.bitsPerPixel;
    for (int i = 0; i < depth.colours; ++i)
        page.palette.push_back({uint8_t(random()), uint8_t(random()), uint8_t(random())});
    return page;
}

// Rows that mix noise with runs and repeated rows, so that every filter and both coders of
// the fast levels (the flat-band retry) have work.
std::vector<std::vector<uint8_t>> MakeRows(const PageImage& page, std::mt19937& random) {
    std::vector<std::vector<uint8_t>> rows(page.height);
    for (int y = 0; y < page.height; ++y) {
        rows[y].resize(page.RowBytes());
        const int style = y % 4;
        for (std::size_t i = 0; i < rows[y].size(); ++i) {
            if (style == 3 && y > 0)
                rows[y][i] = rows[y - 1][i];
            else if (style == 2)
                rows[y][i] = uint8_t(i / 7 + y);
            else
                rows[y][i] = uint8_t(random());
        }
    }
    return rows;
}

unsigned PixelValue(const std::vector<uint8_t>& row, int bits, int x) {
    const unsigned bit = unsigned(x) * bits;
    return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// The pixels as this host renders them, worked out from the rows alone.
std::vector<Rgb> Expected(const PageImage& page, const std::vector<std::vector<uint8_t>>& rows) {
    std::vector<Rgb> pixels;
    for (const std::vector<uint8_t>& row : rows) {
        for (int x = 0; x < page.width; ++x) {
            if (page.kind == ImageKind::Rgb) {
                pixels.push_back({row[3 * x], row[3 * x + 1], row[3 * x + 2]});
                continue;
            }
            const unsigned v = PixelValue(row, page.bitsPerPixel, x);
            if (page.kind == ImageKind::OneBit) {
                const uint8_t level = v ? 255 : 0;
                pixels.push_back({level, level, level});
            } else if (page.kind == ImageKind::Grey) {
                const auto level = uint8_t(page.bitsPerPixel == 4 ? v * 17 : v);
                pixels.push_back({level, level, level});
            } else if (v < page.palette.size()) {
                const pcxhost::Rgb& c = page.palette[v];
                pixels.push_back({c.red, c.green, c.blue});
            } else {
                pixels.push_back({0, 0, 0});
            }
        }
    }
    return pixels;
}

// A PNG written into memory.
class MemoryPng {
  public:
    MemoryPng(const PageImage& page, PngSettings settings)
        : out_(open_memstream(&buffer_, &size_)) {
        if (out_ == nullptr) throw std::runtime_error("open_memstream failed");
        writer_ = pcxhost::MakeImageWriter(pcxhost::OutputFormat::Png, page, out_, settings);
    }
    ~MemoryPng() {
        writer_.reset();
        std::fclose(out_);
        std::free(buffer_);
    }
    pcxhost::ImageWriter& writer() { return *writer_; }
    // After Finish.
    fixture::Bytes Bytes() {
        writer_.reset();
        std::fflush(out_);
        return fixture::Bytes(buffer_, buffer_ + size_);
    }

  private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* out_;
    std::unique_ptr<pcxhost::ImageWriter> writer_;
};

fixture::Bytes WritePng(const PageImage& page, const std::vector<std::vector<uint8_t>>& rows,
                        PngSettings settings) {
    MemoryPng png(page, settings);
    for (const std::vector<uint8_t>& row : rows) png.writer().WriteRow(row.data());
    png.writer().Finish();
    return png.Bytes();
}

// The IDAT chunks' data joined and inflated by zlib, which checks the Adler-32 at the end:
// whether the stream is whole and ends where the chunks end.
bool StreamIsWhole(const fixture::Bytes& png, std::size_t expectedBytes) {
    std::vector<uint8_t> stream;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 |
                                uint32_t(png[at + 2]) << 8 | png[at + 3];
        if (std::string(png.begin() + at + 4, png.begin() + at + 8) == "IDAT")
            stream.insert(stream.end(), png.begin() + at + 8, png.begin() + at + 8 + length);
        at += 12 + length;
    }
    std::vector<uint8_t> out(expectedBytes + 1);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = stream.data();
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    const bool whole = status == Z_STREAM_END && z.avail_in == 0 && z.total_out == expectedBytes;
    inflateEnd(&z);
    return whole;
}

void ExpectReadsBack(const fixture::Bytes& png, const Depth& depth, const PageImage& page,
                     const std::vector<Rgb>& expected, const std::string& where) {
    ConvertedImage image;
    ASSERT_NO_THROW(image = ReadPng(png)) << where;
    EXPECT_EQ(image.width, page.width) << where;
    EXPECT_EQ(image.height, page.height) << where;
    EXPECT_EQ(image.layout, depth.layout) << where;
    if (depth.kind == ImageKind::Palette) {
        EXPECT_EQ(image.paletteSize, 1 << depth.bitsPerPixel) << where;
    }
    EXPECT_TRUE(image.pixels == expected) << where;
    EXPECT_TRUE(StreamIsWhole(png, std::size_t(page.height) * (page.RowBytes() + 1))) << where;
}

TEST(PngBands, EveryDepthAtWidthsOneToThreeHundredReadsBack) {
    std::mt19937 random(13);
    for (const Depth& depth : kDepths) {
        for (int width = 1; width <= 300; ++width) {
            const PageImage page = MakePage(depth, width, 5, random);
            const auto rows = MakeRows(page, random);
            // Two rows a band: the joins fall between every other row.
            PngSettings settings;
            settings.threads = 3;
            settings.bandBytes = 2 * (page.RowBytes() + 1);
            ExpectReadsBack(WritePng(page, rows, settings), depth, page, Expected(page, rows),
                            std::string(depth.name) + " width " + std::to_string(width));
        }
    }
}

TEST(PngBands, SeveralThreadsWriteTheBytesOfOneAndThePixelsOfOneBand) {
    std::mt19937 random(29);
    for (const Depth& depth : kDepths) {
        // Wide: an RGB row of this width is past the default band size's quarter.
        const PageImage page = MakePage(depth, 30001, 23, random);
        const auto rows = MakeRows(page, random);
        const std::vector<Rgb> expected = Expected(page, rows);
        for (int level : {0, 1, 3, 9}) {
            const std::string where = std::string(depth.name) + " level " + std::to_string(level);
            PngSettings oneThread{level, 1, 64 * 1024};
            PngSettings fourThreads{level, 4, 64 * 1024};
            PngSettings oneBand{level, 1, std::size_t{1} << 30};
            const fixture::Bytes serial = WritePng(page, rows, oneThread);
            const fixture::Bytes parallel = WritePng(page, rows, fourThreads);
            EXPECT_TRUE(parallel == serial) << where;
            ExpectReadsBack(parallel, depth, page, expected, where + ", four threads");
            ExpectReadsBack(WritePng(page, rows, oneBand), depth, page, expected,
                            where + ", one band");
        }
    }
}

// Pages of one content each, in bands long enough that each band's coder is chosen by a
// trial on its first bytes: noise (igzip's whole window), small steps (igzip's two-byte
// window) and flat rows (zlib's run-length coder), and bands that change content midway.
TEST(PngBands, EachBandCoderReadsBack) {
    std::mt19937 random(41);
    const Depth& depth = kDepths[4];  // 8-bit grey: filtered by the adaptive choice
    const PageImage page = MakePage(depth, 4000, 120, random);
    const char* const contents[] = {"noise", "steps", "flat", "mixed"};
    for (const char* content : contents) {
        std::vector<std::vector<uint8_t>> rows(page.height, std::vector<uint8_t>(page.RowBytes()));
        for (int y = 0; y < page.height; ++y) {
            const std::string kind =
                content == std::string("mixed") ? contents[(y / 10) % 3] : std::string(content);
            for (std::size_t i = 0; i < rows[y].size(); ++i) {
                if (kind == "noise")
                    rows[y][i] = uint8_t(random());
                else if (kind == "steps")
                    rows[y][i] = uint8_t(i / 3 + y + random() % 3);
                else
                    rows[y][i] = uint8_t(i / 700 * 40);
            }
        }
        const std::vector<Rgb> expected = Expected(page, rows);
        for (int level : {1, 3, 4}) {
            const std::string where = std::string(content) + " level " + std::to_string(level);
            const fixture::Bytes serial = WritePng(page, rows, PngSettings{level, 1, 80 * 1024});
            const fixture::Bytes parallel = WritePng(page, rows, PngSettings{level, 3, 80 * 1024});
            EXPECT_TRUE(parallel == serial) << where;
            ExpectReadsBack(parallel, depth, page, expected, where);
        }
    }
}

// The threads a run keeps from page to page (pcxconvert's, for the pages of an input): pages
// one after another of every depth, then two pages at once on the same threads, row by row in
// turn (as a PDF page's colour and alpha), each the bytes of one thread.
TEST(PngBands, PagesSharingTheirThreadsWriteTheBytesOfOneThread) {
    std::mt19937 random(53);
    pcxhost::BandWorkers workers(3);
    PngSettings shared{1, 3, 16 * 1024};
    shared.workers = &workers;
    const PngSettings oneThread{1, 1, 16 * 1024};
    for (const Depth& depth : kDepths) {
        const PageImage page = MakePage(depth, 3001, 40, random);
        const auto rows = MakeRows(page, random);
        EXPECT_TRUE(WritePng(page, rows, shared) == WritePng(page, rows, oneThread)) << depth.name;
    }
    const PageImage grey = MakePage(kDepths[4], 2500, 60, random);
    const PageImage rgb = MakePage(kDepths[5], 1500, 60, random);
    const auto greyRows = MakeRows(grey, random);
    const auto rgbRows = MakeRows(rgb, random);
    MemoryPng first(grey, shared);
    MemoryPng second(rgb, shared);
    for (std::size_t y = 0; y < greyRows.size(); ++y) {
        first.writer().WriteRow(greyRows[y].data());
        second.writer().WriteRow(rgbRows[y].data());
    }
    first.writer().Finish();
    second.writer().Finish();
    EXPECT_TRUE(first.Bytes() == WritePng(grey, greyRows, oneThread));
    EXPECT_TRUE(second.Bytes() == WritePng(rgb, rgbRows, oneThread));
}

// A file that takes `room` bytes, then refuses more as a full disk does.
std::FILE* FillingFile(std::size_t& room) {
    cookie_io_functions_t io{};
    io.write = [](void* cookie, const char*, std::size_t size) -> ssize_t {
        std::size_t& left = *static_cast<std::size_t*>(cookie);
        if (size > left) {
            errno = ENOSPC;
            return 0;  // a cookie's write answers 0 for a failure
        }
        left -= size;
        return static_cast<ssize_t>(size);
    };
    std::FILE* out = fopencookie(&room, "w", io);
    return out;
}

// With several threads the bands are written by the threads that compress them: what such a
// write throws comes back to the rows' writer, by a later row (the bands not written hold back
// the next ones), not only by Finish.
TEST(PngBands, AWriteThatFailsOnACompressingThreadFailsThePageRows) {
    std::mt19937 random(61);
    const PageImage page = MakePage(kDepths[4], 2000, 400, random);
    std::vector<std::vector<uint8_t>> rows(page.height, std::vector<uint8_t>(page.RowBytes()));
    for (auto& row : rows)
        for (uint8_t& byte : row) byte = uint8_t(random());  // noise: bands of 32 KiB or more
    for (unsigned threads : {1u, 4u}) {
        for (std::size_t room : {std::size_t{100}, std::size_t{300'000}}) {
            std::size_t left = room;
            std::FILE* out = FillingFile(left);
            ASSERT_NE(out, nullptr);
            {
                // 25 bands of 16 rows, 9 of them written before the disk is full.
                auto writer = pcxhost::MakeImageWriter(pcxhost::OutputFormat::Png, page, out,
                                                       PngSettings{1, threads, 32 * 1024});
                EXPECT_THROW(for (const auto& row
                                  : rows) writer->WriteRow(row.data()),
                             pcxhost::WriteError)
                    << threads << " threads, room " << room;
            }
            std::fclose(out);
        }
    }
}

TEST(PngBands, RowsMissingOrTooManyAreWriteErrors) {
    std::mt19937 random(3);
    const PageImage page = MakePage(kDepths[5], 10, 4, random);
    const auto rows = MakeRows(page, random);
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    ASSERT_NE(out, nullptr);
    {
        auto writer = pcxhost::MakeImageWriter(pcxhost::OutputFormat::Png, page, out, {});
        writer->WriteRow(rows[0].data());
        EXPECT_THROW(writer->Finish(), pcxhost::WriteError);
    }
    {
        auto writer = pcxhost::MakeImageWriter(pcxhost::OutputFormat::Png, page, out, {});
        for (const auto& row : rows) writer->WriteRow(row.data());
        EXPECT_THROW(writer->WriteRow(rows[0].data()), pcxhost::WriteError);
    }
    std::fclose(out);
    std::free(buffer);
}

}  // namespace
}  // namespace hosttest
