// Every corpus file, every sample and a few damaged files through every host of the filter: each
// host decodes the file's pages to RGB its own way, and every host gives the pages, and the
// pixels, that the first one gives. A host that comes later joins the table in Hosts().
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/gdk-pixbuf/loader_setup.h"
#include "tests/gdk-pixbuf/pixbuf_pixels.h"
#include "tests/host/converted_images.h"
#include "tests/host/run_program.h"
#include "tests/host/scratch_folder.h"
#include "tests/kit/fixture_builder.h"

namespace pixbuftest {
namespace {

using hosttest::Rgb;

// The pages a host gave, by number from 1; none when it refused the file.
using Pages = std::map<int, Pixels>;

struct Host {
    std::string name;
    std::function<Pages(const std::filesystem::path& file)> decode;
    bool firstPageOnly = false;  // a host that shows one page of a file
};

fixture::Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return fixture::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// pcxconvert writes each page it can as PPM.
Pages ThroughPcxconvert(const std::filesystem::path& file) {
    hosttest::ScratchFolder folder;
    hosttest::RunPcxconvert({"-q", "-o", (folder / "page-%d.ppm").string(), file.string()},
                            folder.path());
    Pages pages;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("page-")) continue;
        hosttest::ConvertedImage image = hosttest::ReadNetpbm(folder.Read(name));
        pages[std::stoi(name.substr(5))] = {image.width, image.height, image.pixels};
    }
    return pages;
}

