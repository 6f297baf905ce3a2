// The protocol fuzz target: one input is one file, read by a host that reaches the filter only
// through its routine table, over an in-memory file object, into recording output routines.
// The input's last bytes steer the host (host_controls.h): the file type, the read size, the
// answers to breaks, where to pause, take the instance down and up, go back and read again,
// host faults and heap failures.
//
// Beyond what the sanitizers see, every input is held to the contract the host relies on:
//   - a section whose set-up failed answers -1 and calls no output routine, and reading it
//     answers -1 and calls none either;
//   - a section that starts sends its kind, its BitmapInfo and, for palette images only, one
//     palette of 0, 8, 16 or 256 colours;
//   - every row sends one break, and exactly one OutScanline when its depth is 1, 4, 8 or 24;
//   - going back to a saved position delivers the same rows and breaks again (when no fault or
//     heap failure is planned);
//   - every block the filter took from the heap has come back once the instance is gone.
// Reading is bounded (sections, breaks, read calls), so one input ends quickly.
//
// Built with -fsanitize=fuzzer this is the libFuzzer target. Built without, main() below runs
// every file or folder given on the command line through the same host, once per file
// (--as-file: the files are plain image files, and each is run with a set of fixed control
// bytes appended instead).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/host_controls.h"
#include "tests/kit/chosen_kernels.h"
#include "tests/kit/failing_heap.h"
#include "tests/kit/memory_file.h"
#include "tests/kit/protocol_driver.h"
#include "tests/kit/recording_routines.h"

