// RGBA rows: 4 planes of 8 bits in a version 5 PCX header, delivered as R, G, B, A bytes a pixel
// to a host that asked for them with VwSetExtensions, and read without delivery, exactly as
// before, by a host that did not ask. Both hosts are tried on the same files.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/image_test_support.h"
#include "tests/kit/chosen_kernels.h"

namespace {

using imagetest::Bytes;
using imagetest::Hex;

// Pixels as 0xAABBGGRR: plane 0 takes the low byte, red, and plane 3 the top byte, alpha.
std::vector<uint32_t> RgbaPixels(int width, int height, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        // Every third pixel repeats the one before it, so that rows hold runs as well.
        pixels[i] = i % 3 == 2 ? pixels[i - 1] : static_cast<uint32_t>(random());
    return pixels;
}

// The row a host that asked receives: R, G, B, A for each pixel.
Bytes RgbaRow(const std::vector<uint32_t>& pixels, int width, int y) {
    Bytes row;
    for (int x = 0; x < width; ++x) {
        const uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
        row.insert(row.end(), {static_cast<uint8_t>(p), static_cast<uint8_t>(p >> 8),
                               static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 24)});
    }
    return row;
}

Bytes RgbaFile(int width, int height, const std::vector<uint32_t>& pixels, int version = 5) {
    fixture::Image image = fixture::FromPixels(width, height, 8, 4, pixels);
    image.version = static_cast<uint8_t>(version);
    return fixture::EncodePcx(image);
}

kit::DriverOptions Asking(uint32_t bytesPerRead = kit::kReadAll) {
    kit::DriverOptions options;
    options.extensions = ExtRgbaRows;
    options.bytesPerRead = bytesPerRead;
    return options;
}

TEST(RgbaRows, AHostThatAsksGetsFourBytesAPixelAtEveryWidthOnEveryTier) {
    for (int width = 1; width <= 70; ++width) {
        const int height = 3;
        const std::vector<uint32_t> pixels =
            RgbaPixels(width, height, static_cast<uint32_t>(width));
        const Bytes file = RgbaFile(width, height, pixels);
        for (const InstructionSet set : testcpu::Runnable())
            for (const uint32_t readSize : {kit::kReadAll, 7u}) {
                testcpu::Guard chosen(set);
                SCOPED_TRACE("width " + std::to_string(width) + " with " + testcpu::Name(set) +
                             ", read " + kit::ReadSizeName(readSize));
                const kit::Decoded d = kit::DecodeAll(file, IdPcx, Asking(readSize));
                ASSERT_EQ(d.pages.size(), 1u);
                const kit::Page& page = d.pages[0];
                ASSERT_TRUE(page.info.has_value());
                EXPECT_EQ(page.info->imageFlags, ImageRgb24 | ImageAlpha);
                EXPECT_EQ(page.info->bitsPerPixel, 32);
                EXPECT_FALSE(page.paletteSent);
                ASSERT_EQ(page.rows.size(), static_cast<std::size_t>(height));
                for (int y = 0; y < height; ++y)
                    EXPECT_EQ(Hex(page.rows[y]), Hex(RgbaRow(pixels, width, y))) << "row " << y;
                EXPECT_EQ(page.breaks, (std::vector<intptr_t>{BreakRow, BreakRow, BreakFileEnd}));
            }
    }
}

