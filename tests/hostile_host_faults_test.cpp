// Host faults through the test host: reads that fail or hand over a few bytes at a time, seeks
// and tells that fail during set-up and during a palette read, opens that fail, and the heap
// failing at each allocation in turn. Each gives the behaviour the stream and the driver
// promise, leaves no block behind, and every later call on the instance stays safe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/hostile_fixtures.h"
#include "tests/image_test_support.h"
#include "tests/kit/failing_heap.h"
#include "tests/kit/memory_file.h"
#include "tests/kit/protocol_driver.h"

namespace {

using imagetest::Bytes;
using imagetest::Hex;
using kit::HostOp;

// ---- files

// 8 bits in 1 plane, 40 x 5 in rows of 40 bytes, grey (so no palette is read from the file), its
// bytes coded with runs and literals alike.
fixture::Image GreyImage() {
    fixture::Image image =
        fixture::FromPixels(40, 5, 8, 1, fixture::PhotoPixels(40, 5, 255, 7), 40);
    image.paletteInfo = 2;
    return image;
}
Bytes GreyFile() {
    return fixture::EncodePcx(GreyImage(), fixture::Runs::Shortest);
}

// Where the codes of row `row` of GreyFile begin.
uint32_t GreyRowStart(int row) {
    const fixture::Image image = GreyImage();
    uint32_t at = 128;
    for (int r = 0; r < row; ++r)
        at += static_cast<uint32_t>(
            fixture::EncodeRow(image.rows[r], 40, fixture::Runs::Shortest).size());
    return at;
}
constexpr std::size_t kGreyRowBytes = 40;

// 8 bits in 1 plane with its 256 colours after the rows, long enough that the palette block
// lies after the header.
Bytes TrailerFile() {
    fixture::Image image = fixture::FromPixels(24, 6, 8, 1, fixture::PhotoPixels(24, 6, 255, 3));
    image.trailer = hostile::Ramp();
    return fixture::EncodePcx(image);
}

// 4 planes of 1 bit, its 16 colours in the header: a line buffer and a conversion buffer.
Bytes FourPlaneFile(uint32_t seed = 5) {
    fixture::Image image = fixture::FromPixels(21, 4, 1, 4, fixture::PhotoPixels(21, 4, 15, seed));
    for (int i = 0; i < 48; ++i) image.headerPalette[i] = static_cast<uint8_t>(5 * i);
    return fixture::EncodePcx(image);
}

Bytes TwoPageDcx() {
    return fixture::EncodeDcx({FourPlaneFile(5), FourPlaneFile(6)});
}

// ---- reading and comparing

kit::Decoded Decode(const Bytes& file, uint16_t id,
                    std::function<void(kit::MemoryFile&)> setUp = {},
                    uint32_t bytesPerRead = kit::kReadAll) {
    kit::DriverOptions options;
    options.bytesPerRead = bytesPerRead;
    options.setUpFile = std::move(setUp);
    options.policy = kit::BreakPolicy::AtSectionEnd();
    return kit::DecodeAll(file, id, options);
}

void ExpectSameRows(const kit::Decoded& got, const kit::Decoded& want) {
    ASSERT_EQ(got.pages.size(), want.pages.size());
    for (std::size_t p = 0; p < want.pages.size(); ++p) {
        SCOPED_TRACE("section " + std::to_string(p));
        const kit::Page& g = got.pages[p];
        const kit::Page& w = want.pages[p];
        EXPECT_EQ(g.sectionAnswer, w.sectionAnswer);
        EXPECT_EQ(g.breaks, w.breaks);
        ASSERT_EQ(g.rows.size(), w.rows.size());
        for (std::size_t r = 0; r < w.rows.size(); ++r)
            EXPECT_EQ(Hex(g.rows[r]), Hex(w.rows[r])) << "row " << r;
    }
    EXPECT_EQ(got.end, want.end);
}

void ExpectSameOutput(const kit::Decoded& got, const kit::Decoded& want) {
    ExpectSameRows(got, want);
    for (std::size_t p = 0; p < want.pages.size() && p < got.pages.size(); ++p) {
        EXPECT_EQ(got.pages[p].paletteSent, want.pages[p].paletteSent);
        EXPECT_EQ(got.pages[p].palette, want.pages[p].palette) << "palette of section " << p;
    }
}

// The rows that loading `rows` rows of `rowBytes` bytes makes of a byte sequence from offset
// `start`, where -1 stands for a byte read that yielded none: a code byte with both top bits
// set is a run of its low 6 bits' count of the next byte, cut at the row's end; -1 as a code is
// a run of 63, as a value 0xFF.
std::vector<Bytes> ModelRows(const std::vector<int>& bytes, std::size_t start, std::size_t rowBytes,
                             int rows) {
    std::size_t pos = start;
    auto next = [&]() { return pos < bytes.size() ? bytes[pos++] : (++pos, -1); };
    std::vector<Bytes> out;
    for (int y = 0; y < rows; ++y) {
        Bytes row(rowBytes);
        for (std::size_t i = 0; i < rowBytes;) {
            const int c = next();
            if ((c & 0xC0) == 0xC0) {
                const std::size_t n = std::min<std::size_t>(c & 0x3F, rowBytes - i);
                const uint8_t v = static_cast<uint8_t>(next());
                for (std::size_t k = 0; k < n; ++k) row[i + k] = v;
                i += n;
            } else {
                row[i++] = static_cast<uint8_t>(c);
            }
        }
        out.push_back(row);
    }
    return out;
}

std::vector<int> AsInts(const Bytes& file) {
    return std::vector<int>(file.begin(), file.end());
}

// The number (from 1) and position of the first read of a clean run at 7 bytes a read that
// begins at or after `from`.
std::pair<int, uint32_t> FirstReadFrom(const Bytes& file, uint16_t id, uint32_t from) {
    kit::Session s(file, [] {
        kit::DriverOptions o;
        o.bytesPerRead = 7;
        o.policy = kit::BreakPolicy::AtFileEnd();
        return o;
    }());
    s.Open(id);
    s.Section();
    while (s.Read() == 0 && s.LastBreak() != BreakFileEnd) {
    }
    const std::vector<kit::HostCall> reads = s.file().Calls(HostOp::Read);
    for (std::size_t i = 0; i < reads.size(); ++i)
        if (reads[i].position >= from) return {static_cast<int>(i + 1), reads[i].position};
    return {0, 0};
}

// ---- short reads

TEST(HostReads, OneAndSevenBytesAReadGiveTheSameOutput) {
    const std::vector<std::pair<const char*, std::pair<Bytes, uint16_t>>> files = {
        {"grey", {GreyFile(), IdPcx}},
        {"trailing palette", {TrailerFile(), IdPcx}},
        {"header palette, 4 planes", {FourPlaneFile(), IdPcx}},
        {"two pages", {TwoPageDcx(), IdDcx}},
        {"snapshot", {hostile::BaseSnapshot(), IdSnapshot}}};
    for (const auto& [name, f] : files) {
        SCOPED_TRACE(name);
        const kit::Decoded whole = Decode(f.first, f.second);
        ASSERT_EQ(whole.end, kit::End::FileEnd);
        for (uint32_t size : {1u, 7u}) {
            SCOPED_TRACE(size);
            ExpectSameOutput(Decode(f.first, f.second, {}, size), whole);
        }
    }
}

// ---- reads that fail

// A read that fails counts as a read of no bytes: the byte read at that moment yields -1 (as a
// code, a run of 63), nothing is reported, and the next byte read asks the host again from the
// same position.
TEST(HostReads, AReadFailingInTheMiddleOfARowGivesOneMissingByte) {
    const Bytes file = GreyFile();
    const auto [number, position] = FirstReadFrom(file, IdPcx, GreyRowStart(2) + 1);
    ASSERT_GT(number, 0);
    ASSERT_LT(position, GreyRowStart(3)) << "the read begins inside row 2";

    const kit::Decoded d = Decode(
        file, IdPcx, [n = number](kit::MemoryFile& f) { f.failReadAt = n; }, 7);
    std::vector<int> seen = AsInts(file);
    seen.insert(seen.begin() + position, -1);
    const std::vector<Bytes> want = ModelRows(seen, 128, kGreyRowBytes, 5);
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_EQ(d.pages[0].readAnswers, std::vector<intptr_t>{0});
    EXPECT_EQ(d.pages[0].breaks, imagetest::SectionBreaks(5, BreakFileEnd));
    ASSERT_EQ(d.pages[0].rows.size(), want.size());
    for (std::size_t r = 0; r < want.size(); ++r)
        EXPECT_EQ(Hex(d.pages[0].rows[r]), Hex(want[r])) << "row " << r;
    const kit::Decoded clean = Decode(file, IdPcx);
    EXPECT_EQ(Hex(d.pages[0].rows[1]), Hex(clean.pages[0].rows[1]))
        << "rows before the fault are whole";
    EXPECT_NE(Hex(d.pages[0].rows[2]), Hex(clean.pages[0].rows[2]));
}

// Reads that keep failing from the middle of a row on end the data there: the rest of the
// section is 0xFF, as if the file were cut at that point.
TEST(HostReads, ReadsFailingFromTheMiddleOfARowOnEndTheData) {
    const Bytes file = GreyFile();
    const auto [number, position] = FirstReadFrom(file, IdPcx, GreyRowStart(1) + 1);
    ASSERT_GT(number, 0);
    const kit::Decoded d = Decode(
        file, IdPcx, [n = number](kit::MemoryFile& f) { f.failReadAfter = n - 1; }, 7);
    const std::vector<Bytes> want =
        ModelRows(AsInts(fixture::Truncate(file, position)), 128, kGreyRowBytes, 5);
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_EQ(d.pages[0].breaks, imagetest::SectionBreaks(5, BreakFileEnd));
    ASSERT_EQ(d.pages[0].rows.size(), want.size());
    for (std::size_t r = 0; r < want.size(); ++r)
        EXPECT_EQ(Hex(d.pages[0].rows[r]), Hex(want[r])) << "row " << r;
    EXPECT_EQ(Hex(d.pages[0].rows[4]), Hex(Bytes(kGreyRowBytes, 0xFF)));
}

// A read that fails but reports a count anyway: the count is not believed.
TEST(HostReads, AFailedReadThatReportsACountGivesNoBytes) {
    const Bytes file = GreyFile();
    const auto [number, position] = FirstReadFrom(file, IdPcx, GreyRowStart(2) + 1);
    const kit::Decoded d = Decode(
        file, IdPcx,
        [n = number](kit::MemoryFile& f) {
            f.failReadAt = n;
            f.failedReadCount = 7;
        },
        7);
    std::vector<int> seen = AsInts(file);
    seen.insert(seen.begin() + position, -1);
    const std::vector<Bytes> want = ModelRows(seen, 128, kGreyRowBytes, 5);
    ASSERT_EQ(d.pages.size(), 1u);
    ASSERT_EQ(d.pages[0].rows.size(), want.size());
    for (std::size_t r = 0; r < want.size(); ++r)
        EXPECT_EQ(Hex(d.pages[0].rows[r]), Hex(want[r])) << "row " << r;
}

// A host that claims more bytes than it was asked for is held to the stream's buffer: the stream
// never takes more than its 2048 bytes for data, whatever the count says.
TEST(HostReads, AReadReportingMoreThanAskedIsHeldToTheBuffer) {
    testheap::Guard heap;
    kit::MemoryFile file(GreyFile());
    file.overReport = 4096;
    file.bytesPerRead = 7;
    CharHandle* stream = VwBlockToChar(file.handle());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(vxfilbuf(stream), file.bytes[0]);
    EXPECT_EQ(stream->count, static_cast<uint32_t>(CharBufferSize));
    EXPECT_EQ(stream->left, CharBufferSize - 1);
    EXPECT_EQ(VwCharTell(stream), 1u);
    VwCharToBlock(stream);
    EXPECT_EQ(testheap::LiveBlocks(), 0);
}

// ---- seeks and tells that fail

// The seeks the stream makes of its own accord (not the refill's, which follows a tell) in a
// clean run at 7 bytes a read, with their numbers.
struct LoggedSeek {
    int number;
    kit::HostCall call;
};

std::vector<LoggedSeek> StreamSeeks(const Bytes& file, uint16_t id) {
    kit::Session s(file, [] {
        kit::DriverOptions o;
        o.bytesPerRead = 7;
        return o;
    }());
    s.Open(id);
    s.Section();
    std::vector<LoggedSeek> seeks;
    int number = 0;
    const std::vector<kit::HostCall>& log = s.file().log;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].op != HostOp::Seek) continue;
        ++number;
        const bool refill = i > 0 && log[i - 1].op == HostOp::Tell;
        if (!refill) seeks.push_back({number, log[i]});
    }
    return seeks;
}

