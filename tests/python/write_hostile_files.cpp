// Writes every file of the hostile table (tests/hostile_fixtures.h) into a folder, named after
// its case, for the Python package's tests:  write_hostile_files FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/hostile_fixtures.h"

namespace {

std::string Extension(uint16_t fileId) {
    switch (fileId) {
        case IdDcx:
            return ".dcx";
        case IdSnapshot:
            return ".snp";
        default:
            return ".pcx";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_hostile_files FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const hostile::Case& c : hostile::Cases()) {
        std::ofstream out(folder / (c.name + Extension(c.fileId)), std::ios::binary);
        out.write(reinterpret_cast<const char*>(c.file.data()), std::streamsize(c.file.size()));
        if (!out) {
            std::perror(c.name.c_str());
            return 1;
        }
    }
    return 0;
}