// What the host interface gives for 4 planes of 8 bits: 32 bits per pixel announced with the
// header's 16 colours, every row read, no OutScanline, a break after each row.
TEST(RgbaRows, AHostThatDoesNotAskSeesRowsConsumedAndBreaksOnly) {
    const std::vector<uint32_t> pixels = RgbaPixels(21, 4, 3);
    const Bytes file = RgbaFile(21, 4, pixels);
    const kit::Decoded d = kit::DecodeAll(file, IdPcx);
    ASSERT_EQ(d.pages.size(), 1u);
    const kit::Page& page = d.pages[0];
    ASSERT_TRUE(page.info.has_value());
    EXPECT_EQ(page.info->imageFlags, ImagePalette);
    EXPECT_EQ(page.info->bitsPerPixel, 32);
    EXPECT_EQ(page.palette.size(), 16u);
    EXPECT_EQ(page.scanlines, 0);
    EXPECT_EQ(page.breaks, (std::vector<intptr_t>{BreakRow, BreakRow, BreakRow, BreakFileEnd}));
    // Every row was consumed: the stream stands after the last row's codes.
    kit::Session s(file);
    s.recorder().policy = kit::BreakPolicy::AtFileEnd();
    ASSERT_EQ(s.Open(IdPcx), 0);
    ASSERT_EQ(s.Section(), 0);
    ASSERT_EQ(s.Read(), 0);
    EXPECT_EQ(s.Save().savePos, file.size());

    // The same file to a host that asks, and the rows are those pixels.
    const kit::Decoded asked = kit::DecodeAll(file, IdPcx, Asking());
    ASSERT_EQ(asked.pages[0].rows.size(), 4u);
    EXPECT_EQ(Hex(asked.pages[0].rows[2]), Hex(RgbaRow(pixels, 21, 2)));
}

// Every other header is what it was: asking changes nothing but version 5 PCX and DCX sections of
// 4 planes of 8 bits.
TEST(RgbaRows, AskingChangesNoOtherSection) {
    struct Case {
        const char* name;
        int bitsPerPlane, planes, version;
        uint16_t fileId;
    };
    const Case cases[] = {
        {"Version3", 8, 4, 3, IdPcx},           {"Version4", 8, 4, 4, IdPcx},
        {"Snapshot", 8, 4, 5, IdSnapshot},      {"Rgb", 8, 3, 5, IdPcx},
        {"FourBitsFourPlanes", 4, 4, 5, IdPcx}, {"OneBitFourPlanes", 1, 4, 5, IdPcx},
        {"EightBitsTwoPlanes", 8, 2, 5, IdPcx}, {"EightBits", 8, 1, 5, IdPcx},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = 9, height = 2;
        const uint32_t mask =
            c.bitsPerPlane * c.planes >= 32 ? 0xFFFFFFFFu : (1u << (c.bitsPerPlane * c.planes)) - 1;
        std::vector<uint32_t> pixels = RgbaPixels(width, height, 9);
        for (uint32_t& p : pixels) p &= mask;
        fixture::Image image = fixture::FromPixels(width, height, c.bitsPerPlane, c.planes, pixels);
        image.version = static_cast<uint8_t>(c.version);
        const Bytes file =
            c.fileId == IdSnapshot ? fixture::EncodeSnapshot(image) : fixture::EncodePcx(image);
        const kit::Decoded plain = kit::DecodeAll(file, c.fileId);
        const kit::Decoded asked = kit::DecodeAll(file, c.fileId, Asking());
        ASSERT_EQ(asked.pages.size(), plain.pages.size());
        EXPECT_EQ(asked.pages[0].sectionAnswer, plain.pages[0].sectionAnswer);
        EXPECT_EQ(asked.pages[0].calls.size(), plain.pages[0].calls.size());
        ASSERT_EQ(asked.pages[0].info.has_value(), plain.pages[0].info.has_value());
        if (plain.pages[0].info) {
            EXPECT_EQ(std::memcmp(&*asked.pages[0].info, &*plain.pages[0].info, sizeof(BitmapInfo)),
                      0);
        }
        EXPECT_EQ(asked.pages[0].palette, plain.pages[0].palette);
        EXPECT_EQ(asked.rowHash, plain.rowHash);
        EXPECT_EQ(asked.pages[0].breaks, plain.pages[0].breaks);
    }
}

TEST(RgbaRows, TheLibraryGrantsTheExtensionsItKnows) {
    PcxProc* proc = VwAllocProc();
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(proc->extensions, 0u);
    EXPECT_EQ(VwSetExtensions(0xFFFFFFFFu, proc), static_cast<uint32_t>(ExtRgbaRows));
    EXPECT_EQ(proc->extensions, static_cast<uint32_t>(ExtRgbaRows));
    EXPECT_EQ(VwSetExtensions(0x2, proc), 0u);
    EXPECT_EQ(VwSetExtensions(ExtRgbaRows, proc), static_cast<uint32_t>(ExtRgbaRows));
    EXPECT_EQ(VwSetExtensions(0, proc), 0u);
    EXPECT_EQ(proc->extensions, 0u);
    VwFreeProc(proc);
}