// A seek of set-up that fails leaves the stream empty at its target; the next refill finds the
// block elsewhere and moves it again, so the section reads as if nothing had failed.
TEST(HostSeeks, EachSeekOfSetUpFailingInTurnChangesNothing) {
    for (const auto& [name, f] : std::vector<std::pair<const char*, std::pair<Bytes, uint16_t>>>{
             {"4 planes", {FourPlaneFile(), IdPcx}}, {"two pages", {TwoPageDcx(), IdDcx}}}) {
        SCOPED_TRACE(name);
        const kit::Decoded clean = Decode(f.first, f.second, {}, 7);
        const std::vector<LoggedSeek> seeks = StreamSeeks(f.first, f.second);
        ASSERT_GE(seeks.size(), 2u) << "set-up moves to the plane count and to the first row";
        for (const LoggedSeek& seek : seeks) {
            SCOPED_TRACE("seek " + std::to_string(seek.number) + " to " +
                         std::to_string(seek.call.offset));
            ExpectSameOutput(Decode(
                                 f.first, f.second,
                                 [n = seek.number](kit::MemoryFile& m) { m.failSeekAt = n; }, 7),
                             clean);
        }
    }
}

// The palette after the rows is found from the end of the file: a seek to the end that fails,
// or the tell after it, leaves the end unknown (the stream stays where it stood, at the first
// row) and the section gets no colour; its rows are read as ever.
TEST(HostSeeks, FindingTheEndFailingDuringAPaletteReadGivesNoColour) {
    const Bytes file = TrailerFile();
    const kit::Decoded clean = Decode(file, IdPcx);
    ASSERT_EQ(clean.pages[0].palette.size(), 256u);

    kit::Session probe(file);
    probe.Open(IdPcx);
    probe.Section();
    int seekToEnd = 0, tellAfterIt = 0, seeks = 0, tells = 0;
    const std::vector<kit::HostCall>& log = probe.file().log;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].op == HostOp::Seek) ++seeks;
        if (log[i].op == HostOp::Tell) ++tells;
        if (log[i].op == HostOp::Seek && log[i].whence == SeekEnd) seekToEnd = seeks;
        if (log[i].op == HostOp::Tell && i > 0 && log[i - 1].op == HostOp::Seek &&
            log[i - 1].whence == SeekEnd)
            tellAfterIt = tells;
    }
    ASSERT_GT(seekToEnd, 0);
    ASSERT_GT(tellAfterIt, 0);

    for (const auto& [what, setUp] :
         std::vector<std::pair<const char*, std::function<void(kit::MemoryFile&)>>>{
             {"seek to the end", [n = seekToEnd](kit::MemoryFile& f) { f.failSeekAt = n; }},
             {"tell after it", [n = tellAfterIt](kit::MemoryFile& f) { f.failTellAt = n; }},
             {"every tell", [](kit::MemoryFile& f) { f.failTellAfter = 0; }}}) {
        SCOPED_TRACE(what);
        const kit::Decoded d = Decode(file, IdPcx, setUp);
        ASSERT_EQ(d.pages.size(), 1u);
        EXPECT_TRUE(d.pages[0].paletteSent);
        EXPECT_TRUE(d.pages[0].palette.empty());
        ExpectSameRows(d, clean);
    }
}

