// Scanline decoding and pixel conversion: one row per call, read from the file into lineBuf,
// converted when its layout needs it, and handed to the host.
#include "interface/output_routines.h"
#include "pcx/kernels/kernels.h"
#include "pcx/row_layouts.h"
#include "pcx/run_length.h"
#include "pcxfilter.h"

namespace {

void LoadRow(PcxProc* proc, const Kernels& kernels) {
    const uint32_t total =
        static_cast<uint32_t>(proc->planes) * static_cast<uint32_t>(proc->bytesPerLine);
    if (proc->rawData)
        CopyRawRow(proc->file, proc->lineBuf, total);
    else
        DecodeRunLengthRow(proc->file, kernels.decodeRuns, proc->lineBuf, total);
}

// Converts the planes into outBuf when the section's layout is `layout`.
void ConvertAs(PcxProc* proc, RowLayout layout) {
    const LayoutEntry& entry = LayoutFor(proc->bitsPerPlane, proc->planes);
    if (entry.layout != layout) return;
    ChosenKernels().Converter(entry.conversion)(proc->plane, static_cast<uint32_t>(proc->width),
                                                proc->outBuf);
}

}  // namespace

extern "C" {

PCX_EXPORT void LoadPlanes(PcxProc* proc) {
    LoadRow(proc, ChosenKernels());
}

PCX_EXPORT void Build8BitData(PcxProc* proc) {
    ConvertAs(proc, RowLayout::Merge8);
}

PCX_EXPORT void Build4BitData(PcxProc* proc) {
    ConvertAs(proc, RowLayout::Merge4);
}

PCX_EXPORT void DeliverRow(PcxProc* proc) {
    const Kernels& kernels = ChosenKernels();
    LoadRow(proc, kernels);
    const LayoutEntry& entry = SectionLayout(proc);
    switch (entry.layout) {
        case RowLayout::Refused:
        case RowLayout::NotDelivered:
            return;
        case RowLayout::InPlace:
            CallOutScanline(proc, proc->plane[0]);
            return;
        default:
            kernels.Converter(entry.conversion)(proc->plane, static_cast<uint32_t>(proc->width),
                                                proc->outBuf);
            CallOutScanline(proc, proc->outBuf);
    }
}

}  // extern "C"
