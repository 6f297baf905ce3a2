// The one symbol the document writers' module shows (document_module.h).
#include "host/encode/document_factory.h"
#include "host/encode/document_module.h"

namespace {

constexpr pcxhost::DocumentModuleEntry kEntry{PCXFILTER_VERSION, &pcxhost::MakeDocumentWriter};

}  // namespace

extern "C" __attribute__((visibility("default"))) const pcxhost::DocumentModuleEntry*
pcxdocuments_entry() {
    return &kEntry;
}