// The seek to the palette block itself failing is mended by the refill, which moves the block
// to the stream's position before it reads: the colours arrive all the same.
TEST(HostSeeks, TheSeekToThePaletteFailingChangesNothing) {
    const Bytes file = TrailerFile();
    const kit::Decoded clean = Decode(file, IdPcx);
    kit::Session probe(file);
    probe.Open(IdPcx);
    probe.Section();
    int number = 0, toBlock = 0;
    for (const kit::HostCall& call : probe.file().log) {
        if (call.op != HostOp::Seek) continue;
        ++number;
        if (call.whence == SeekStart && static_cast<std::size_t>(call.offset) == file.size() - 769)
            toBlock = number;
    }
    ASSERT_GT(toBlock, 0);
    ExpectSameOutput(Decode(file, IdPcx, [n = toBlock](kit::MemoryFile& f) { f.failSeekAt = n; }),
                     clean);
}

// With no tell ever answering, the refill moves the block to its position before every read:
// a file without a trailing palette reads exactly as it does on a host that answers.
TEST(HostSeeks, TellsThatAlwaysFailChangeNothingElse) {
    for (const auto& [name, f] : std::vector<std::pair<const char*, std::pair<Bytes, uint16_t>>>{
             {"grey", {GreyFile(), IdPcx}}, {"two pages", {TwoPageDcx(), IdDcx}}}) {
        SCOPED_TRACE(name);
        for (uint32_t size : kit::kReadSizes) {
            SCOPED_TRACE(size);
            ExpectSameOutput(
                Decode(
                    f.first, f.second, [](kit::MemoryFile& m) { m.failTellAfter = 0; }, size),
                Decode(f.first, f.second, {}, size));
        }
    }
}

