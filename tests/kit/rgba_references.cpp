/*
 * Joins two tab-separated corpus tables on their first column: Rows splits them into fields, and
 * RgbaReferences collects hostile names and RGB hashes before it walks the lines that become
 * results.
 */
#include "tests/kit/rgba_references.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace kit {
namespace {

std::vector<std::vector<std::string>> Rows(const std::filesystem::path& path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream ss(line);
        for (std::string field; std::getline(ss, field, '\t');) fields.push_back(field);
        // Callers index up to r[4] unchecked, so shorter lines, blank ones included, are dropped.
        if (fields.size() >= 5) rows.push_back(fields);
    }
    return rows;
}

}  // namespace

std::vector<RgbaReference> RgbaReferences(const std::filesystem::path& corpus) {
    std::set<std::string> hostile;
    for (const auto& r : Rows(corpus / "MANIFEST.tsv"))
        if (r[1] == "hostile") hostile.insert(r[0]);
    const auto rows = Rows(corpus / "reference.tsv");
    std::map<std::string, std::string> rgb;  // ImageMagick's RGB decode of each page
    for (const auto& r : rows)
        if (r[1] == "imagemagick") rgb[r[0]] = r[4];
    std::vector<RgbaReference> out;
    for (const auto& r : rows) {
        if (r[1] != "imagemagick-rgba") continue;
        RgbaReference ref;
        // "a.dcx#2" gives file "a.dcx" and page 2; without '#', substr up to npos takes the whole
        // name. The hostile lookup uses the name without its page, the RGB lookup the full key.
        const std::size_t hash = r[0].find('#');
        ref.file = r[0].substr(0, hash);
        ref.page = hash == std::string::npos ? 0 : std::stoi(r[0].substr(hash + 1));
        ref.width = std::stoi(r[2]);
        ref.height = std::stoi(r[3]);
        ref.rgbaSha = r[4];
        ref.rgbSha = rgb.count(r[0]) ? rgb[r[0]] : "";
        ref.hostile = hostile.count(ref.file) != 0;
        out.push_back(ref);
    }
    return out;
}

}  // namespace kit
