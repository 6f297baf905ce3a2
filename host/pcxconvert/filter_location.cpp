/*
 * Finds the running program's own folder through /proc and passes it, with names fixed at build
 * time, to FilterPaths for both lists.
 */
#include "host/pcxconvert/filter_location.h"

#include <system_error>

namespace pcxhost {
namespace {

std::optional<std::filesystem::path> ProgramFolder() {
    std::error_code error;
    // With the error code, a failed read does not throw: the lists are then made without a program
    // folder.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::nullopt : std::optional(program.parent_path());
}

}  // namespace

std::vector<std::string> DefaultFilterPaths() {
    return FilterPaths(ProgramFolder(), {PCXCONVERT_FILTER_NAME, PCXCONVERT_LIBDIR_FROM_BINDIR,
                                         PCXCONVERT_INSTALLED_FILTER});
}

std::vector<std::string> DocumentModulePaths() {
    return FilterPaths(ProgramFolder(),
                       {PCXCONVERT_DOCUMENTS_NAME, PCXCONVERT_DOCUMENTS_FROM_BINDIR,
                        PCXCONVERT_INSTALLED_DOCUMENTS});
}

}  // namespace pcxhost
