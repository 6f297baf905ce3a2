/*
 * Seven static output routines that log what a filter sends them, so a test can compare the log
 * with what it expects. Install gives the filter the routines and two user values; each routine
 * passes those values to Find, which rebuilds the recorder's address and looks it up in a table
 * shared by the whole process. Add then appends an entry to the log, which the views, Here and
 * Rewind work on. A mutex guards the table alone: a recorder's own fields have no lock.
 */
#include "tests/kit/recording_routines.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_set>

namespace kit {

namespace {

// Guards live only; strayCalls is atomic, so StrayCalls reads it without this lock.
std::mutex liveMutex;
std::unordered_set<const Recorder*> live;  // recorders that routines may be led to
std::atomic<long> strayCalls{0};

// The routines have different parameter lists but are stored under one pointer type. Calling
// through it is defined only after casting back to the routine's exact type.
template <typename Fn>
SoRoutine AsRoutine(Fn fn) {
    return reinterpret_cast<SoRoutine>(fn);
}

}  // namespace

// A custom function also decides break kinds the switch does not know. It sees breaks already
// raised for the current break but calls without it: at a recorder's first break, breaks is 1 and
// the log holds only what came before.
intptr_t BreakPolicy::Answer(intptr_t breakKind, const Recorder& recorder) const {
    if (custom) return custom(breakKind, recorder);
    switch (breakKind) {
        case BreakRow:
            return onRow;
        case BreakSectionEnd:
            return onSectionEnd;
        case BreakFileEnd:
            return onFileEnd;
        default:
            return 1;  // no such break: stop reading
    }
}

Recorder::Recorder() {
    std::lock_guard<std::mutex> lock(liveMutex);
    live.insert(this);
}

// From here on, calls that still carry this address count as stray and the object is not touched.
Recorder::~Recorder() {
    std::lock_guard<std::mutex> lock(liveMutex);
    live.erase(this);
}

uint32_t Recorder::user1() const {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this));
}

// Widening to 64 bits first keeps the shift by 32 defined where pointers have 32 bits; the result
// is then 0. The address 0x7f1234567890 gives user1 0x34567890 and user2 0x7f12.
uint32_t Recorder::user2() const {
    return static_cast<uint32_t>(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)) >> 32);
}

// The rebuilt pointer is only compared until the table confirms it, so arbitrary user values are
// never dereferenced. The lock ends with the lookup, so a recorder must not be destroyed while a
// routine is still using it.
Recorder* Recorder::Find(uint32_t user1, uint32_t user2) {
    const uint64_t bits = (static_cast<uint64_t>(user2) << 32) | user1;
    auto* recorder = reinterpret_cast<Recorder*>(static_cast<uintptr_t>(bits));
    std::lock_guard<std::mutex> lock(liveMutex);
    if (live.count(recorder) == 0) {
        ++strayCalls;
        return nullptr;
    }
    return recorder;
}

long Recorder::StrayCalls() {
    return strayCalls.load();
}

void Recorder::Install(PcxProc* proc, VwSetSoRtnFn setSoRtn, VwSetUserFn setUser) const {
    // Each id here needs its case in RoutineFor, or a null routine would be installed.
    for (int id : {SoOutBreak, SoOutSectionKind, SoOutBitmapInfo, SoOutPaletteBegin,
                   SoOutPaletteColor, SoOutPaletteEnd, SoOutScanline})
        setSoRtn(static_cast<int16_t>(id), RoutineFor(id), proc);
    setUser(user1(), user2(), proc);
}

SoRoutine Recorder::RoutineFor(int id) {
    switch (id) {
        case SoOutBreak:
            return AsRoutine(&OutBreak);
        case SoOutSectionKind:
            return AsRoutine(&OutSectionKind);
        case SoOutBitmapInfo:
            return AsRoutine(&OutBitmapInfo);
        case SoOutPaletteBegin:
            return AsRoutine(&OutPaletteBegin);
        case SoOutPaletteColor:
            return AsRoutine(&OutPaletteColor);
        case SoOutPaletteEnd:
            return AsRoutine(&OutPaletteEnd);
        case SoOutScanline:
            return AsRoutine(&OutScanline);
        default:
            return nullptr;
    }
}

