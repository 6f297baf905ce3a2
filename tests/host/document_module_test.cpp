// The document writers' module: an image conversion maps none of the document libraries (the
// module, qpdf, libtiff), a document conversion loads the module; a pcxconvert that cannot
// load it says why in one line, writes nothing and exits 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "tests/host/measured_run.h"
#include "tests/host/scratch_folder.h"

namespace hosttest {
namespace {

namespace fs = std::filesystem;

// The shared objects a run mapped, by file name, from the loader's report (LD_DEBUG=files:
// "file=libqpdf.so.29 [0];  needed by ...", "file=/path/pcxdocuments.so [0];  dynamically
// loaded by ...").
std::set<std::string> MappedFiles(const std::string& output) {
    std::set<std::string> files;
    const std::string mark = "file=";
    for (std::size_t at = output.find(mark); at != std::string::npos;
         at = output.find(mark, at + 1)) {
        const std::size_t start = at + mark.size();
        const std::string path = output.substr(start, output.find_first_of(" \n", start) - start);
        files.insert(fs::path(path).filename().string());
    }
    return files;
}

bool AnyStartsWith(const std::set<std::string>& files, const std::string& start) {
    for (const std::string& file : files)
        if (file.rfind(start, 0) == 0) return true;
    return false;
}

TEST(DocumentModule, OnlyDocumentConversionsMapTheDocumentLibraries) {
    struct Case {
        const char* output;
        bool document;
    };
    for (const Case& run : {Case{"page-%d.png", false}, Case{"page-%d.pam", false},
                            Case{"pages.pdf", true}, Case{"pages.tif", true}}) {
        SCOPED_TRACE(run.output);
        ScratchFolder folder;
        const MeasuredRun converted =
            RunMeasured({PCXCONVERT_PATH, "-q", PCXFILTER_SAMPLES_DIR "/two-pages.dcx", "-o",
                         (folder / run.output).string()},
                        {"LD_DEBUG=files"});
        ASSERT_EQ(converted.exitStatus, 0) << converted.output;
        const std::set<std::string> mapped = MappedFiles(converted.output);
        ASSERT_TRUE(AnyStartsWith(mapped, "libpcxfilter.so")) << "no loader report:\n"
                                                              << converted.output;
        for (const char* library : {"pcxdocuments.so", "libqpdf.so", "libtiff.so"})
            EXPECT_EQ(AnyStartsWith(mapped, library), run.document) << library;
    }
}

// A copy of pcxconvert in a folder of its own, the filter named by --filter: what lies beside
// it in place of the module decides.
TEST(DocumentModule, AModuleThatCannotBeLoadedIsOneLineAndExitStatus2) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& module)> prepare;
        std::string reason;  // after the module's path; empty: the installed path, not there
    };
    const Case cases[] = {
        {"nothing", [](const fs::path&) {}, ""},
        {"an empty file",
         [](const fs::path& module) { std::ofstream(module, std::ios::binary).flush(); },
         ": file too short"},
        {"another shared library",
         [](const fs::path& module) { fs::copy_file(PCXFILTER_LIBRARY_PATH, module); },
         ": it has no pcxdocuments_entry"},
        {"a module of another release",
         [](const fs::path& module) { fs::copy_file(PCXCONVERT_OTHER_RELEASE_DOCUMENTS, module); },
         ": it is of release 9.99.99, this program of " PCXCONVERT_VERSION},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.what);
        ScratchFolder folder;
        const fs::path program = folder / "pcxconvert";
        fs::copy_file(PCXCONVERT_PATH, program);
        one.prepare(folder / "pcxdocuments.so");
        const std::vector<std::string> before = folder.Names();
        const MeasuredRun run = RunMeasured(
            {program.string(), "-q", "--filter", PCXFILTER_LIBRARY_PATH,
             PCXFILTER_SAMPLES_DIR "/two-pages.dcx", "-o", (folder / "out.pdf").string()});
        if (run.exitStatus == 0)
            GTEST_SKIP() << "a module is installed where pcxconvert looks last";
        EXPECT_EQ(run.exitStatus, 2);
        const std::string start = "pcxconvert: PDF and TIFF need ";
        if (one.reason.empty()) {
            EXPECT_EQ(run.output.rfind(start, 0), 0u) << run.output;
            EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
            EXPECT_NE(run.output.find("/pcxfilter/pcxdocuments.so: no such file\n"),
                      std::string::npos)
                << run.output;
        } else {
            EXPECT_EQ(run.output,
                      start + (folder / "pcxdocuments.so").string() + one.reason + "\n");
        }
        EXPECT_EQ(folder.Names(), before) << "nothing written";
    }
}

}  // namespace
}  // namespace hosttest
