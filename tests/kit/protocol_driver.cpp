/*
 * Runs a decoder over bytes held in memory and collects what it sends out. A Session owns the
 * file, the recorder and the proc, brings up a stream, and undoes whatever is still standing when
 * destroyed. DecodeAll loops over sections and reads, steering by the breaks the recorder logs and
 * not by the answers of the calls, and cuts the recorded calls into one Page per section. Between
 * rows, Pause can save the position, disturb the state and go back.
 */
#include "tests/kit/protocol_driver.h"

#include <cstring>
#include <utility>

#include "tests/kit/fixture_builder.h"

namespace kit {

namespace {

template <typename Fn>
Fn At(const VwRoutine* table, int slot) {
    return reinterpret_cast<Fn>(table[slot]);
}

}  // namespace

Routines::Routines(VwGetRtnsFn getRtns, uint16_t hostVersion) {
    (getRtns != nullptr ? getRtns : &VwGetRtns)(table, hostVersion);
    // The table starts zeroed, so a slot the getter leaves unwritten gives a null pointer here.
    streamOpen = At<VwStreamOpenFn>(table, RtnStreamOpen);
    streamSection = At<VwStreamSectionFn>(table, RtnStreamSection);
    streamRead = At<VwStreamReadFn>(table, RtnStreamRead);
    streamTell = At<VwStreamTellFn>(table, RtnStreamTell);
    streamSeek = At<VwStreamSeekFn>(table, RtnStreamSeek);
    getInfo = At<VwGetInfoFn>(table, RtnGetInfo);
    getData = At<VwGetDataFn>(table, RtnGetData);
    setData = At<VwSetDataFn>(table, RtnSetData);
    localUp = At<VwLocalUpFn>(table, RtnLocalUp);
    localDown = At<VwLocalDownFn>(table, RtnLocalDown);
    allocProc = At<VwAllocProcFn>(table, RtnAllocProc);
    freeProc = At<VwFreeProcFn>(table, RtnFreeProc);
    setUser = At<VwSetUserFn>(table, RtnSetUser);
    setSoRtn = At<VwSetSoRtnFn>(table, RtnSetSoRtn);
    streamClose = At<VwStreamCloseFn>(table, RtnStreamClose);
    streamReadRecord = At<VwStreamReadRecordFn>(table, RtnStreamReadRecord);
    doSpecial = At<VwDoSpecialFn>(table, RtnDoSpecial);
}

// options_ is declared first and so built first; the other initialisers read it, not the parameter
// that was moved from.
Session::Session(Bytes file, DriverOptions options)
    : options_(std::move(options)),
      routines_(options_.getRtns, options_.hostVersion),
      file_(std::make_unique<MemoryFile>(std::move(file))),
      recorder_(std::make_unique<Recorder>()) {
    file_->bytesPerRead = options_.bytesPerRead;
    // Runs after bytesPerRead is set, so it can override that value.
    if (options_.setUpFile) options_.setUpFile(*file_);
    recorder_->policy = options_.policy;
    recorder_->keepRows = options_.keepRows;
    recorder_->breakLimit = options_.maxBreaks;
    proc_ = routines_.allocProc();
    if (proc_ == nullptr) return;
    if (options_.extensions != 0)
        (options_.setExtensions ? options_.setExtensions : &VwSetExtensions)(options_.extensions,
                                                                             proc_);
    // The result is not passed on here; a failure shows in ready() through the null stream.
    Up();
}

Session::~Session() {
    if (proc_ == nullptr) return;
    if (open_) Close();  // gives the section buffers back; needs no stream
    if (up_) Down();
    routines_.freeProc(proc_);
}

bool Session::Up() {
    routines_.localUp(file_->handle(), &stream_, proc_);
    up_ = true;  // also with a null stream: VwLocalDown takes it back
    if (stream_ == nullptr) return false;
    // Repeated on each Up, so a session brought up again reports to the same recorder.
    recorder_->Install(proc_, routines_.setSoRtn, routines_.setUser);
    return true;
}

// open_ is left alone, so the destructor still closes a session that was taken down. The handle
// returned in block can be dropped because file_ owns the file.
void Session::Down() {
    BlockHandle block = nullptr;
    routines_.localDown(stream_, &block, 0);
    stream_ = nullptr;
    up_ = false;
}

intptr_t Session::Open(uint16_t fileId, intptr_t unused) {
    std::memset(&openInfo_, 0, sizeof openInfo_);
    // Set whatever the answer turns out to be, so the destructor also closes after a failed open.
    open_ = true;
    return routines_.streamOpen(stream_, fileId, unused, &openInfo_, proc_);
}

intptr_t Session::Section() {
    return routines_.streamSection(stream_, proc_);
}
intptr_t Session::Read() {
    return routines_.streamRead(stream_, proc_);
}
intptr_t Session::Tell() {
    return routines_.streamTell(stream_, proc_);
}
intptr_t Session::Seek() {
    return routines_.streamSeek(stream_, proc_);
}

void Session::Close() {
    routines_.streamClose(stream_, proc_);
    open_ = false;
}

SaveBlock Session::GetData() {
    SaveBlock block;
    routines_.getData(&block, proc_);
    return block;
}

void Session::SetData(const SaveBlock& block) {
    routines_.setData(&block, proc_);
}

// Tell has to come first, so that the block copied from the proc includes the current position.
SaveBlock Session::Save() {
    Tell();
    return GetData();
}

// The block must be back in the proc before Seek, which takes the position from there.
intptr_t Session::Restore(const SaveBlock& block) {
    SetData(block);
    return Seek();
}

// Returns an older break when the latest read made none, so callers compare the recorder's break
// count first.
intptr_t Session::LastBreak() const {
    for (auto it = recorder_->calls.rbegin(); it != recorder_->calls.rend(); ++it)
        if (it->kind == Out::Break) return it->args[0];
    return 0;
}

uint16_t DetectFileId(const Bytes& file) {
    if (file.size() >= 4) {
        // Little-endian: B1 68 DE 3A gives 0x3ADE68B1, the DCX number. The fourth byte is widened
        // first because 0x80 or more shifted by 24 does not fit a 32-bit int.
        const uint32_t first =
            file[0] | file[1] << 8 | file[2] << 16 | static_cast<uint32_t>(file[3]) << 24;
        if (first == fixture::kDcxMagic) return IdDcx;
    }
    if (!file.empty() && file[0] == 10) return IdPcx;
    if (file.size() >= 2 && file[0] == 'S' && file[1] == 'S') return IdSnapshot;
    return 0;
}

namespace {

// Moves the calls from `from` on into the page; scanline bytes go to rows only.
void FillPage(Page& page, std::vector<OutCall>& calls, std::size_t from) {
    for (std::size_t i = from; i < calls.size(); ++i) {
        OutCall& c = calls[i];
        switch (c.kind) {
            case Out::BitmapInfo:
                page.info = c.info;
                break;
            case Out::PaletteBegin:
                page.paletteSent = true;
                break;
            case Out::PaletteColor:
                page.palette.push_back({static_cast<uint8_t>(c.args[0]),
                                        static_cast<uint8_t>(c.args[1]),
                                        static_cast<uint8_t>(c.args[2])});
                break;
            case Out::Scanline:
                ++page.scanlines;
                // Moved out before the call itself goes into page.calls, whose entry therefore has
                // an empty row. Each scanline call adds one element to rows, even an empty one.
                page.rows.push_back(std::move(c.row));
                c.row.clear();
                break;
            case Out::Break:
                page.breaks.push_back(c.args[0]);
                break;
            default:
                break;
        }
        page.calls.push_back(std::move(c));
    }
}

// A pause after a BreakRow: save, maybe take the instance down and up, read ahead and forget
// it, then go back. False when the instance could not come up again.
bool Pause(Session& s, const DriverOptions& options) {
    Recorder& rec = s.recorder();
    const SaveBlock at = s.Save();
    if (options.bounce) {
        s.Down();
        if (!s.Up()) return false;
    }
    // Taken once the instance is back up, so the rewind covers just the lookahead.
    const Recorder::Mark mark = rec.Here();
    for (int i = 0; i < options.lookahead; ++i) {
        const long before = rec.breaks;
        s.Read();
        if (rec.breaks == before || s.LastBreak() != BreakRow || rec.limitReached) break;
    }
    rec.Rewind(mark);
    // Needed without a bounce too, since the lookahead has moved the stream on.
    s.Restore(at);
    return true;
}

}  // namespace

Decoded DecodeAll(const Bytes& bytes, uint16_t fileId, const DriverOptions& options) {
    Decoded d;
    Session s(bytes, options);
    if (!s.ready()) return d;
    Recorder& rec = s.recorder();
    d.openAnswer = s.Open(fileId);
    d.openInfo = s.openInfo();
    // Stands only if the loop runs out of sections; each other way out overwrites it.
    d.end = End::SectionLimit;
    long rowsSincePause = 0;
    bool done = false;
    for (int section = 0; section < options.maxSections && !done; ++section) {
        Page page;
        // Calls recorded before the first section, such as during Open, stay in front of this
        // index and enter no page.
        const std::size_t from = rec.calls.size();
        page.sectionAnswer = s.Section();
        for (;;) {
            const long before = rec.breaks;
            page.readAnswers.push_back(s.Read());
            if (rec.breaks == before) {
                d.end = End::ReadFailed;
                done = true;
                break;
            }
            const intptr_t kind = s.LastBreak();
            // Tested before the limit, so a file whose last permitted break is its end still
            // counts as FileEnd.
            if (kind == BreakFileEnd) {
                d.end = End::FileEnd;
                done = true;
                break;
            }
            if (rec.limitReached) {
                d.end = End::BreakLimit;
                done = true;
                break;
            }
            if (kind == BreakSectionEnd) break;
            // With pauseEvery 3 the pauses follow rows 3, 6 and 9. The count runs on across
            // sections, and section ends, which left the loop above, do not add to it.
            if (options.pauseEvery > 0 && ++rowsSincePause >= options.pauseEvery) {
                rowsSincePause = 0;
                if (!Pause(s, options)) {
                    d.end = End::NoInstance;
                    done = true;
                    break;
                }
            }
        }
        // Reached from every exit of the read loop, so a section cut short still yields a page.
        FillPage(page, rec.calls, from);
        rec.calls.resize(from);  // moved into the page; LastBreak looks only at calls after it
        d.pages.push_back(std::move(page));
    }
    d.rowHash = rec.rowHash;
    // Uses the proc alone, so it also works after a Pause that ended without a stream.
    if (s.proc() != nullptr) d.last = s.GetData();
    return d;
}

}  // namespace kit