std::size_t Recorder::RowBytes() const {
    if (!lastInfo_) return 0;
    const std::size_t width = lastInfo_->width;
    switch (lastInfo_->bitsPerPixel) {
        case 1:
        case 4:
        case 8:
            // Adding 7 rounds up to whole bytes: 9 pixels of 1 bit take (9 + 7) / 8 = 2 bytes, 5
            // pixels of 4 bits take 27 / 8 = 3.
            return (width * lastInfo_->bitsPerPixel + 7) / 8;
        case 24:
            return 3 * width;
        case 32:  // RGBA rows, to a host that asked for them
            return 4 * width;
        default:
            return 0;
    }
}

// The reference points into calls and the next Add may move the entries, so fill the entry in
// before adding another.
OutCall& Recorder::Add(Out kind, uint32_t u1, uint32_t u2) {
    OutCall call;
    call.kind = kind;
    call.user1 = u1;
    call.user2 = u2;
    calls.push_back(std::move(call));
    return calls.back();
}

intptr_t Recorder::OutBreak(intptr_t breakKind, intptr_t zero, uint32_t u1, uint32_t u2) {
    Recorder* r = Find(u1, u2);
    // With no recorder to ask, answer 1 so that reading stops.
    if (r == nullptr) return 1;
    ++r->breaks;
    intptr_t answer = r->policy.Answer(breakKind, *r);
    // The policy is asked even when its answer is overridden here. With a limit of 3, breaks 1 and
    // 2 follow the policy and the third already answers 1; a limit of 0 stops at every break.
    if (r->breakLimit >= 0 && r->breaks >= r->breakLimit) {
        r->limitReached = true;
        answer = 1;
    }
    OutCall& call = r->Add(Out::Break, u1, u2);
    call.args[0] = breakKind;
    call.args[1] = zero;
    call.answer = answer;
    return answer;
}

intptr_t Recorder::OutSectionKind(intptr_t kind, uint32_t u1, uint32_t u2) {
    Recorder* r = Find(u1, u2);
    if (r == nullptr) return 0;
    r->Add(Out::SectionKind, u1, u2).args[0] = kind;
    return 0;
}

intptr_t Recorder::OutBitmapInfo(const BitmapInfo* info, uint32_t u1, uint32_t u2) {
    Recorder* r = Find(u1, u2);
    if (r == nullptr) return 0;
    OutCall& call = r->Add(Out::BitmapInfo, u1, u2);
    call.address = info;
    // A copy, so the log does not depend on the caller's record after the return; address serves
    // only to compare pointers.
    call.info = *info;
    r->lastInfo_ = *info;
    return 0;
}

intptr_t Recorder::OutPaletteBegin(uint32_t u1, uint32_t u2) {
    if (Recorder* r = Find(u1, u2)) r->Add(Out::PaletteBegin, u1, u2);
    return 0;
}

intptr_t Recorder::OutPaletteColor(intptr_t red, intptr_t green, intptr_t blue, uint32_t u1,
                                   uint32_t u2) {
    Recorder* r = Find(u1, u2);
    if (r == nullptr) return 0;
    OutCall& call = r->Add(Out::PaletteColor, u1, u2);
    // Kept unnarrowed, so a component outside 0 to 255 stays visible in the log.
    call.args[0] = red;
    call.args[1] = green;
    call.args[2] = blue;
    return 0;
}

intptr_t Recorder::OutPaletteEnd(uint32_t u1, uint32_t u2) {
    if (Recorder* r = Find(u1, u2)) r->Add(Out::PaletteEnd, u1, u2);
    return 0;
}

intptr_t Recorder::OutScanline(const uint8_t* row, uint32_t u1, uint32_t u2) {
    Recorder* r = Find(u1, u2);
    if (r == nullptr) return 0;
    // The row must hold at least this many bytes. Without a known depth this is 0: the scanline
    // still counts, but the hash stays as it was.
    const std::size_t n = r->RowBytes();
    ++r->scanlines;
    for (std::size_t i = 0; i < n; ++i) {
        // FNV-1a order, xor before multiply, wrapping at 64 bits. The hash runs on across rows
        // with no separator, so rows {1, 2} and {3} hash like the single row {1, 2, 3}.
        r->rowHash ^= row[i];
        r->rowHash *= 0x100000001b3u;
    }
    OutCall& call = r->Add(Out::Scanline, u1, u2);
    call.address = row;
    if (r->keepRows) call.row.assign(row, row + n);
    return 0;
}