// ---- opens that fail

TEST(HostOpens, AnOpenThatFailsGivesMinusOneAndTakesNoMemory) {
    testheap::Guard heap;
    kit::MemoryFile base(GreyFile());
    base.refuseOpen = true;
    EXPECT_EQ(VwBlockOpen(base.handle(), "dir/next.pcx", 0), VwBlockOpenFailed);
    ASSERT_EQ(base.Count(HostOp::Open), 2) << "by the name given, then by its bare name";
    CharHandle* stream = VwBlockToChar(base.handle());
    ASSERT_NE(stream, nullptr);
    const int before = testheap::Allocations();
    EXPECT_EQ(VwCharBlockOpen(stream, "next.pcx", 0), VwCharBlockOpenFailed);
    EXPECT_EQ(testheap::Allocations(), before);
    VwCharToBlock(stream);
    EXPECT_EQ(testheap::LiveBlocks(), 0);
}

TEST(HostOpens, AStreamWithoutMemoryClosesTheFileItOpened) {
    testheap::Guard heap;
    kit::MemoryFile base(GreyFile());
    base.neighbours["next.pcx"] = GreyFile();
    CharHandle* stream = VwBlockToChar(base.handle());
    ASSERT_NE(stream, nullptr);
    testheap::FailAt(0);
    EXPECT_EQ(VwCharBlockOpen(stream, "next.pcx", 0), VwCharBlockOpenFailed);
    ASSERT_EQ(base.opened().size(), 1u);
    EXPECT_TRUE(base.opened()[0]->closed);
    VwCharToBlock(stream);
    EXPECT_EQ(testheap::LiveBlocks(), 0);
}

