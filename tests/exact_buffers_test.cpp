// The exported steps a host may call itself (LoadPlanes, Build4BitData, Build8BitData, DeliverRow)
// write only inside the record's buffers when those hold exactly the bytes set-up gives them:
// lineBuf planes * bytesPerLine bytes, outBuf ((width * bitsPerPixel) >> 3) + 1. Each buffer is
// used twice: inside guard bytes that must come back unchanged, and as a heap block of exactly its
// size, which AddressSanitizer watches in the sanitizer build. Every kernel set the machine runs
// is tried.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pcxfilter.h"
#include "tests/image_test_support.h"
#include "tests/kit/chosen_kernels.h"
#include "tests/kit/failing_heap.h"
#include "tests/kit/memory_file.h"
#include "tests/run_length_rule.h"

namespace {

using imagetest::Bytes;
using imagetest::Hex;

constexpr std::size_t kGuard = 128;
constexpr uint8_t kGuardByte = 0xA5;

// A buffer of exactly `size` bytes: inside guard bytes, or alone on the heap.
class ExactBuffer {
  public:
    ExactBuffer(std::size_t size, bool guarded) : size_(size), guarded_(guarded) {
        if (guarded_) {
            guarded_bytes_.assign(size + 2 * kGuard, kGuardByte);
            std::memset(data(), 0, size);
        } else {
            alone_ = std::make_unique<uint8_t[]>(size);
        }
    }
    uint8_t* data() { return guarded_ ? guarded_bytes_.data() + kGuard : alone_.get(); }
    Bytes bytes() { return Bytes(data(), data() + size_); }
    // True when no byte around the buffer changed.
    bool GuardsIntact() const {
        if (!guarded_) return true;
        for (std::size_t i = 0; i < kGuard; ++i)
            if (guarded_bytes_[i] != kGuardByte || guarded_bytes_[kGuard + size_ + i] != kGuardByte)
                return false;
        return true;
    }

