// A document writers' module of another release, as an older install leaves it: pcxconvert
// must refuse it rather than call writers whose records may differ from its own.
#include "host/encode/document_module.h"

extern "C" __attribute__((visibility("default"))) const pcxhost::DocumentModuleEntry*
pcxdocuments_entry() {
    static constexpr pcxhost::DocumentModuleEntry kEntry{99999, nullptr};  // release 9.99.99
    return &kEntry;
}
