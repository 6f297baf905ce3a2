// The pages of the conformance corpus (tests/corpus) whose RGBA decode by ImageMagick the
// reference table records (decoder imagemagick-rgba), for every host's test of RGBA rows.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kit {

struct RgbaReference {
    std::string file;  // in the corpus folder, "real/kde_dice_rgba.pcx"
    int page = 0;      // from 0: the page of a DCX file, 0 for a PCX file
    int width = 0, height = 0;
    std::string rgbaSha;   // sha256 of the R, G, B, A bytes, top row first
    std::string rgbSha;    // of ImageMagick's R, G, B bytes of the same page
    bool hostile = false;  // so listed in the manifest
};

// In the order of the table; empty when the corpus is not at `corpus`.
std::vector<RgbaReference> RgbaReferences(const std::filesystem::path& corpus);

}  // namespace kit