// The GdkPixbuf module, loaded by GdkPixbuf itself: every page a frame of the file's animation.
Pages ThroughGdkPixbuf(const std::filesystem::path& file) {
    GError* error = nullptr;
    GdkPixbufAnimation* animation = gdk_pixbuf_animation_new_from_file(file.c_str(), &error);
    Pages pages;
    if (animation == nullptr) {
        g_clear_error(&error);
        return pages;
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GTimeVal at{0, 0};
    GdkPixbufAnimationIter* frames = gdk_pixbuf_animation_get_iter(animation, &at);
    GdkPixbuf* frame = gdk_pixbuf_animation_iter_get_pixbuf(frames);
    const char* count = gdk_pixbuf_get_option(frame, "pages");
    const int total = count != nullptr ? std::stoi(count) : 1;
    for (int page = 1; page <= total; ++page) {
        pages[page] = FromPixbuf(gdk_pixbuf_animation_iter_get_pixbuf(frames));
        const int delay = gdk_pixbuf_animation_iter_get_delay_time(frames);
        if (delay <= 0) break;
        at.tv_sec += delay / 1000;
        at.tv_usec += (delay % 1000) * 1000;
        gdk_pixbuf_animation_iter_advance(frames, &at);
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(frames);
    g_object_unref(animation);
    return pages;
}

// The GdkPixbuf module as a viewer feeds it while the file arrives, a few bytes at a time: the
// first page.
Pages ThroughGdkPixbufInPieces(const std::filesystem::path& file) {
    const fixture::Bytes bytes = ReadFile(file);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GError* error = nullptr;
    constexpr std::size_t kPiece = 7;
    for (std::size_t at = 0; at < bytes.size() && error == nullptr; at += kPiece)
        gdk_pixbuf_loader_write(loader, bytes.data() + at, std::min(kPiece, bytes.size() - at),
                                &error);
    // A file that ends early closes with its warning as the error, and keeps its pixels.
    gdk_pixbuf_loader_close(loader, error == nullptr ? &error : nullptr);
    g_clear_error(&error);
    Pages pages;
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) pages[1] = FromPixbuf(pixbuf);
    g_object_unref(loader);
    return pages;
}

std::vector<Host> Hosts() {
    return {{"pcxconvert", ThroughPcxconvert},
            {"the GdkPixbuf module", ThroughGdkPixbuf},
            {"the GdkPixbuf module fed in pieces", ThroughGdkPixbufInPieces, true}};
}

// A file every host is given, under the name that tells its type.
struct Input {
    std::string name;
    fixture::Bytes file;
};

void PrintTo(const Input& input, std::ostream* out) {
    *out << input.name;
}

// Files that other programs wrote, and the samples, by folder and name.
std::vector<Input> CorpusAndSamples() {
    std::vector<Input> inputs;
    for (const std::filesystem::path& folder :
         {std::filesystem::path(PCXFILTER_CORPUS_DIR),
          std::filesystem::path(PCXFILTER_SOURCE_DIR) / "samples"}) {
        if (!std::filesystem::exists(folder)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            std::string extension = entry.path().extension().string();
            std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
            if (extension != ".pcx" && extension != ".dcx" && extension != ".snp") continue;
            const std::string name = entry.path().parent_path().filename().string() + "-" +
                                     entry.path().filename().string();
            inputs.push_back({name, ReadFile(entry.path())});
        }
    }
    std::sort(inputs.begin(), inputs.end(),
              [](const Input& a, const Input& b) { return a.name < b.name; });
    return inputs;
}

// Pages whose rendering is a host's own decision: an 8-bit palette page that received no
// colours (grey levels), and files that end early (the rows the filter decodes from padding).
std::vector<Input> Damaged() {
    using fixture::EncodePcx;
    using fixture::FromPixels;
    constexpr int w = 37, h = 23;
    const fixture::Image noColours = FromPixels(w, h, 8, 1, fixture::PhotoPixels(w, h, 255));
    fixture::Image withColours = noColours;
    withColours.trailer.emplace();
    for (int i = 0; i < 768; ++i) (*withColours.trailer)[i] = uint8_t(i * 7);
    const fixture::Bytes rgb =
        EncodePcx(FromPixels(w, h, 8, 3, fixture::PhotoPixels(w, h, 0xFFFFFF)));
    const fixture::Bytes eight = EncodePcx(withColours);
    return {
        {"built-palette-without-colours.pcx", EncodePcx(noColours)},
        {"built-palette-cut-in-its-rows.pcx", fixture::Truncate(eight, eight.size() / 2)},
        {"built-palette-cut-in-its-colours.pcx", fixture::Truncate(eight, eight.size() - 100)},
        {"built-rgb-cut-in-its-rows.pcx", fixture::Truncate(rgb, rgb.size() / 2)},
        {"built-dcx-second-page-without-colours.dcx",
         fixture::EncodeDcx({rgb, EncodePcx(noColours)})},
    };
}

std::vector<Input> EveryInput() {
    std::vector<Input> inputs = CorpusAndSamples();
    for (Input& input : Damaged()) inputs.push_back(std::move(input));
    return inputs;
}

std::string TestName(const testing::TestParamInfo<Input>& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// The first pixel where `got` differs from `expected`, in words; "" when none does.
std::string FirstDifference(const Pixels& got, const Pixels& expected) {
    if (got.width != expected.width || got.height != expected.height)
        return "is " + std::to_string(got.width) + " x " + std::to_string(got.height) +
               " pixels, not " + std::to_string(expected.width) + " x " +
               std::to_string(expected.height);
    auto colour = [](const Rgb& c) {
        return "(" + std::to_string(c.red) + ", " + std::to_string(c.green) + ", " +
               std::to_string(c.blue) + ")";
    };
    for (std::size_t i = 0; i < got.rgb.size(); ++i)
        if (got.rgb[i] != expected.rgb[i])
            return "differs at " + std::to_string(i % got.width) + ", " +
                   std::to_string(i / got.width) + ": " + colour(got.rgb[i]) + " against " +
                   colour(expected.rgb[i]);
    return "";
}

class EveryHost : public testing::TestWithParam<Input> {
  protected:
    void SetUp() override {
        if (!SetUpLoader()) GTEST_SKIP();
    }
    hosttest::ScratchFolder folder_;
};

TEST_P(EveryHost, GivesThePagesAndPixelsOfEveryOtherHost) {
    folder_.Write(GetParam().name, GetParam().file);
    const std::filesystem::path file = folder_ / GetParam().name;
    const std::vector<Host> hosts = Hosts();
    const Pages reference = hosts.front().decode(file);
    for (std::size_t h = 1; h < hosts.size(); ++h) {
        const Pages pages = hosts[h].decode(file);
        const std::string who = hosts[h].name + " against " + hosts.front().name + ": ";
        for (const auto& [number, page] : reference)
            if (!pages.contains(number) && (number == 1 || !hosts[h].firstPageOnly))
                ADD_FAILURE() << who << "page " << number << " is missing";
        for (const auto& [number, page] : pages) {
            if (!reference.contains(number)) {
                ADD_FAILURE() << who << "page " << number << " is one too many";
                continue;
            }
            const std::string difference = FirstDifference(page, reference.at(number));
            EXPECT_EQ(difference, "") << who << "page " << number;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, EveryHost, testing::ValuesIn(EveryInput()), TestName);

}  // namespace
}  // namespace pixbuftest
