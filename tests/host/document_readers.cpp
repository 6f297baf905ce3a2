/*
 * Reads PDF and TIFF files back by running other programs and turns what they print and extract
 * into a ReadDocument. Both readers take the facts about each page from printed lines, and its
 * pixels from numbered PNG files that the tool leaves in the `work` folder, which ReadPng then
 * loads. Printed order and file number have to agree, as they are all that ties a picture to its
 * page. A command that fails throws, except for the final qpdf check, whose findings are returned
 * in the document.
 */
#include "tests/host/document_readers.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace hosttest {
namespace {

// What `command` printed; throws unless it ended with status 0 (or `allowFailure`).
std::string Output(const std::string& command, bool allowFailure = false) {
    // Standard error joins the output, so a failing tool's message ends up in the exception's
    // text.
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string text;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, got);
    // pclose waits for the command and gives its status, so it comes after the output has been
    // read to its end.
    const int status = pclose(pipe);
    if (status != 0 && !allowFailure) throw std::runtime_error(command + " failed: " + text);
    return text;
}

// Single quotes keep the shell from splitting a path at spaces or expanding a `$`.
std::string Quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

// A file that cannot be opened gives an empty result here, not an exception.
fixture::Bytes Bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return fixture::Bytes(std::istreambuf_iterator<char>(in), {});
}

std::filesystem::path Numbered(const std::filesystem::path& prefix, std::size_t index,
                               const char* extension) {
    // Index 2 gives `-002.png`, the form that both pdfimages and the Python script below use.
    // Three digits are a minimum: 1000 gives `-1000.png`.
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "-%03zu.%s", index, extension);
    return prefix.string() + suffix;
}

}  // namespace

ReadDocument ReadPdf(const std::filesystem::path& pdf, const std::filesystem::path& work) {
    ReadDocument document;
    // The page count has to be known first, because pdfinfo prints a size for each page only when
    // given a range.
    std::istringstream info(Output("pdfinfo " + Quoted(pdf)));
    for (std::string line; std::getline(info, line);)
        if (line.rfind("Pages:", 0) == 0) document.pageCount = std::stoi(line.substr(6));
    std::istringstream sizes(
        Output("pdfinfo -f 1 -l " + std::to_string(document.pageCount) + " " + Quoted(pdf)));
    for (std::string line; std::getline(sizes, line);) {
        // "Page    1 size: 609.882 x 839.755 pts"
        std::size_t at = line.find(" size: ");
        // The space in "Page " keeps out the "Pages:" line.
        if (line.rfind("Page ", 0) != 0 || at == std::string::npos) continue;
        DocumentPage page;
        std::sscanf(line.c_str() + at, " size: %lf x %lf", &page.widthPoints, &page.heightPoints);
        document.pages.push_back(page);
    }
    // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
    std::istringstream list(Output("pdfimages -list " + Quoted(pdf)));
    std::string line;
    // The first two lines are the column titles and a rule of dashes.
    std::getline(list, line);
    std::getline(list, line);
    // Each page's image, and the soft mask after it where the image has one, in the order
    // pdfimages numbers its files.
    struct Listed {
        std::size_t page;
        bool softMask;
    };
    // pdfimages numbers masks as well as images, so both are listed and the position in this
    // vector is the file's number.
    std::vector<Listed> listed;
    std::size_t images = 0;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::size_t pageNumber = 0;
        std::string type, skip, colours, coding;
        double dpiX = 0, dpiY = 0;
        fields >> pageNumber >> skip >> type >> skip >> skip >> colours >> skip >> skip >> coding >>
            skip >> skip >> skip >> dpiX >> dpiY;
        // Also catches a line that does not start with a number, since `pageNumber` is then 0.
        if (pageNumber < 1 || pageNumber > document.pages.size())
            throw std::runtime_error("an image on no page: " + line);
        DocumentPage& page = document.pages[pageNumber - 1];
        listed.push_back({pageNumber - 1, type == "smask"});
        if (type == "smask") {
            page.softMask = true;
            continue;
        }
        page.coding = coding;
        page.colours = colours;
        page.dpiX = dpiX;
        page.dpiY = dpiY;
        ++images;
    }
    if (images != document.pages.size())
        throw std::runtime_error(std::to_string(images) + " images on " +
                                 std::to_string(document.pages.size()) + " pages");
    const std::filesystem::path prefix = work / "pdfimages";
    Output("pdfimages -png " + Quoted(pdf) + " " + Quoted(prefix));
    for (std::size_t i = 0; i < listed.size(); ++i) {
        ConvertedImage image = ReadPng(Bytes(Numbered(prefix, i, "png")));
        ConvertedImage& page = document.pages[listed[i].page].image;
        // A mask is listed after its image, so the page's picture is already in place when the
        // sizes are compared.
        if (!listed[i].softMask) {
            page = std::move(image);
            continue;
        }
        // A grey image: its first channel is the alpha.
        if (image.width != page.width || image.height != page.height)
            throw std::runtime_error("a soft mask of another size than its image");
        for (const Rgb& pixel : image.pixels) page.alpha.push_back(pixel.red);
    }
    // A failing status is allowed here so that the complaints reach the caller in `checkProblem`
    // and do not end the reading.
    const std::string check = Output("qpdf --check " + Quoted(pdf), true);
    if (check.find("No syntax or stream encoding errors found") == std::string::npos)
        document.checkProblem = check;
    return document;
}

ReadDocument ReadTiff(const std::filesystem::path& tiff, const std::filesystem::path& work) {
    const std::filesystem::path prefix = work / "pillow";
    // The script is passed to the shell inside double quotes, so it must hold no double quote,
    // `$`, backquote or backslash of its own. Tag 317 is the TIFF predictor, taken as 1 when
    // absent.
    const char* script =
        "import sys\n"
        "from PIL import Image, ImageSequence\n"
        "for i, frame in enumerate(ImageSequence.Iterator(Image.open(sys.argv[1]))):\n"
        "    dpi = frame.info.get('dpi', (0, 0))\n"
        "    print(frame.info.get('compression'), float(dpi[0]), float(dpi[1]), frame.mode,\n"
        "          frame.tag_v2.get(317, 1))\n"
        "    keep = 'RGBA' if frame.mode == 'RGBA' else 'RGB'\n"
        "    frame.convert(keep).save('%s-%03d.png' % (sys.argv[2], i))\n";
    std::istringstream frames(Output("/usr/bin/python3 -c \"" + std::string(script) + "\" " +
                                     Quoted(tiff) + " " + Quoted(prefix)));
    ReadDocument document;
    for (std::string line; std::getline(frames, line);) {
        DocumentPage page;
        std::istringstream fields(line);
        fields >> page.coding >> page.dpiX >> page.dpiY >> page.mode >> page.predictor;
        // The number of pages read so far is this frame's number, so the picture has to be loaded
        // before the page is added.
        page.image = ReadPng(Bytes(Numbered(prefix, document.pages.size(), "png")));
        document.pages.push_back(page);
    }
    document.pageCount = int(document.pages.size());
    return document;
}

}  // namespace hosttest
