// pcxconvert on every hostile file of the library's table (hostile_fixtures.h): it converts what
// the filter delivers, saying where the data were damaged, or stops with one line
// "pcxconvert: FILE: reason"; it never dies of a
// signal, never runs on without end, never leaves a partial or temporary output, and never
// changes its input.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/host/run_program.h"
#include "tests/host/scratch_folder.h"
#include "tests/hostile_fixtures.h"

namespace hosttest {
namespace {

constexpr auto kTimeLimit = std::chrono::seconds(120);

std::string Extension(uint16_t fileId) {
    switch (fileId) {
        case IdDcx:
            return ".dcx";
        case IdSnapshot:
            return ".sam";
        default:
            return ".pcx";
    }
}

long DecodedPagesBeforeARefusal(const hostile::Case& c) {
    long pages = 0;
    for (const hostile::PageOutcome& p : c.pages) {
        if (p.refused) break;
        ++pages;
    }
    return pages;
}

const std::vector<hostile::Case>& Table() {
    static const std::vector<hostile::Case> cases = hostile::Cases();
    return cases;
}

std::vector<const hostile::Case*> CasePointers() {
    std::vector<const hostile::Case*> cases;
    for (const hostile::Case& c : Table()) cases.push_back(&c);
    return cases;
}

class HostileFileConverted : public testing::TestWithParam<const hostile::Case*> {};

TEST_P(HostileFileConverted, ConvertsOrSaysWhyInOneLine) {
    const hostile::Case& c = *GetParam();
    SCOPED_TRACE(c.attacks);

    ScratchFolder folder;
    const std::string input = c.name + Extension(c.fileId);
    folder.Write(input, c.file);
    std::filesystem::create_directory(folder / "out");
    const TimedResult run = RunPcxconvertWithin(
        kTimeLimit, {"-q", "--filter", PCXFILTER_LIBRARY_PATH, "-o", "out/", input}, folder.path());

    ASSERT_TRUE(run.inTime) << "pcxconvert ran for more than " << kTimeLimit.count() << " s";
    ASSERT_EQ(run.signal, 0) << "pcxconvert died of signal " << run.signal;
    EXPECT_EQ(folder.Read(input), c.file) << "the input is never written";
    std::vector<std::string> outputs;
    for (const auto& entry : std::filesystem::directory_iterator(folder / "out")) {
        const std::string name = entry.path().filename().string();
        EXPECT_NE(name.front(), '.') << "a temporary file was left behind: " << name;
        outputs.push_back(name);
    }
    const std::string& err = run.err;

    const long decodedPages = DecodedPagesBeforeARefusal(c);
    const std::string prefix = "pcxconvert: " + input + ": ";
    if (run.exitStatus == 0) {
        EXPECT_FALSE(c.Refused()) << "a section the filter refuses cannot have been converted";
        // A page that arrived whole but without its palette colours is converted, with a
        // warning; nothing else is said.
        for (std::size_t at = 0, end; (end = err.find('\n', at)) != err.npos; at = end + 1) {
            std::string line = err.substr(at, end - at);
            EXPECT_EQ(line.rfind(prefix, 0), 0u) << err;
            EXPECT_NE(line.find(": no palette colours received"), line.npos) << err;
        }
        EXPECT_TRUE(err.empty() || err.back() == '\n') << err;
        EXPECT_EQ(static_cast<long>(outputs.size()), static_cast<long>(c.pages.size()))
            << "one image a page";
        return;
    }
    EXPECT_EQ(run.exitStatus, 1) << err;
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(), '\n');
    // Lines about damage in the pages converted, then at most one line that ends the input.
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = err.find('\n', at)) != err.npos; at = end + 1)
        lines.push_back(err.substr(at, end - at));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << err;
        EXPECT_GT(line.size(), prefix.size() + 1) << "with a reason";
        bool damage = line.find(": the data end at row ") != line.npos ||
                      line.find(": no palette colours received") != line.npos;
        EXPECT_TRUE(damage || i + 1 == lines.size()) << "one line that ends it, last: " << err;
    }
    // A page that failed leaves nothing; the pages before it are whole images.
    EXPECT_LE(static_cast<long>(outputs.size()), decodedPages);
    if (c.Refused()) {
        EXPECT_TRUE(outputs.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileFileConverted, testing::ValuesIn(CasePointers()),
                         [](const testing::TestParamInfo<const hostile::Case*>& info) {
                             return info.param->name;
                         });

}  // namespace
}  // namespace hosttest