int Recorder::Count(Out kind) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                          [kind](const OutCall& c) { return c.kind == kind; }));
}

std::vector<Out> Recorder::Kinds() const {
    std::vector<Out> kinds;
    for (const OutCall& c : calls) kinds.push_back(c.kind);
    return kinds;
}

// One entry per scanline, an empty one for each row received while keepRows was false.
std::vector<Bytes> Recorder::Rows() const {
    std::vector<Bytes> rows;
    for (const OutCall& c : calls)
        if (c.kind == Out::Scanline) rows.push_back(c.row);
    return rows;
}

std::vector<intptr_t> Recorder::Breaks() const {
    std::vector<intptr_t> kinds;
    for (const OutCall& c : calls)
        if (c.kind == Out::Break) kinds.push_back(c.args[0]);
    return kinds;
}

// Colours of all palettes in the log run together in call order. Narrowing keeps the low 8 bits,
// so a logged 256 comes out as 0.
std::vector<Rgb> Recorder::PaletteColors() const {
    std::vector<Rgb> colors;
    for (const OutCall& c : calls)
        if (c.kind == Out::PaletteColor)
            colors.push_back({static_cast<uint8_t>(c.args[0]), static_cast<uint8_t>(c.args[1]),
                              static_cast<uint8_t>(c.args[2])});
    return colors;
}

void Recorder::Clear() {
    calls.clear();
    // The same start value as the member's initializer, so hashes taken after Clear compare with
    // those of a new recorder.
    rowHash = 0xcbf29ce484222325u;
    scanlines = 0;
    breaks = 0;
    limitReached = false;
    // Scanlines that come before the next BitmapInfo now have a row length of 0.
    lastInfo_.reset();
}

Recorder::Mark Recorder::Here() const {
    // Filled by position, so the order must match the fields of Mark. Only the log's length is
    // saved, not its entries.
    return {calls.size(), rowHash, scanlines, breaks, limitReached, lastInfo_};
}

void Recorder::Rewind(const Mark& mark) {
    // Only ever shrinks: growing a log that was cleared since the mark would invent default
    // entries, which are of kind Break.
    if (calls.size() > mark.calls) calls.resize(mark.calls);
    rowHash = mark.rowHash;
    scanlines = mark.scanlines;
    breaks = mark.breaks;
    limitReached = mark.limitReached;
    lastInfo_ = mark.lastInfo;
}

// GoogleTest prints values in failed comparisons through these operators. With no default case,
// compilers that check enum switches can report a missing enumerator.
std::ostream& operator<<(std::ostream& out, Out kind) {
    switch (kind) {
        case Out::SectionKind:
            return out << "SectionKind";
        case Out::BitmapInfo:
            return out << "BitmapInfo";
        case Out::PaletteBegin:
            return out << "PaletteBegin";
        case Out::PaletteColor:
            return out << "PaletteColor";
        case Out::PaletteEnd:
            return out << "PaletteEnd";
        case Out::Scanline:
            return out << "Scanline";
        case Out::Break:
            return out << "Break";
    }
    return out << "?";
}

std::ostream& operator<<(std::ostream& out, const OutCall& c) {
    out << c.kind;
    switch (c.kind) {
        case Out::SectionKind:
            out << "(" << c.args[0] << ")";
            break;
        case Out::PaletteColor:
            out << "(" << c.args[0] << ", " << c.args[1] << ", " << c.args[2] << ")";
            break;
        case Out::Break:
            out << "(" << c.args[0] << ") -> " << c.answer;
            break;
        case Out::Scanline:
            out << "(" << c.row.size() << " bytes)";
            break;
        case Out::BitmapInfo:
            out << "(" << c.info.width << "x" << c.info.height << ", " << c.info.bitsPerPixel
                << " bpp, flags " << c.info.imageFlags << ")";
            break;
        default:
            break;
    }
    return out;
}

}  // namespace kit
