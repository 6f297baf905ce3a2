/*
 * Loads the document writers' library, compares the release in its entry record with this
 * program's, and only then keeps the record's writer maker. That pointer leads into the library,
 * so it is good only while library_ lives.
 */
#include "host/encode/document_module.h"

#include <stdexcept>

#include "host/kit/filter_places.h"

namespace pcxhost {
namespace {

std::string ReleaseName(uint32_t release) {
    // The last two parts take two decimal digits each: 10203 gives 1.2.3.
    return std::to_string(release / 10000) + "." + std::to_string(release / 100 % 100) + "." +
           std::to_string(release % 100);
}

}  // namespace

DocumentModule::DocumentModule(const std::string& path) : library_(path) {
    auto entry = reinterpret_cast<DocumentModuleEntryFn>(library_.Symbol(kDocumentModuleEntryName));
    if (entry == nullptr)
        throw std::runtime_error(path + ": it has no " + kDocumentModuleEntryName);
    const DocumentModuleEntry* answer = entry();
    // A null answer is read as release 0, so the one comparison below covers it too.
    const uint32_t release = answer ? answer->release : 0;
    // Another release's writers may take other records: never called.
    if (release != PCXFILTER_VERSION)
        throw std::runtime_error(path + ": it is of release " + ReleaseName(release) +
                                 ", this program of " + ReleaseName(PCXFILTER_VERSION));
    makeWriter_ = answer->makeWriter;
}

std::unique_ptr<DocumentModule> LoadDocumentModule(const std::vector<std::string>& paths) {
    // `paths` must hold at least one place, as the error names its last.
    return LoadFirstThere<DocumentModule>(paths, "PDF and TIFF need ",
                                          paths.back() + ": no such file");
}

}  // namespace pcxhost
