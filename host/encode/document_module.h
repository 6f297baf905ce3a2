// The document writers (PDF through qpdf, TIFF through libtiff, and their Group 4 coder) as a
// module of their own, pcxdocuments.so, which pcxconvert loads only when a run writes a
// document: a PNG or netpbm run maps none of qpdf, libtiff and the libraries they bring.
//
// Across the boundary, one C symbol: pcxdocuments_entry, which answers the module's entry
// record. The rest of the module is hidden (its version script). The record's writer maker
// speaks the encoders' C++ interface, DocumentWriter: the module and its host are built
// together, from the same sources by the same compiler, and the record names the release, so
// that a module of another release is refused rather than called.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/encode/document_writer.h"
#include "host/encode/output_format.h"
#include "host/encode/png_settings.h"
#include "host/kit/shared_library.h"
#include "pcxfilter.h"

namespace pcxhost {

// A writer of a document in `format` (IsDocument) into `out`, which the caller keeps open until
// Finish has returned; `png`: the Deflate level and the threads that code at once. Throws
// WriteError.
using MakeDocumentWriterFn = std::unique_ptr<DocumentWriter> (*)(OutputFormat format,
                                                                 std::FILE* out, PngSettings png);

// What the module's entry answers.
struct DocumentModuleEntry {
    uint32_t release;  // PCXFILTER_VERSION of the sources it was built from
    MakeDocumentWriterFn makeWriter;
};

inline constexpr const char* kDocumentModuleEntryName = "pcxdocuments_entry";
extern "C" {
using DocumentModuleEntryFn = const DocumentModuleEntry* (*)();
}

// The module loaded, for as long as this object lives: every writer it made must go first.
class DocumentModule {
  public:
    // Loads the module at `path`. Throws std::runtime_error with the reason, after the path.
    explicit DocumentModule(const std::string& path);

    MakeDocumentWriterFn makeWriter() const { return makeWriter_; }

  private:
    SharedLibrary library_;
    MakeDocumentWriterFn makeWriter_ = nullptr;
};

// The first of `paths` (the module's places, FilterPaths) that is there and loads. Throws
// std::runtime_error: "PDF and TIFF need PATH: reason", PATH the last of `paths` when none
// is there.
std::unique_ptr<DocumentModule> LoadDocumentModule(const std::vector<std::string>& paths);

}  // namespace pcxhost
