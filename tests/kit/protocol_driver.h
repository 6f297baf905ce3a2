// Drives the filter as a viewer does: the routine table from VwGetRtns, then every call through
// the table only, over a MemoryFile, into a Recorder.
//
// One call for a whole file:
//     kit::Decoded d = kit::DecodeAll(bytes, IdPcx);
//     d.pages[0].info->width, d.pages[0].rows, d.pages[0].breaks, d.end == kit::End::FileEnd
//
// Step by step, for pause and resume:
//     kit::Session s(bytes);
//     s.Open(IdPcx); s.Section(); s.Read();
//     SaveBlock at = s.Save();                 // VwStreamTell + VwGetData
//     s.Down(); s.Up();                        // VwLocalDown, VwLocalUp, routines again
//     s.Restore(at);                           // VwSetData + VwStreamSeek
//     s.Read();
// The session closes, takes down and frees whatever is still open when it ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "pcxfilter.h"
#include "tests/kit/memory_file.h"
#include "tests/kit/recording_routines.h"

namespace kit {

// A routine table and its entry points, each at its own type.
struct Routines {
    // getRtns null: VwGetRtns of the library the test links. A table obtained with dlsym works
    // the same.
    explicit Routines(VwGetRtnsFn getRtns = nullptr, uint16_t hostVersion = RtnDoSpecialVersion);

    VwRoutine table[RtnTableSize] = {};

    VwStreamOpenFn streamOpen;
    VwStreamSectionFn streamSection;
    VwStreamReadFn streamRead;
    VwStreamTellFn streamTell;
    VwStreamSeekFn streamSeek;
    VwGetInfoFn getInfo;
    VwGetDataFn getData;
    VwSetDataFn setData;
    VwLocalUpFn localUp;
    VwLocalDownFn localDown;
    VwAllocProcFn allocProc;
    VwFreeProcFn freeProc;
    VwSetUserFn setUser;
    VwSetSoRtnFn setSoRtn;
    VwStreamCloseFn streamClose;
    VwStreamReadRecordFn streamReadRecord;
    VwDoSpecialFn doSpecial;  // null for a host version below 19
};

struct DriverOptions {
    VwGetRtnsFn getRtns = nullptr;  // null: VwGetRtns of the linked library
    uint16_t hostVersion = RtnDoSpecialVersion;
    uint32_t bytesPerRead = kReadAll;            // the MemoryFile's read size
    std::function<void(MemoryFile&)> setUpFile;  // more knobs, before any call
    BreakPolicy policy = BreakPolicy::AfterEveryRow();
    bool keepRows = true;
    // Extensions asked for right after VwAllocProc (0: none, the host knows nothing of them),
    // through setExtensions, or the linked library's VwSetExtensions when it is null.
    uint32_t extensions = 0;
    VwSetExtensionsFn setExtensions = nullptr;

    // Bounds, so that a hostile file ends: VwStreamSection calls, and breaks answered (later
    // breaks answer 1 and DecodeAll stops).
    int maxSections = 64;
    long maxBreaks = 1L << 20;

    // DecodeAll pauses after every pauseEvery-th BreakRow (0: never): VwStreamTell and
    // VwGetData; then, when bounce is set, VwLocalDown and VwLocalUp; then it reads up to
    // lookahead rows more and forgets them; then VwSetData and VwStreamSeek. The rows it
    // delivers must be the same as without pauses. Pauses come only after BreakRow: a
    // position saved at a section's end would, once restored, have the next section loaded
    // and VwStreamSection would not go back to its first row.
    int pauseEvery = 0;
    bool bounce = true;
    int lookahead = 0;
};

// What one section gave: everything from its VwStreamSection to the next.
struct Page {
    intptr_t sectionAnswer = 0;
    std::vector<intptr_t> readAnswers;
    std::vector<OutCall> calls;  // every output call, in order; scanline bytes are in rows
    std::optional<BitmapInfo> info;
    bool paletteSent = false;  // OutPaletteBegin came
    std::vector<Rgb> palette;
    std::vector<Bytes> rows;
    std::vector<intptr_t> breaks;
    long scanlines = 0;  // also counted when rows are not kept
};

enum class End {
    FileEnd,       // a read ended with BreakFileEnd
    ReadFailed,    // a read delivered no row (a section that could not be set up)
    BreakLimit,    // maxBreaks reached
    SectionLimit,  // maxSections reached
    NoInstance,    // VwAllocProc or VwLocalUp found no memory
};

struct Decoded {
    intptr_t openAnswer = 0;
    OpenInfo openInfo{};
    std::vector<Page> pages;
    End end = End::NoInstance;
    uint64_t rowHash = 0;  // FNV-1a over every row's bytes, as Recorder::rowHash
    SaveBlock last{};      // the SaveBlock after the last call
};

// Decodes a whole file. The file type is given, as a host decides it by content.
Decoded DecodeAll(const Bytes& file, uint16_t fileId, const DriverOptions& options = {});

// The file type a host would choose by content: 10 at offset 0 is PCX, the DCX number at
// offset 0 is DCX, "SS" is a Snapshot; 0 for anything else.
uint16_t DetectFileId(const Bytes& file);

class Session {
  public:
    // Fetches the table, then VwAllocProc and VwLocalUp over a MemoryFile of the bytes, and
    // installs the recorder. ready() tells whether both found memory.
    explicit Session(Bytes file, DriverOptions options = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool ready() const { return proc_ != nullptr && stream_ != nullptr; }
    MemoryFile& file() { return *file_; }
    Recorder& recorder() { return *recorder_; }
    const Routines& routines() const { return routines_; }
    PcxProc* proc() { return proc_; }
    CharHandle* stream() { return stream_; }
    const OpenInfo& openInfo() const { return openInfo_; }

    intptr_t Open(uint16_t fileId, intptr_t unused = 0);
    intptr_t Section();
    intptr_t Read();
    intptr_t Tell();
    intptr_t Seek();
    void Close();
    SaveBlock GetData();
    void SetData(const SaveBlock& block);
    SaveBlock Save();                          // Tell, then GetData
    intptr_t Restore(const SaveBlock& block);  // SetData, then Seek
    void Down();                               // VwLocalDown: the stream is gone
    bool Up();                                 // VwLocalUp and the routines again; false: no memory

    // The kind of the last break recorded, 0 before any.
    intptr_t LastBreak() const;

  private:
    DriverOptions options_;
    Routines routines_;
    std::unique_ptr<MemoryFile> file_;
    std::unique_ptr<Recorder> recorder_;
    PcxProc* proc_ = nullptr;
    CharHandle* stream_ = nullptr;
    bool up_ = false;
    bool open_ = false;
    OpenInfo openInfo_{};
};

}  // namespace kit