namespace {

using fuzzhost::Controls;
using fuzzhost::FaultOp;
using fuzzhost::TypeChoice;

constexpr int kMaxSections = 8;
constexpr long kMaxBreaks = 256;
constexpr int kMaxReadCalls = 1024;
constexpr std::size_t kMaxReturnSteps = 64;
// Row data one VwStreamRead may decode before the host makes it return, and all reads of one
// input together: past the end of the data every byte costs the host a read call.
constexpr uint32_t kBytesPerReadCall = 1u << 16;
constexpr uint64_t kBytesPerInput = 1u << 18;
constexpr uint64_t kBytesPastTheEnd = 1u << 16;

[[noreturn]] void Fail(const char* what, int line) {
    std::fprintf(stderr, "protocol fuzzer: broken contract at line %d: %s\n", line, what);
    std::abort();
}

// The replay program's --trace: every protocol step on stderr, for reading a failing input.
bool trace = false;

void Trace(const char* step, intptr_t answer, const PcxProc* proc) {
    if (!trace) return;
    std::fprintf(stderr, "%-8s -> %2ld   savePos %u row %d section %d loaded %d count %d\n", step,
                 static_cast<long>(answer), proc->savePos, proc->row, proc->section,
                 proc->loadedSection, proc->sectionCount);
}

#define EXPECT_CONTRACT(condition)                    \
    do {                                              \
        if (!(condition)) Fail(#condition, __LINE__); \
    } while (0)

// What one VwStreamRead call gave.
struct Step {
    bool delivered = false;  // at least one break came
    uint64_t rowHash = 0;    // the recorder's running hash after the call
    long scanlines = 0;
    long breaks = 0;
    intptr_t lastBreak = 0;
    int16_t sectionCount = 0;  // sections known when the call came; the breaks depend on it
    friend bool operator==(const Step&, const Step&) = default;
};

uint16_t FileIdFor(TypeChoice type, const kit::Bytes& file) {
    switch (type) {
        case TypeChoice::ByContent:
            return kit::DetectFileId(file);
        case TypeChoice::Pcx:
            return IdPcx;
        case TypeChoice::Dcx:
            return IdDcx;
        case TypeChoice::Snapshot:
            return IdSnapshot;
        case TypeChoice::Unknown:
            break;
    }
    return fuzzhost::kUnknownFileId;
}

// Bytes of one row of all planes, as the section that is set up reads them.
uint32_t LineBytes(const PcxProc* proc) {
    const int32_t bytes = static_cast<int32_t>(proc->planes) * proc->bytesPerLine;
    return bytes > 0 ? static_cast<uint32_t>(bytes) : 1;
}

// Answers by break kind; a host that goes on at every row still stops each read after
// kBytesPerReadCall bytes of rows. The answer depends only on the break count and the loaded
// set-up, so reading again from a saved position gets the same answers.
kit::BreakPolicy PolicyFor(const Controls& k, PcxProc* const* proc) {
    const intptr_t goOn = k.goOnAsHighBits ? 0x10000 : 0;
    kit::BreakPolicy policy;
    policy.custom = [k, goOn, proc](intptr_t kind, const kit::Recorder& rec) -> intptr_t {
        const long rowsPerCall = std::max<long>(1, kBytesPerReadCall / LineBytes(*proc));
        if (rec.breaks % rowsPerCall == 0) return 1;
        switch (kind) {
            case BreakRow:
                return k.goOnAtRow ? goOn : 1;
            case BreakSectionEnd:
                return k.goOnAtSectionEnd ? goOn : 1;
            case BreakFileEnd:
                return k.goOnAtFileEnd ? goOn : 1;
            default:
                return 1;
        }
    };
    return policy;
}

void PlanFault(const Controls& k, kit::MemoryFile& file) {
    int* at = nullptr;
    int* after = nullptr;
    switch (k.fault) {
        case FaultOp::None:
            return;
        case FaultOp::Read:
            at = &file.failReadAt, after = &file.failReadAfter;
            break;
        case FaultOp::Seek:
            at = &file.failSeekAt, after = &file.failSeekAfter;
            break;
        case FaultOp::Tell:
            at = &file.failTellAt, after = &file.failTellAfter;
            break;
    }
    if (k.faultPersists)
        *after = k.faultAt - 1;
    else
        *at = k.faultAt;
}

void PlanHeap(const Controls& k) {
    if (k.heapChoice >= 1 && k.heapChoice <= 8)
        testheap::FailAt(k.heapChoice - 1);
    else if (k.heapChoice >= 9)
        testheap::FailAfter(k.heapChoice - 9);
}

// Every kernel set the machine runs is fuzzed, so that each stands against the same inputs.
void ChooseKernels(const Controls& k) {
    testcpu::Choose(
        fuzzhost::KernelSetOf(k.kernelChoice, testcpu::Runnable(), testcpu::MachineChoice()));
}

class Host {
  public:
    Host(kit::Bytes file, const Controls& k)
        : k_(k),
          fileId_(FileIdFor(k.type, file)),
          deterministic_(k.fault == FaultOp::None && k.heapChoice == 0 && !k.overReport),
          asksForRgba_(k.rgba != fuzzhost::RgbaAsk::Never),
          steadyExtensions_(k.rgba == fuzzhost::RgbaAsk::Never ||
                            k.rgba == fuzzhost::RgbaAsk::BeforeOpen),
          session_(std::move(file), Options(k, &proc_)),
          rec_(session_.recorder()),
          fileSize_(session_.file().bytes.size()) {
        proc_ = session_.proc();
    }

    void Run() {
        if (!session_.ready()) return;
        if (k_.blockCalls) BlockCalls();
        EXPECT_CONTRACT(session_.Open(fileId_) == 0);
        CheckOpenInfo();
        ReadFile();
        ReturnAfterEnd();
        // Going back after a close can set a section up again: close once more in every case.
        session_.Close();
    }

  private:
    static kit::DriverOptions Options(const Controls& k, PcxProc* const* proc) {
        kit::DriverOptions options;
        options.hostVersion = k.oldHost ? RtnTableSizeBefore19 : RtnDoSpecialVersion;
        options.bytesPerRead = k.bytesPerRead;
        options.setUpFile = [k](kit::MemoryFile& f) {
            f.keepLog = false;
            if (k.overReport) f.overReport = 4096;
            PlanFault(k, f);
            if (k.blockCalls) {
                f.paths["dir/next.pcx"] = f.bytes;
                f.neighbours["next.pcx"] = f.bytes;
            }
        };
        options.policy = PolicyFor(k, proc);
        options.keepRows = false;
        options.maxBreaks = kMaxBreaks;
        if (k.rgba == fuzzhost::RgbaAsk::BeforeOpen ||
            k.rgba == fuzzhost::RgbaAsk::GivenUpAfterFirstSection)
            options.extensions = ExtRgbaRows;
        return options;
    }

    // The exported block calls on the host's own file, and a further file opened by the name
    // that ends the image file. Every result is -1 or what the file object answered, and a
    // further file opened is closed again.
    void BlockCalls() {
        kit::MemoryFile& file = session_.file();
        const BlockHandle block = file.handle();
        const uint32_t told = VwBlockTell(block);
        EXPECT_CONTRACT(told == UINT32_MAX || told == file.position);
        const intptr_t moved =
            VwBlockSeek(block, static_cast<int32_t>(k_.blockReadSize), SeekStart);
        EXPECT_CONTRACT(moved == 0 || moved == -1);
        std::vector<uint8_t> buffer(k_.blockReadSize + 1);
        uint16_t count = 0xFFFF;
        const intptr_t read =
            VwBlockRead(block, buffer.data(), static_cast<uint16_t>(k_.blockReadSize), &count);
        // The count is the host's own, low 16 bits: only a host that keeps to the size keeps
        // it within the buffer.
        EXPECT_CONTRACT(read == 0 || read == -1);
        if (!k_.overReport) EXPECT_CONTRACT(count <= k_.blockReadSize);

        const std::vector<uint8_t>& bytes = file.bytes;
        std::size_t from = bytes.size();
        while (from > 0 && bytes[from - 1] != 0 && bytes.size() - from < 300) --from;
        const std::string name(bytes.begin() + static_cast<long>(from), bytes.end());
        const std::size_t openedBefore = file.opened().size();
        const BlockHandle other = VwBlockOpen(block, name.c_str(), 0);
        if (other != VwBlockOpenFailed) {
            EXPECT_CONTRACT(file.opened().size() == openedBefore + 1);
            EXPECT_CONTRACT(VwBlockClose(other) == 0);
        }
        CharHandle* stream = VwCharBlockOpen(session_.stream(), name.c_str(), 0);
        if (stream != VwCharBlockOpenFailed) {
            EXPECT_CONTRACT(VwCharTell(stream) == 0);
            (void)vxfilbuf(stream);
            EXPECT_CONTRACT(VwCharBlockClose(stream) == 0);
        }
        for (const auto& opened : file.opened()) EXPECT_CONTRACT(opened->closed);
    }

    void CheckOpenInfo() const {
        const OpenInfo& info = session_.openInfo();
        EXPECT_CONTRACT(info.kind == OpenInfoKind && info.revision == OpenInfoRevision);
    }

    // VwStreamSection, and what it must have sent.
    intptr_t Section() {
        const std::size_t from = rec_.calls.size();
        const intptr_t answer = session_.Section();
        Trace("section", answer, proc_);
        EXPECT_CONTRACT(answer == 0 || answer == -1);
        if (answer == -1) {
            EXPECT_CONTRACT(rec_.calls.size() == from);
            return answer;
        }
        const std::vector<kit::OutCall>& calls = rec_.calls;
        EXPECT_CONTRACT(calls.size() >= from + 2);
        EXPECT_CONTRACT(calls[from].kind == kit::Out::SectionKind &&
                        calls[from].args[0] == SectionRaster);
        EXPECT_CONTRACT(calls[from + 1].kind == kit::Out::BitmapInfo);
        const BitmapInfo& info = calls[from + 1].info;
        EXPECT_CONTRACT(info.size == BitmapInfoSize && info.bandRows == 1 &&
                        info.bandWidth == info.width && info.width >= 1 && info.width <= 32767);
        const bool rgba = info.imageFlags == (ImageRgb24 | ImageAlpha);
        EXPECT_CONTRACT(info.imageFlags == ImageGrey || info.imageFlags == ImageOneBit ||
                        info.imageFlags == ImagePalette || info.imageFlags == ImageRgb24 ||
                        (rgba && asksForRgba_));
        if (rgba) EXPECT_CONTRACT(info.bitsPerPixel == 32 && proc_->planes == 4);
        EXPECT_CONTRACT(info.hostWord14 == BitmapHostWord14 &&
                        info.hostWord16 == BitmapHostWord16 && info.hostWord18 == BitmapHostWord18);
        std::size_t i = from + 2;
        if (info.imageFlags == ImagePalette) {
            EXPECT_CONTRACT(i < calls.size() && calls[i].kind == kit::Out::PaletteBegin);
            std::size_t colours = 0;
            for (++i; i < calls.size() && calls[i].kind == kit::Out::PaletteColor; ++i) {
                for (intptr_t value : calls[i].args) EXPECT_CONTRACT(value >= 0 && value <= 255);
                ++colours;
            }
            EXPECT_CONTRACT(colours == 0 || colours == 8 || colours == 16 || colours == 256);
            EXPECT_CONTRACT(i < calls.size() && calls[i].kind == kit::Out::PaletteEnd);
            ++i;
        }
        EXPECT_CONTRACT(i == calls.size());
        return answer;
    }

    // One VwStreamRead: either rows with their breaks, or -1 and no output at all.
    Step ReadOnce() {
        const std::size_t from = rec_.calls.size();
        const long breaksBefore = rec_.breaks;
        const long scanlinesBefore = rec_.scanlines;
        Step step;
        step.sectionCount = proc_->sectionCount;
        const intptr_t answer = session_.Read();
        Trace("read", answer, proc_);
        if (trace)
            std::fprintf(stderr, "         breaks %ld, last %ld\n", rec_.breaks,
                         session_.LastBreak());
        ++readCalls_;
        step.delivered = rec_.breaks != breaksBefore;
        if (!step.delivered) {
            EXPECT_CONTRACT(answer == -1);
            EXPECT_CONTRACT(rec_.calls.size() == from);
        } else {
            EXPECT_CONTRACT(answer == 0);
            const long rows = rec_.breaks - breaksBefore;
            const long scanlines = rec_.scanlines - scanlinesBefore;
            rowBytes_ += static_cast<uint64_t>(rows) * LineBytes(proc_);
            const uint16_t bpp = proc_->bitmapInfo.bitsPerPixel;
            const bool deliveredDepth = bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24 ||
                                        proc_->bitmapInfo.imageFlags == (ImageRgb24 | ImageAlpha);
            EXPECT_CONTRACT(scanlines == (deliveredDepth ? rows : 0));
            step.lastBreak = session_.LastBreak();
            EXPECT_CONTRACT(step.lastBreak == BreakRow || step.lastBreak == BreakSectionEnd ||
                            step.lastBreak == BreakFileEnd);
        }
        step.rowHash = rec_.rowHash;
        step.scanlines = rec_.scanlines;
        step.breaks = rec_.breaks;
        if (!expected_.empty()) {
            EXPECT_CONTRACT(step == expected_.front());
            expected_.pop_front();
        }
        if (collecting_ && afterReturnPoint_.size() < kMaxReturnSteps)
            afterReturnPoint_.push_back(step);
        return step;
    }

    // Past the end of the data every row is 0xFF and costs the host a call per byte: a few
    // rows there are enough.
    bool WithinBounds() {
        if (readCalls_ >= kMaxReadCalls || rowBytes_ >= kBytesPerInput) return false;
        CharHandle* stream = session_.stream();
        return stream == nullptr || VwCharTell(stream) <= fileSize_ + kBytesPastTheEnd;
    }

    // A position is only worth going back to when its section is the one loaded: otherwise
    // going back sets up a section the rows did not come from.
    bool Comparable() { return deterministic_ && proc_->loadedSection == proc_->section; }

    void KeepReturnPoint() {
        returnPoint_ = session_.Save();
        Trace("keep", 0, proc_);
        returnComparable_ = Comparable();
        returnMark_ = rec_.Here();
        collecting_ = true;
    }

    // After going back to a position in a section other than the one loaded, the filter sets
    // that section up again without announcing it: the host reads on with the BitmapInfo it
    // received for the section before. Reading on is only sound when the two agree, and they
    // must when the file reads the same as the first time.
    bool SameDescription(bool mustAgree) {
        const std::optional<BitmapInfo> known = rec_.LastBitmapInfo();
        const BitmapInfo& now = proc_->bitmapInfo;
        const bool same = known && std::memcmp(&*known, &now, sizeof now) == 0;
        if (mustAgree) EXPECT_CONTRACT(same);
        return same;
    }

    // Tell, maybe down and up, maybe read ahead and go back. False when reading cannot go on:
    // the instance did not come up again, or the host no longer knows the rows' layout.
    bool Pause() {
        const SaveBlock at = session_.Save();
        Trace("tell", 0, proc_);
        const bool comparable = Comparable();
        if (k_.returnAtEnd && !returnPoint_) KeepReturnPoint();
        if (k_.bounce) {
            // The new stream starts at the start of the file: back to the told position before
            // reading on.
            session_.Down();
            if (!session_.Up()) return false;
            Trace("down-up", 0, proc_);
            if (!GoBack(at, comparable)) return false;
        }
        if (!k_.goBack) return true;
        const kit::Recorder::Mark mark = rec_.Here();
        const std::deque<Step> following = expected_;
        const bool wasCollecting = collecting_;
        collecting_ = false;
        std::vector<Step> ahead;
        for (int i = 0; i < k_.lookahead && WithinBounds(); ++i) {
            const Step step = ReadOnce();
            ahead.push_back(step);
            if (!step.delivered || step.lastBreak != BreakRow || rec_.limitReached) break;
        }
        collecting_ = wasCollecting;
        rec_.Rewind(mark);
        if (!GoBack(at, comparable)) return false;
        if (comparable) {
            // Back where the reads ahead began: they come again, and after them what was
            // expected from here before this pause.
            expected_.assign(ahead.begin(), ahead.end());
            if (following.size() > ahead.size())
                expected_.insert(expected_.end(), following.begin() + ahead.size(),
                                 following.end());
        }
        return true;
    }

    // VwSetData and VwStreamSeek to a position told before. False when reading cannot go on.
    bool GoBack(const SaveBlock& at, bool comparable) {
        const intptr_t seek = session_.Restore(at);
        Trace("seek", seek, proc_);
        EXPECT_CONTRACT(seek == 0 || seek == -1);
        if (comparable) {
            EXPECT_CONTRACT(seek == 0);
            return true;
        }
        // Another section was set up: what follows is no longer what was read the first time.
        expected_.clear();
        collecting_ = false;
        return seek == -1 || SameDescription(false);
    }

    // Sections and rows until the file ends or a bound is reached.
    void ReadFile() {
        int rowsSincePause = 0;
        for (int section = 0; section < kMaxSections; ++section) {
            const intptr_t answer = Section();
            if (k_.sectionTwice) EXPECT_CONTRACT(Section() == answer);
            if (section == 0 && answer == 0 && k_.returnPointAtStart) KeepReturnPoint();
            if (section == 0) AskLate();
            for (;;) {
                if (!WithinBounds()) return;
                const Step step = ReadOnce();
                if (!step.delivered || rec_.limitReached) return;
                if (step.lastBreak == BreakFileEnd) return;
                if (step.lastBreak == BreakSectionEnd) break;
                if (k_.pauseEvery > 0 && ++rowsSincePause >= k_.pauseEvery) {
                    rowsSincePause = 0;
                    if (!Pause()) return;
                }
            }
        }
    }

    // A host that changes its mind about RGBA rows once the first section has started: the
    // section keeps its layout, the next set-up follows the new choice.
    void AskLate() {
        if (k_.rgba == fuzzhost::RgbaAsk::AfterFirstSection)
            EXPECT_CONTRACT(VwSetExtensions(ExtRgbaRows, proc_) == ExtRgbaRows);
        if (k_.rgba == fuzzhost::RgbaAsk::GivenUpAfterFirstSection)
            EXPECT_CONTRACT(VwSetExtensions(0, proc_) == 0);
    }

    // Once reading has ended: back to the kept position, and the same rows again.
    void ReturnAfterEnd() {
        if (!returnPoint_ || !session_.ready()) return;
        collecting_ = false;
        expected_.clear();
        const std::vector<Step> steps = afterReturnPoint_;
        if (k_.closeBeforeReturn) session_.Close();
        rec_.Rewind(returnMark_);
        // A PCX or Snapshot set-up reads its header where the stream stands, so going back
        // into a section that is not the loaded one reads the same again only in a DCX file,
        // whose set-up seeks to its page.
        const bool setUpAgain = proc_->loadedSection != returnPoint_->section;
        const intptr_t seek = session_.Restore(*returnPoint_);
        Trace("return", seek, proc_);
        EXPECT_CONTRACT(seek == 0 || seek == -1);
        // A section set up again after the host changed its extensions has another layout.
        const bool compare = returnComparable_ && !k_.closeBeforeReturn &&
                             (!setUpAgain || (fileId_ == IdDcx && steadyExtensions_));
        if (compare) EXPECT_CONTRACT(seek == 0);
        if (seek == 0 && !SameDescription(compare)) return;
        for (const Step& original : steps) {
            if (!WithinBounds()) return;
            // A page set up after these rows were read may have made more sections known
            // (their number never shrinks), and the kind of a page's last break with them.
            if (proc_->sectionCount != original.sectionCount) return;
            const Step step = ReadOnce();
            if (compare) EXPECT_CONTRACT(step == original);
            if (!step.delivered || rec_.limitReached || step.lastBreak == BreakFileEnd) return;
            if (step.lastBreak == BreakSectionEnd && Section() != 0) return;
        }
    }

    const Controls k_;
    PcxProc* proc_ = nullptr;  // before session_: the break policy reads it
    const uint16_t fileId_;
    const bool deterministic_;
    const bool asksForRgba_;       // at some time
    const bool steadyExtensions_;  // the same extensions for every set-up
    kit::Session session_;
    kit::Recorder& rec_;
    const uint64_t fileSize_;
    int readCalls_ = 0;
    uint64_t rowBytes_ = 0;      // row data decoded so far, reads ahead included
    std::deque<Step> expected_;  // what reads after going back must give, in order

    std::optional<SaveBlock> returnPoint_;
    bool returnComparable_ = false;
    kit::Recorder::Mark returnMark_;
    bool collecting_ = false;
    std::vector<Step> afterReturnPoint_;
};

void RunOne(const uint8_t* data, std::size_t size) {
    std::array<uint8_t, fuzzhost::kControlBytes> control{};
    const std::size_t fileSize =
        size > fuzzhost::kControlBytes ? size - fuzzhost::kControlBytes : 0;
    std::copy(data + fileSize, data + size, control.begin());
    const Controls k = fuzzhost::ParseControls(control);

    testheap::Reset();
    PlanHeap(k);
    ChooseKernels(k);
    {
        Host host(kit::Bytes(data, data + fileSize), k);
        host.Run();
    }
    EXPECT_CONTRACT(testheap::LiveBlocks() == 0);
    testheap::Reset();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    RunOne(data, size);
    return 0;
}

#ifndef PCXFILTER_LIBFUZZER

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Hosts that a plain image file is read by in --as-file mode: a viewer reading row by row,
// one asking for RGBA rows and reading a section per call at 7 bytes a read, one pausing and
// going back after every row at 1 byte a read, and one taking the instance down and up,
// returning after the end, and asking for RGBA rows once the first section started.
std::vector<std::array<uint8_t, fuzzhost::kControlBytes>> PlainHosts() {
    std::vector<Controls> hosts(4);
    hosts[1].bytesPerRead = 7;
    hosts[1].goOnAtRow = true;
    hosts[1].rgba = fuzzhost::RgbaAsk::BeforeOpen;
    hosts[2].bytesPerRead = 1;
    hosts[2].pauseEvery = 1;
    hosts[2].goBack = true;
    hosts[2].lookahead = 2;
    hosts[3].bytesPerRead = 2048;
    hosts[3].pauseEvery = 3;
    hosts[3].bounce = true;
    hosts[3].goBack = true;
    hosts[3].returnAtEnd = true;
    hosts[3].rgba = fuzzhost::RgbaAsk::AfterFirstSection;
    std::vector<std::array<uint8_t, fuzzhost::kControlBytes>> out;
    for (const Controls& k : hosts) out.push_back(fuzzhost::EncodeControls(k));
    return out;
}

bool ReadFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

// pcxfilter_replay [--as-file] [--trace] FILE-OR-FOLDER...: runs each file (each regular file of a
// folder but its .md notes, in name order) as a fuzz input. Exits 0 when every input kept the
// contract (a broken one aborts), 1 when a path could not be read or nothing was given.
int main(int argc, char** argv) {
    bool asFile = false;
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--as-file") {
            asFile = true;
            continue;
        }
        if (arg == "--trace") {
            trace = true;
            continue;
        }
        std::error_code error;
        if (std::filesystem::is_directory(arg, error)) {
            std::vector<std::filesystem::path> found;
            for (const auto& entry : std::filesystem::directory_iterator(arg, error))
                if (entry.is_regular_file() && entry.path().extension() != ".md")
                    found.push_back(entry.path());
            std::sort(found.begin(), found.end());
            inputs.insert(inputs.end(), found.begin(), found.end());
        } else {
            inputs.emplace_back(arg);
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: pcxfilter_replay [--as-file] [--trace] FILE-OR-FOLDER...\n");
        return 1;
    }
    const auto hosts = PlainHosts();
    long runs = 0;
    for (const auto& path : inputs) {
        std::vector<uint8_t> bytes;
        if (!ReadFile(path, bytes)) {
            std::fprintf(stderr, "pcxfilter_replay: %s: cannot read\n", path.c_str());
            return 1;
        }
        if (!asFile) {
            RunOne(bytes.data(), bytes.size());
            ++runs;
            continue;
        }
        for (const auto& control : hosts) {
            std::vector<uint8_t> input = bytes;
            input.insert(input.end(), control.begin(), control.end());
            RunOne(input.data(), input.size());
            ++runs;
        }
    }
    std::printf("pcxfilter_replay: %zu files, %ld runs, every contract kept\n", inputs.size(),
                runs);
    return 0;
}

#endif  // PCXFILTER_LIBFUZZER
