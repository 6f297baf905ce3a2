// Several instances at once: eight threads, each reading its own file through its own instance
// (record, stream, file object, output routines), get exactly the rows, palettes and breaks of a
// one-at-a-time read. The library keeps no state outside the instance, so nothing may leak from
// one reading into another; the ThreadSanitizer build runs these tests to show it.
#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "tests/hostile_fixtures.h"
#include "tests/image_test_support.h"
#include "tests/kit/failing_heap.h"
#include "tests/kit/protocol_driver.h"

namespace {

using imagetest::Bytes;

struct Input {
    std::string name;
    Bytes file;
    uint16_t fileId;
};

Bytes Pcx(int width, int height, int bitsPerPlane, int planes, uint32_t seed,
          bool trailer = false) {
    const int bits = bitsPerPlane * planes;
    const uint32_t maxValue = bits >= 24 ? 0xFFFFFF : (1u << bits) - 1;
    fixture::Image image = fixture::FromPixels(width, height, bitsPerPlane, planes,
                                               fixture::PhotoPixels(width, height, maxValue, seed));
    for (int i = 0; i < 48; ++i) image.headerPalette[i] = static_cast<uint8_t>(3 * i + seed);
    if (trailer) image.trailer = hostile::Ramp();
    return fixture::EncodePcx(image);
}

// Eight files of eight layouts, large enough that the threads' readings overlap.
std::vector<Input> Inputs() {
    std::vector<Input> inputs;
    inputs.push_back({"1bit", Pcx(300, 120, 1, 1, 1), IdPcx});
    inputs.push_back({"4planes", Pcx(201, 90, 1, 4, 2), IdPcx});
    inputs.push_back({"8bit-trailer", Pcx(160, 100, 8, 1, 3, true), IdPcx});
    inputs.push_back({"24bit", Pcx(97, 80, 8, 3, 4), IdPcx});
    {
        std::vector<uint16_t> words;
        for (int i = 0; i < 120 * 70; ++i)
            words.push_back(static_cast<uint16_t>(i * 2654435761u >> 17));
        inputs.push_back(
            {"16bit-words", fixture::EncodePcx(fixture::FromWords16(120, 70, words)), IdPcx});
    }
    inputs.push_back({"2bit-2planes", Pcx(133, 77, 2, 2, 6), IdPcx});
    {
        fixture::Image image =
            fixture::FromPixels(150, 90, 8, 1, fixture::PhotoPixels(150, 90, 255, 7));
        inputs.push_back({"snapshot", fixture::EncodeSnapshot(image), IdSnapshot});
    }
    inputs.push_back({"dcx-3pages",
                      fixture::EncodeDcx({Pcx(64, 40, 1, 4, 8), Pcx(50, 30, 8, 1, 9, true),
                                          Pcx(70, 20, 1, 1, 10)}),
                      IdDcx});
    return inputs;
}

// A host that reads at 7 bytes a read and, every fifth row, tells, takes the instance down and
// up, reads two rows ahead and goes back.
kit::DriverOptions BusyHost() {
    kit::DriverOptions options;
    options.bytesPerRead = 7;
    options.policy = kit::BreakPolicy::AfterEveryRow();
    options.pauseEvery = 5;
    options.bounce = true;
    options.lookahead = 2;
    return options;
}

void ExpectSame(const kit::Decoded& got, const kit::Decoded& want) {
    EXPECT_EQ(got.end, want.end);
    EXPECT_EQ(got.rowHash, want.rowHash);
    ASSERT_EQ(got.pages.size(), want.pages.size());
    for (std::size_t p = 0; p < want.pages.size(); ++p) {
        const kit::Page& g = got.pages[p];
        const kit::Page& w = want.pages[p];
        EXPECT_EQ(g.sectionAnswer, w.sectionAnswer);
        ASSERT_TRUE(g.info && w.info);
        EXPECT_EQ(std::memcmp(&*g.info, &*w.info, sizeof(BitmapInfo)), 0);
        EXPECT_EQ(g.palette, w.palette);
        EXPECT_EQ(g.breaks, w.breaks);
        EXPECT_EQ(g.rows, w.rows) << "section " << p;
    }
}

TEST(ConcurrentInstances, EightThreadsGetTheRowsOfOneAtATime) {
    const std::vector<Input> inputs = Inputs();
    ASSERT_EQ(inputs.size(), 8u);
    std::vector<kit::Decoded> alone;
    for (const Input& in : inputs) {
        alone.push_back(kit::DecodeAll(in.file, in.fileId, BusyHost()));
        ASSERT_EQ(alone.back().end, kit::End::FileEnd) << in.name;
        ASSERT_GT(alone.back().pages.front().rows.size(), 0u) << in.name;
    }

    testheap::Guard heap;
    constexpr int kRounds = 6;
    std::vector<std::vector<kit::Decoded>> together(inputs.size());
    std::latch start(static_cast<std::ptrdiff_t>(inputs.size()));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < inputs.size(); ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round)
                together[t].push_back(kit::DecodeAll(inputs[t].file, inputs[t].fileId, BusyHost()));
        });
    }
    for (std::thread& thread : threads) thread.join();

    for (std::size_t t = 0; t < inputs.size(); ++t) {
        SCOPED_TRACE(inputs[t].name);
        ASSERT_EQ(together[t].size(), static_cast<std::size_t>(kRounds));
        for (const kit::Decoded& d : together[t]) ExpectSame(d, alone[t]);
    }
    EXPECT_EQ(testheap::LiveBlocks(), 0);
    EXPECT_EQ(kit::Recorder::StrayCalls(), 0) << "every output call reached its own host";
}

// Each thread reads every file, starting at a different one, so that the same file is read on
// several threads at once, each through an instance of its own.
TEST(ConcurrentInstances, TheSameFilesOnEveryThreadAtOnce) {
    const std::vector<Input> inputs = Inputs();
    std::vector<kit::Decoded> alone;
    kit::DriverOptions plain;
    plain.policy = kit::BreakPolicy::AtSectionEnd();
    for (const Input& in : inputs) alone.push_back(kit::DecodeAll(in.file, in.fileId, plain));

    testheap::Guard heap;
    const std::size_t n = inputs.size();
    std::vector<std::vector<kit::Decoded>> together(n);
    std::latch start(static_cast<std::ptrdiff_t>(n));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < n; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (std::size_t k = 0; k < n; ++k) {
                const Input& in = inputs[(t + k) % n];
                together[t].push_back(kit::DecodeAll(in.file, in.fileId, plain));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t t = 0; t < n; ++t)
        for (std::size_t k = 0; k < n; ++k) {
            SCOPED_TRACE(inputs[(t + k) % n].name + " on thread " + std::to_string(t));
            ExpectSame(together[t][k], alone[(t + k) % n]);
        }
    EXPECT_EQ(testheap::LiveBlocks(), 0);
}

}  // namespace
