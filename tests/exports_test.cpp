// The shared library exports exactly the names of the reviewed export list, unmangled, and
// nothing of its own by accident.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "pcxfilter.h"

namespace {

// The names in the global: part of the linker version script.
std::set<std::string> ListedExports() {
    std::ifstream in(PCXFILTER_SOURCE_DIR "/interface/exports.map");
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    // Drop comments.
    for (std::size_t open; (open = s.find("/*")) != std::string::npos;) {
        const std::size_t close = s.find("*/", open);
        s.erase(open, close == std::string::npos ? std::string::npos : close + 2 - open);
    }
    const std::size_t global = s.find("global:");
    const std::size_t local = s.find("local:");
    std::set<std::string> names;
    if (global == std::string::npos || local == std::string::npos) return names;
    std::string body = s.substr(global + 7, local - global - 7);
    for (char& c : body)
        if (c == ';') c = ' ';
    std::istringstream words(body);
    for (std::string w; words >> w;) names.insert(w);
    return names;
}

// Defined dynamic symbols of the built library: name -> nm's type letter.
std::map<std::string, char> DynamicSymbols() {
    std::map<std::string, char> symbols;
    const std::string command = "nm -D --defined-only '" PCXFILTER_LIBRARY_PATH "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return symbols;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (!(fields >> address >> type >> name)) continue;
        name = name.substr(0, name.find('@'));  // the version suffix
        if (type == "A") continue;              // the version node itself
        symbols[name] = type[0];
    }
    pclose(pipe);
    return symbols;
}

TEST(Exports, AreExactlyTheListedNames) {
    const std::set<std::string> listed = ListedExports();
    ASSERT_FALSE(listed.empty()) << "no names read from the export list";
    const std::map<std::string, char> symbols = DynamicSymbols();
    ASSERT_FALSE(symbols.empty()) << "nm listed nothing for " PCXFILTER_LIBRARY_PATH;
    std::set<std::string> exported;
    for (const auto& [name, type] : symbols) exported.insert(name);

    for (const std::string& name : listed)
        EXPECT_TRUE(exported.count(name)) << "not exported: " << name;
    for (const std::string& name : exported)
        EXPECT_TRUE(listed.count(name)) << "exported but not listed: " << name;
    for (const std::string& name : exported)
        EXPECT_NE(name.rfind("_Z", 0), 0u) << "mangled: " << name;
}

TEST(Exports, TheFileTypeTableIsReadOnlyData) {
    const std::map<std::string, char> symbols = DynamicSymbols();
    ASSERT_TRUE(symbols.count("VwPcxId"));
    EXPECT_EQ(symbols.at("VwPcxId"), 'R');
    for (const auto& [name, type] : symbols)
        if (name != "VwPcxId") {
            EXPECT_EQ(type, 'T') << name << " is exported but is no function";
        }
}

// The one extension beyond the specified interface is a function of its own beside VwGetRtns,
// which a host finds by name; the routine table keeps its size and every slot it had.
TEST(Exports, TheExtensionsEntryPointStandsBesideVwGetRtns) {
    const std::map<std::string, char> symbols = DynamicSymbols();
    ASSERT_TRUE(symbols.count("VwSetExtensions"));
    EXPECT_EQ(symbols.at("VwSetExtensions"), 'T');
    static_assert(RtnTableSize == 19 && RtnTableSizeBefore19 == 18);
    VwRoutine table[RtnTableSize + 1] = {};
    VwGetRtns(table, RtnDoSpecialVersion);
    for (const VwRoutine routine : table)
        EXPECT_NE(routine, reinterpret_cast<VwRoutine>(&VwSetExtensions));
    EXPECT_EQ(table[RtnTableSize], nullptr) << "no slot past the table";
}

}  // namespace