// A section set up keeps the layout it was set up with; the extensions asked for afterwards hold
// from the next set-up on. DCX pages are set up one by one.
TEST(RgbaRows, AskingLateHoldsFromTheNextSetUp) {
    const std::vector<uint32_t> pixels = RgbaPixels(5, 2, 4);
    const Bytes page = RgbaFile(5, 2, pixels);
    kit::Session s(fixture::EncodeDcx({page, page, page}));
    ASSERT_EQ(s.Open(IdDcx), 0);
    kit::Recorder& rec = s.recorder();
    rec.policy = kit::BreakPolicy::AtSectionEnd();
    ASSERT_EQ(s.Section(), 0);
    ASSERT_EQ(VwSetExtensions(ExtRgbaRows, s.proc()), static_cast<uint32_t>(ExtRgbaRows));
    ASSERT_EQ(s.Read(), 0);
    EXPECT_EQ(rec.Count(kit::Out::Scanline), 0);  // page 1 was set up without it

    rec.Clear();
    ASSERT_EQ(s.Section(), 0);
    ASSERT_EQ(s.Read(), 0);
    ASSERT_EQ(rec.Rows().size(), 2u);
    EXPECT_EQ(Hex(rec.Rows()[1]), Hex(RgbaRow(pixels, 5, 1)));

    VwSetExtensions(0, s.proc());
    rec.Clear();
    ASSERT_EQ(s.Section(), 0);
    ASSERT_EQ(s.Read(), 0);
    EXPECT_EQ(rec.Count(kit::Out::Scanline), 0);
    EXPECT_EQ(s.LastBreak(), BreakFileEnd);
}

// Pausing and resuming, with the instance taken down and up between, gives the same rows: the
// extensions belong to the record, not to its stream.
TEST(RgbaRows, RowsSurvivePausesAndAnInstanceTakenDownAndUp) {
    const int width = 37, height = 6;
    const std::vector<uint32_t> pixels = RgbaPixels(width, height, 8);
    const std::vector<uint32_t> second = {0x00000007, 0xFF0000FF, 0x80FFFFFF};
    const Bytes file =
        fixture::EncodeDcx({RgbaFile(width, height, pixels), RgbaFile(3, 1, second)});
    kit::DriverOptions paused = Asking(13);
    paused.pauseEvery = 1;
    paused.lookahead = 2;
    const kit::Decoded d = kit::DecodeAll(file, IdDcx, paused);
    ASSERT_EQ(d.pages.size(), 2u);
    ASSERT_EQ(d.pages[0].rows.size(), static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        EXPECT_EQ(Hex(d.pages[0].rows[y]), Hex(RgbaRow(pixels, width, y)));
    EXPECT_EQ(Hex(d.pages[1].rows.at(0)), Hex(RgbaRow(second, 3, 0)));
}

// A viewer that knows the extension finds it beside VwGetRtns in the shared library.
TEST(RgbaRows, FoundBesideVwGetRtnsInTheSharedLibrary) {
    void* library = dlopen(PCXFILTER_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    kit::DriverOptions options = Asking();
    options.getRtns = reinterpret_cast<VwGetRtnsFn>(dlsym(library, "VwGetRtns"));
    options.setExtensions = reinterpret_cast<VwSetExtensionsFn>(dlsym(library, "VwSetExtensions"));
    ASSERT_NE(options.getRtns, nullptr);
    ASSERT_NE(options.setExtensions, nullptr);
    const std::vector<uint32_t> pixels = RgbaPixels(40, 2, 2);
    const kit::Decoded d = kit::DecodeAll(RgbaFile(40, 2, pixels), IdPcx, options);
    ASSERT_EQ(d.pages.at(0).rows.size(), 2u);
    EXPECT_EQ(Hex(d.pages[0].rows[1]), Hex(RgbaRow(pixels, 40, 1)));
    dlclose(library);
}

}  // namespace