// ---- the heap failing at each allocation in turn

// The allocations of a clean read, in order: record, stream, then per section its line buffer
// and its conversion buffer.
std::vector<std::size_t> AllocationSizes(const Bytes& file, uint16_t id) {
    testheap::Guard heap;
    Decode(file, id);
    return testheap::Sizes();
}

bool AllSlotsDummy(const PcxProc* proc) {
    for (SoRoutine r : proc->soRoutines)
        if (r != reinterpret_cast<SoRoutine>(&SODummy)) return false;
    return true;
}

// Reads one section in one call: true when it was delivered to its last row.
bool ReadSection(kit::Session& s) {
    const long before = s.recorder().breaks;
    if (s.Read() != 0 || s.recorder().breaks == before) return false;
    return s.LastBreak() == BreakSectionEnd || s.LastBreak() == BreakFileEnd;
}

TEST(HeapFailure, EachAllocationInTurn) {
    const Bytes file = TwoPageDcx();
    const std::vector<std::size_t> sizes = AllocationSizes(file, IdDcx);
    const std::size_t lineBytes = 4 * 4;  // planes of 4 bytes
    const std::size_t packBytes = (21 * 4 >> 3) + 1;
    ASSERT_EQ(sizes, (std::vector<std::size_t>{sizeof(PcxProc), sizeof(CharHandle), lineBytes,
                                               packBytes, lineBytes, packBytes}));
    const kit::Decoded clean = Decode(file, IdDcx);
    const char* names[] = {"record",
                           "stream",
                           "line buffer of page 0",
                           "conversion buffer of page 0",
                           "line buffer of page 1",
                           "conversion buffer of page 1"};

    for (int n = 0; n < static_cast<int>(sizes.size()); ++n) {
        SCOPED_TRACE(names[n]);
        testheap::Guard heap;
        testheap::FailAt(n);
        [&] {
            kit::DriverOptions options;
            options.policy = kit::BreakPolicy::AtSectionEnd();
            kit::Session s(file, options);
            if (n == 0) {
                EXPECT_EQ(s.proc(), nullptr) << "VwAllocProc answers null";
                return;
            }
            ASSERT_NE(s.proc(), nullptr);
            if (n == 1) {
                EXPECT_EQ(s.stream(), nullptr) << "VwLocalUp stores a null stream";
                EXPECT_TRUE(AllSlotsDummy(s.proc())) << "and resets every routine all the same";
                return;
            }
            ASSERT_TRUE(s.ready());
            EXPECT_EQ(s.Open(IdDcx), 0);
            kit::Recorder& rec = s.recorder();
            const bool page0Fails = n <= 3;
            std::size_t calls = rec.calls.size();
            if (page0Fails) {
                EXPECT_EQ(s.Section(), -1);
                EXPECT_EQ(rec.calls.size(), calls) << "no output call";
                EXPECT_EQ(testheap::LiveBlocks(), 2)
                    << "record and stream only: the line buffer went back";
                EXPECT_EQ(s.Read(), -1);
                EXPECT_EQ(s.Seek(), -1);
                EXPECT_EQ(s.Section(), -1) << "set-up is not tried again for the same section";
                EXPECT_EQ(rec.calls.size(), calls);
                return;
            }
            ASSERT_EQ(s.Section(), 0);
            const SaveBlock start = s.Save();
            ASSERT_TRUE(ReadSection(s));
            EXPECT_EQ(s.LastBreak(), BreakSectionEnd);
            calls = rec.calls.size();
            EXPECT_EQ(s.Section(), -1);
            EXPECT_EQ(rec.calls.size(), calls);
            EXPECT_EQ(s.Read(), -1);
            EXPECT_EQ(rec.calls.size(), calls);
            EXPECT_EQ(testheap::LiveBlocks(), 2);
            // Back to the start of page 0: set up again, now with memory, and read as before.
            EXPECT_EQ(s.Restore(start), 0);
            rec.Clear();
            imagetest::RememberBitmapInfo(rec, *clean.pages[0].info);
            ASSERT_TRUE(ReadSection(s));
            const std::vector<kit::Bytes> rows = rec.Rows();
            ASSERT_EQ(rows.size(), clean.pages[0].rows.size());
            for (std::size_t r = 0; r < rows.size(); ++r)
                EXPECT_EQ(Hex(rows[r]), Hex(clean.pages[0].rows[r]));
        }();
        EXPECT_EQ(testheap::LiveBlocks(), 0) << "every block given back";
        EXPECT_EQ(testheap::Failures(), 1);
    }
}

