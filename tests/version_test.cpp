// The version macros of the public header name the library that was built: its file carries
// major.minor.patch, its SONAME the major number.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "pcxfilter.h"

namespace {

// Checked at compile time. Version 1.2.3, for example, must encode as 10203.
static_assert(PCXFILTER_VERSION == PCXFILTER_VERSION_MAJOR * 10000 + PCXFILTER_VERSION_MINOR * 100 +
                                       PCXFILTER_VERSION_PATCH);

// Returns the command's standard output, or an empty string if the pipe can't be opened; the exit
// status is dropped.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
    }
    return out;
}

TEST(Version, MacrosNameTheBuiltLibrary) {
    const std::string version = std::to_string(PCXFILTER_VERSION_MAJOR) + "." +
                                std::to_string(PCXFILTER_VERSION_MINOR) + "." +
                                std::to_string(PCXFILTER_VERSION_PATCH);
    const std::string path = PCXFILTER_LIBRARY_PATH;
    const std::string suffix = "libpcxfilter.so." + version;
    // Must stop the test here: with a shorter path the unsigned subtraction below would wrap and
    // substr would throw.
    ASSERT_GE(path.size(), suffix.size());
    EXPECT_EQ(path.substr(path.size() - suffix.size()), suffix);
    const std::string soname = "libpcxfilter.so." + std::to_string(PCXFILTER_VERSION_MAJOR);
    const std::string headers = Output("objdump -p '" + path + "'");
    const std::size_t line = headers.find("SONAME");
    // Also catches empty output from a failed command, and ends the test before substr is given
    // npos as its start.
    ASSERT_NE(line, std::string::npos) << headers;
    const std::size_t end = headers.find('\n', line);
    const std::string value = headers.substr(line, end - line);
    // The name is what follows the last space on the SONAME line, which skips the padding after
    // the label however wide it is.
    EXPECT_EQ(value.substr(value.find_last_of(' ') + 1), soname);
}

}  // namespace
