/*
 * Takes one file through the filter's routine table: instance record first, then the stream, then
 * the output routines, and on destruction the stream before the record. OpenStream comes before
 * any section is started, and StartSection before its rows are read. Positions travel as SaveBlock
 * copies, which getData takes out of the record and setData puts back.
 */
#include "host/kit/filter_instance.h"

#include <cstring>
#include <new>

#include "host/kit/output_routines.h"

namespace pcxhost {

FilterInstance::FilterInstance(const FilterRoutines& routines, BlockHandle file,
                               OutputReceiver& receiver, Extensions wanted)
    : routines_(routines) {
    proc_ = routines_.allocProc();
    if (proc_ == nullptr) throw std::bad_alloc();
    if (wanted.rgbaRows && routines_.setExtensions)
        granted_.rgbaRows = (routines_.setExtensions(ExtRgbaRows, proc_) & ExtRgbaRows) != 0;
    routines_.localUp(file, &stream_, proc_);
    if (stream_ == nullptr) {
        // A constructor that throws gets no destructor call, so the record is freed here.
        routines_.freeProc(proc_);
        throw std::bad_alloc();
    }
    InstallOutputRoutines(routines_, proc_, receiver);
}

FilterInstance::~FilterInstance() {
    // Closed only if OpenStream ran; an instance may go without ever having opened it.
    if (streamOpen_) routines_.streamClose(stream_, proc_);
    BlockHandle file = nullptr;
    routines_.localDown(stream_, &file, 0);
    routines_.freeProc(proc_);
}

std::string FilterInstance::OpenStream(uint16_t fileId) {
    OpenInfo info{};
    routines_.streamOpen(stream_, fileId, 0, &info, proc_);
    streamOpen_ = true;
    // The length is bounded by the array, so a name that fills it without a terminator is still
    // read correctly.
    return std::string(info.name, strnlen(info.name, sizeof info.name));
}

bool FilterInstance::StartSection() {
    return routines_.streamSection(stream_, proc_) == 0;
}

void FilterInstance::GoToSection(int index) {
    SaveBlock position{};
    // The current block is fetched first so that only the section and row change and its other
    // fields go back as they were.
    routines_.getData(&position, proc_);
    position.section = static_cast<int16_t>(index);
    position.row = 0;
    routines_.setData(&position, proc_);
}

bool FilterInstance::ReadRows() {
    return routines_.streamRead(stream_, proc_) == 0;
}

SaveBlock FilterInstance::Tell() {
    routines_.streamTell(stream_, proc_);
    SaveBlock position{};
    routines_.getData(&position, proc_);
    return position;
}

bool FilterInstance::ReturnTo(const SaveBlock& position) {
    routines_.setData(&position, proc_);
    return routines_.streamSeek(stream_, proc_) == 0;
}

}  // namespace pcxhost