// An exhausted heap, from each allocation on: whatever has been made is given back.
TEST(HeapFailure, ExhaustedFromEachAllocationOn) {
    const Bytes file = TwoPageDcx();
    const int allocations = static_cast<int>(AllocationSizes(file, IdDcx).size());
    for (int n = 0; n <= allocations; ++n) {
        SCOPED_TRACE(n);
        testheap::Guard heap;
        testheap::FailAfter(n);
        const kit::Decoded d = Decode(file, IdDcx);
        if (n < 2) {
            EXPECT_EQ(d.end, kit::End::NoInstance);
        } else if (n < allocations) {
            ASSERT_FALSE(d.pages.empty());
            EXPECT_EQ(d.pages.back().sectionAnswer, -1);
            EXPECT_TRUE(d.pages.back().calls.empty());
            EXPECT_EQ(d.end, kit::End::ReadFailed);
            EXPECT_EQ(d.pages.size(), n < 4 ? 1u : 2u);
        } else {
            EXPECT_EQ(d.end, kit::End::FileEnd);
        }
        EXPECT_EQ(testheap::LiveBlocks(), 0);
    }
}

// Under a pausing host that takes the instance down and up after every row, the stream's own
// allocation fails at its next coming up: the host keeps its file, and closing and freeing give
// everything back.
TEST(HeapFailure, ComingUpAgainWithoutMemory) {
    testheap::Guard heap;
    {
        kit::Session s(FourPlaneFile());
        ASSERT_TRUE(s.ready());
        s.Open(IdPcx);
        ASSERT_EQ(s.Section(), 0);
        ASSERT_EQ(s.Read(), 0);
        const SaveBlock at = s.Save();
        s.Down();
        testheap::FailAt(0);
        EXPECT_FALSE(s.Up());
        EXPECT_EQ(s.stream(), nullptr);
        EXPECT_TRUE(AllSlotsDummy(s.proc()));
        s.Down();  // a null stream: nothing read through it
        ASSERT_TRUE(s.Up());
        EXPECT_EQ(s.Restore(at), 0);
        EXPECT_EQ(s.Read(), 0);
        EXPECT_EQ(s.LastBreak(), BreakRow);
    }
    EXPECT_EQ(testheap::LiveBlocks(), 0);
}

}  // namespace
