// Output routines for tests that record every call the filter makes on them, and answer
// OutBreak by a policy the test chooses.
//
//     kit::Recorder rec;
//     rec.policy = kit::BreakPolicy::AtSectionEnd();
//     rec.Install(proc, &VwSetSoRtn, &VwSetUser);
//     ... stream calls ...
//     rec.Rows(), rec.Breaks(), rec.Count(kit::Out::Scanline)
//
// The routines find their recorder through the two user values: its address split over
// user1 (low 32 bits) and user2 (high 32 bits), checked against a table of live recorders.
// So several recorders may run at once on different threads, one thread per recorder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

#include "pcxfilter.h"

namespace kit {

using Bytes = std::vector<uint8_t>;

enum class Out { SectionKind, BitmapInfo, PaletteBegin, PaletteColor, PaletteEnd, Scanline, Break };

struct Rgb {
    uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// One call on an output routine, with its arguments.
struct OutCall {
    Out kind = Out::Break;
    intptr_t args[3] = {0, 0, 0};   // SectionKind: kind; PaletteColor: red, green, blue as
                                    // passed; Break: break kind, second argument
    BitmapInfo info{};              // BitmapInfo: a copy of the record
    const void* address = nullptr;  // BitmapInfo, Scanline: the address passed
    Bytes row;                      // Scanline: the row's bytes (see Recorder::RowBytes)
    intptr_t answer = 0;            // Break: what the recorder answered
    uint32_t user1 = 0, user2 = 0;
};

std::ostream& operator<<(std::ostream& out, Out kind);
std::ostream& operator<<(std::ostream& out, const OutCall& call);

class Recorder;

// How OutBreak answers: non-zero makes VwStreamRead return, zero reads on.
struct BreakPolicy {
    intptr_t onRow = 1;
    intptr_t onSectionEnd = 1;
    intptr_t onFileEnd = 1;
    // When set, decides every answer instead of the three values above.
    std::function<intptr_t(intptr_t breakKind, const Recorder&)> custom;

    intptr_t Answer(intptr_t breakKind, const Recorder& recorder) const;

    static BreakPolicy AfterEveryRow() { return {1, 1, 1, {}}; }  // as SODummy behaves
    static BreakPolicy AtSectionEnd() { return {0, 1, 1, {}}; }   // a section per read call
    static BreakPolicy AtFileEnd() { return {0, 0, 1, {}}; }
};

class Recorder {
  public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    BreakPolicy policy;

    // Once this many breaks have been answered, every later break answers 1 whatever the
    // policy, so that a hostile file or a policy of zeros cannot keep VwStreamRead running.
    // -1: no limit.
    long breakLimit = -1;
    bool limitReached = false;

    // false: scanlines are counted and hashed but their bytes are not kept (long runs).
    bool keepRows = true;

    std::vector<OutCall> calls;
    uint64_t rowHash = 0xcbf29ce484222325u;  // FNV-1a over the bytes of every scanline
    long scanlines = 0;
    long breaks = 0;

    // The user values that lead the routines to this recorder.
    uint32_t user1() const;
    uint32_t user2() const;

    // Installs all seven routines through setSoRtn and the user values through setUser.
    // VwLocalUp resets the routines, so install again after each one.
    void Install(PcxProc* proc, VwSetSoRtnFn setSoRtn, VwSetUserFn setUser) const;

    // The recording routine for an output-routine id (13, 26, 36 to 40), null for any other.
    static SoRoutine RoutineFor(int id);

    // Bytes of a row at the depth of the last BitmapInfo received: (width * bpp + 7) / 8 for 1,
    // 4 and 8 bits, 3 * width for 24 bits, 0 before any BitmapInfo or for other depths.
    std::size_t RowBytes() const;

    // ---- views of the log
    int Count(Out kind) const;
    std::vector<Out> Kinds() const;
    std::vector<Bytes> Rows() const;
    std::vector<intptr_t> Breaks() const;
    std::vector<Rgb> PaletteColors() const;
    std::optional<BitmapInfo> LastBitmapInfo() const { return lastInfo_; }
    void Clear();  // forgets the log and the counters, keeps policy and limits

    // A point in the log to come back to: Rewind forgets every call after it.
    struct Mark {
        std::size_t calls = 0;
        uint64_t rowHash = 0;
        long scanlines = 0, breaks = 0;
        bool limitReached = false;
        std::optional<BitmapInfo> lastInfo;
    };
    Mark Here() const;
    void Rewind(const Mark& mark);

    // Calls whose user values led to no live recorder.
    static long StrayCalls();

    // ---- the routines, of the exact types the filter calls
    static intptr_t OutBreak(intptr_t breakKind, intptr_t zero, uint32_t user1, uint32_t user2);
    static intptr_t OutSectionKind(intptr_t kind, uint32_t user1, uint32_t user2);
    static intptr_t OutBitmapInfo(const BitmapInfo* info, uint32_t user1, uint32_t user2);
    static intptr_t OutPaletteBegin(uint32_t user1, uint32_t user2);
    static intptr_t OutPaletteColor(intptr_t red, intptr_t green, intptr_t blue, uint32_t user1,
                                    uint32_t user2);
    static intptr_t OutPaletteEnd(uint32_t user1, uint32_t user2);
    static intptr_t OutScanline(const uint8_t* row, uint32_t user1, uint32_t user2);

  private:
    static Recorder* Find(uint32_t user1, uint32_t user2);
    OutCall& Add(Out kind, uint32_t user1, uint32_t user2);

    std::optional<BitmapInfo> lastInfo_;
};

}  // namespace kit