  private:
    std::size_t size_;
    bool guarded_;
    Bytes guarded_bytes_;
    std::unique_ptr<uint8_t[]> alone_;
};

Bytes Repeat(const std::string& hex, int times) {
    Bytes out;
    const Bytes one = fixture::FromHex(hex);
    for (int k = 0; k < times; ++k) out.insert(out.end(), one.begin(), one.end());
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct LoadCase {
    const char* name;
    int planes, bytesPerLine, rows;
    Bytes data;  // the rows' codes, or plain bytes for a Snapshot row
    bool raw = false;
};

void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<LoadCase> LoadCases() {
    return {
        // A run reaching past the row's end is cut there, short and long, at the end of a
        // row long enough for bulk decoding.
        {"ShortRunCutAtRowEnd", 1, 4, 1, fixture::FromHex("11 22 c5 33 44")},
        {"LongRunsCutAtRowEnd", 1, 300, 3, Repeat("ff 17", 200)},
        {"ShortRunsCutAtRowEnd", 1, 301, 4, Repeat("11 c3 22 c7 33", 200)},
        // Runs that carry from one plane into the next.
        {"RunsAcrossPlanes", 4, 97, 3, Repeat("c5 09 0a fe 0b", 150)},
        // Literals up to the row's last byte, then the next row.
        {"LiteralsToRowEnd", 1, 250, 3, Repeat("01 02 03 04 05", 200)},
        {"LiteralsToRowEndOfPlanes", 3, 100, 2, Repeat("10 20 30 40", 300)},
        // The data end inside a row: the rest of it, and the next rows, are 0xFF.
        {"EndOfDataInsideRow", 2, 200, 3, Join({Repeat("c9 44 01", 40), fixture::FromHex("c3")})},
        {"EndOfDataAfterLiterals", 1, 700, 2, Repeat("07 08", 300)},
        {"SnapshotToRowEnd", 2, 150, 3, Repeat("c0 ff 01", 300), true},
        {"SnapshotEndOfData", 1, 500, 2, Repeat("c5", 321), true},
    };
}

class ExactLoadPlanes : public testing::TestWithParam<LoadCase> {};

TEST_P(ExactLoadPlanes, WritesOnlyInsideLineBuf) {
    const LoadCase& c = GetParam();
    const std::size_t total = static_cast<std::size_t>(c.planes) * c.bytesPerLine;
    const std::vector<Bytes> want =
        rletest::DecodeByRule(c.data, static_cast<int>(total), c.rows, c.raw).rows;
    for (const InstructionSet set : testcpu::Runnable())
        for (const bool guarded : {true, false})
            for (const uint32_t readSize : kit::kReadSizes) {
                testcpu::Guard chosen(set);
                SCOPED_TRACE(testcpu::Name(set) + (guarded ? ", guarded" : ", exact block") +
                             ", read " + kit::ReadSizeName(readSize));
                testheap::Guard heap;
                kit::MemoryFile file(c.data);
                file.bytesPerRead = readSize;
                ExactBuffer line(total, guarded);
                PcxProc proc{};
                proc.file = VwBlockToChar(file.handle());
                ASSERT_NE(proc.file, nullptr);
                proc.rawData = c.raw ? 1 : 0;
                proc.planes = static_cast<uint16_t>(c.planes);
                proc.bytesPerLine = static_cast<int16_t>(c.bytesPerLine);
                proc.lineBuf = line.data();
                for (int i = 0; i < c.planes; ++i) proc.plane[i] = line.data() + i * c.bytesPerLine;
                for (int y = 0; y < c.rows; ++y) {
                    LoadPlanes(&proc);
                    ASSERT_TRUE(line.GuardsIntact()) << "row " << y;
                    ASSERT_EQ(Hex(line.bytes()), Hex(want[y])) << "row " << y;
                }
                VwCharToBlock(proc.file);
            }
}

INSTANTIATE_TEST_SUITE_P(Table, ExactLoadPlanes, testing::ValuesIn(LoadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Plane merging into an outBuf of ((width * bitsPerPixel) >> 3) + 1 bytes, from planes of
// exactly the bytes the pixels occupy, each on its own: widths around every step and group size.
struct MergeCase {
    int bitsPerPlane, planes, bitsPerPixel;
};
void PrintTo(const MergeCase& c, std::ostream* out) {
    *out << c.bitsPerPlane << " bits x " << c.planes << " planes to " << c.bitsPerPixel << " bits";
}

class ExactMerge : public testing::TestWithParam<MergeCase> {};

TEST_P(ExactMerge, WritesOnlyInsideOutBuf) {
    const MergeCase& c = GetParam();
    std::mt19937 random(static_cast<uint32_t>(c.bitsPerPlane * 8 + c.planes));
    for (const int width : {1, 2, 3, 7, 8, 9, 31, 63, 64, 65, 127, 128, 129, 255, 256, 257, 1001}) {
        const std::size_t planeBytes = (static_cast<std::size_t>(width) * c.bitsPerPlane + 7) / 8;
        const std::size_t outBytes = ((static_cast<std::size_t>(width) * c.bitsPerPixel) >> 3) + 1;
        std::vector<std::unique_ptr<ExactBuffer>> planes;
        for (int p = 0; p < c.planes; ++p) {
            planes.push_back(std::make_unique<ExactBuffer>(planeBytes, false));
            for (std::size_t k = 0; k < planeBytes; ++k)
                planes.back()->data()[k] = static_cast<uint8_t>(random());
        }
        Bytes first;
        for (const InstructionSet set : testcpu::Runnable())
            for (const bool guarded : {true, false}) {
                testcpu::Guard chosen(set);
                SCOPED_TRACE("width " + std::to_string(width) + " with " + testcpu::Name(set) +
                             (guarded ? ", guarded" : ", exact block"));
                ExactBuffer out(outBytes, guarded);
                PcxProc proc{};
                proc.planes = static_cast<uint16_t>(c.planes);
                proc.bitsPerPlane = static_cast<uint8_t>(c.bitsPerPlane);
                proc.width = static_cast<int16_t>(width);
                proc.bitmapInfo.bitsPerPixel = static_cast<uint16_t>(c.bitsPerPixel);
                for (int p = 0; p < c.planes; ++p) proc.plane[p] = planes[p]->data();
                proc.outBuf = out.data();
                if (c.bitsPerPixel == 4)
                    Build4BitData(&proc);
                else
                    Build8BitData(&proc);
                ASSERT_TRUE(out.GuardsIntact());
                if (first.empty())
                    first = out.bytes();
                else
                    EXPECT_EQ(Hex(out.bytes()), Hex(first)) << "every set merges alike";
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ExactMerge,
                         testing::Values(MergeCase{1, 2, 4}, MergeCase{1, 3, 4}, MergeCase{1, 4, 4},
                                         MergeCase{2, 1, 4}, MergeCase{2, 2, 4}, MergeCase{2, 3, 8},
                                         MergeCase{2, 4, 8}, MergeCase{4, 2, 8}),
                         [](const auto& info) {
                             return std::to_string(info.param.bitsPerPlane) + "x" +
                                    std::to_string(info.param.planes);
                         });

// RGBA rows, as a host that asked for them receives them from DeliverRow: four planes of exactly
// `width` bytes in a lineBuf of their size, each row converted into an outBuf of 4 * width + 1
// bytes, of which the row is the first 4 * width.
const uint8_t* deliveredRow = nullptr;

intptr_t KeepRow(const uint8_t* row, uint32_t, uint32_t) {
    deliveredRow = row;
    return 0;
}

TEST(ExactRgba, DeliverRowWritesOnlyInsideItsBuffers) {
    std::mt19937 random(5);
    for (const int width :
         {1, 2, 3, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 129, 255, 256, 1001}) {
        const std::size_t lineBytes = 4 * static_cast<std::size_t>(width);
        Bytes plain(lineBytes);
        for (uint8_t& b : plain) b = static_cast<uint8_t>(random());
        Bytes want(lineBytes);
        for (int x = 0; x < width; ++x)
            for (int p = 0; p < 4; ++p) want[4 * x + p] = plain[p * width + x];
        for (const InstructionSet set : testcpu::Runnable())
            for (const bool guarded : {true, false}) {
                testcpu::Guard chosen(set);
                SCOPED_TRACE("width " + std::to_string(width) + " with " + testcpu::Name(set) +
                             (guarded ? ", guarded" : ", exact block"));
                kit::MemoryFile file(plain);  // one Snapshot row: the planes as they are
                ExactBuffer line(lineBytes, guarded);
                ExactBuffer out(lineBytes + 1, guarded);
                PcxProc proc{};
                proc.file = VwBlockToChar(file.handle());
                ASSERT_NE(proc.file, nullptr);
                for (SoRoutine& routine : proc.soRoutines)
                    routine = reinterpret_cast<SoRoutine>(&SODummy);
                VwSetSoRtn(SoOutScanline, reinterpret_cast<SoRoutine>(&KeepRow), &proc);
                proc.rawData = 1;
                proc.planes = 4;
                proc.bitsPerPlane = 8;
                proc.bytesPerLine = static_cast<int16_t>(width);
                proc.width = static_cast<int16_t>(width);
                proc.bitmapInfo.imageFlags = ImageRgb24 | ImageAlpha;
                proc.bitmapInfo.bitsPerPixel = 32;
                proc.lineBuf = line.data();
                for (int p = 0; p < 4; ++p) proc.plane[p] = line.data() + p * width;
                proc.packBuf = proc.outBuf = out.data();
                deliveredRow = nullptr;
                DeliverRow(&proc);
                ASSERT_TRUE(line.GuardsIntact());
                ASSERT_TRUE(out.GuardsIntact());
                ASSERT_EQ(deliveredRow, out.data());
                EXPECT_EQ(Hex(out.data(), lineBytes), Hex(want));
                EXPECT_EQ(out.data()[lineBytes], 0) << "exactly 4 * width bytes are written";
                VwCharToBlock(proc.file);
            }
    }
}

}  // namespace
