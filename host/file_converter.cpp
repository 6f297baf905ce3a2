/*
 * Converts one input at a time: Convert opens the file, settles its type and starts the filter,
 * and InputRun::ReadPages then takes the filter through each page, with the reader passing rows to
 * that page's writer. A Failure ends the input, while most other errors in setting up a page's
 * output skip that page alone. Files are written under temporary names and committed after their
 * last row. Convert turns exceptions into a message and a report that is not ok, so that the next
 * input can follow.
 */
#include "file_converter.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "filter_instance.h"
#include "image_writer.h"
#include "page_reader.h"
#include "posix_block_file.h"
#include "temporary_file.h"

namespace pcxhost {
namespace {

// A failure that ends the input's conversion, with the reason to print.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Device and inode name the file itself, so another spelling of the path, a symbolic link or a
// hard link compares equal. A path that cannot be examined has no identity.
std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
}

// Where one page is being written.
struct PageOutput {
    std::unique_ptr<TemporaryFile> file;  // none for standard output
    // Declared after the file whose stream it writes into, so that it is destroyed first.
    std::unique_ptr<ImageWriter> writer;

    std::string Name() const { return file ? file->target().string() : "standard output"; }

    // After the last row. A file is committed by its owner, once it is sure to be kept.
    void Complete() {
        writer->Finish();
        // The flush brings out a write error still hidden in stdio's buffer before the page counts
        // as written.
        if (!file && (std::fflush(stdout) != 0 || std::ferror(stdout)))
            throw WriteError(std::strerror(errno));
    }
};

PageSummary Summarise(int page, const PageAnnouncement& announcement) {
    PageSummary summary;
    summary.page = page;
    summary.width = announcement.width();
    summary.height = announcement.height();
    summary.bitsPerPixel = announcement.bitsPerPixel();
    summary.kind = announcement.kind();
    if (summary.kind == ImageKind::Palette)
        summary.colours = static_cast<int>(announcement.palette.size());
    return summary;
}

// The reading of one input, page after page.
class InputRun {
  public:
    // Most arguments are kept as references and must outlive the run; Convert uses it within a
    // single statement.
    InputRun(const ConversionSettings& settings, ProgressBar& progress,
             const std::vector<FileIdentity>& inputs, const std::string& input, FileType type,
             FileReport& report)
        : settings_(settings),
          progress_(progress),
          inputs_(inputs),
          input_(input),
          type_(type),
          report_(report) {}

    // Reads until the last page needed, or throws the reason that ends the input. Pages committed
    // before the throw stay.
    void ReadPages(FilterInstance& instance, PageReader& reader);

  private:
    std::string Where(int page) const {
        return HoldsPages(type_) ? "page " + std::to_string(page) + ": " : "";
    }
    // Marks the input as failed but lets the reading go on, unlike a thrown Failure.
    void Report(const std::string& reason) {
        report_.ok = false;
        progress_.Message("pcxconvert: " + input_ + ": " + reason);
    }
    PageOutput OpenOutput(int page, const PageImage& image);

    const ConversionSettings& settings_;
    ProgressBar& progress_;
    const std::vector<FileIdentity>& inputs_;
    const std::string& input_;
    FileType type_;
    FileReport& report_;
    int pagesWritten_ = 0;
    // A page bound for a path without %d: renamed into place only once no second page wants
    // the same name.
    std::unique_ptr<TemporaryFile> heldPage_;
};

PageOutput InputRun::OpenOutput(int page, const PageImage& image) {
    const OutputNaming& naming = settings_.naming;
    // Not a Failure, so that ReadPages skips this page and goes on to the next.
    if (std::optional<std::string> refusal = FormatRefusal(naming.format(), image.kind))
        throw std::runtime_error(*refusal);
    PageOutput output;
    if (naming.toStandardOutput()) {
        output.writer = MakeImageWriter(naming.format(), image, stdout,
                                        {settings_.pngLevel, settings_.pngThreads});
        return output;
    }
    std::filesystem::path target = naming.PathFor(input_, type_, page);
    // A target that does not exist yet has no identity and equals none of the inputs.
    std::optional<FileIdentity> existing = IdentityOf(target.string());
    for (const FileIdentity& input : inputs_)
        if (existing == input)
            throw Failure("will not write " + target.string() + ": it is an input file");
    output.file = std::make_unique<TemporaryFile>(target);
    output.writer =
        MakeImageWriter(naming.format(), image, output.file->stream(),
                        {settings_.pngLevel, settings_.pngThreads});
    return output;
}

void InputRun::ReadPages(FilterInstance& instance, PageReader& reader) {
    const OutputNaming& naming = settings_.naming;
    int pagesChosen = 0;
    // Declared outside the loop because the message after it needs the number of the last page
    // read.
    int page = 1;
    for (;; ++page) {
        reader.BeginSection();
        if (!instance.StartSection()) throw Failure(Where(page) + "the image header is invalid");
        reader.RethrowIfFailed();
        if (!reader.announced()) throw Failure(Where(page) + "the filter described no image");
        const PageAnnouncement& announcement = reader.announcement();
        bool wanted = settings_.pages.Contains(page);
        // Adds 0 or 1. Pages that are only described, or skipped for an error, count as chosen
        // too.
        pagesChosen += wanted;

        // Stays without a writer for a page that is not wanted, only described or refused; its
        // rows are still read, to reach the next page.
        PageOutput output;
        if (wanted && settings_.describeOnly)
            report_.pages.push_back(Summarise(page, announcement));
        if (wanted && !settings_.describeOnly) {
            // The second page to be written would take the first one's name. Throwing here leaves
            // the held first page uncommitted.
            if (pagesWritten_ > 0 && !naming.NamesEachPage())
                throw Failure(
                    "it has several pages: put %d in the output path, or choose one "
                    "with --pages");
            try {
                output = OpenOutput(page, RenderablePage(announcement));
            } catch (const Failure&) {
                // Passed on here, since the handler for std::exception below would take it for a
                // page to skip.
                throw;
            } catch (const WriteError& error) {
                // An output that cannot be written would fail for later pages too, so it ends the
                // input.
                throw Failure(error.what());
            } catch (const std::exception& error) {
                // The page is skipped; the pages after it can still be read if this one's rows
                // can be counted through.
                if (announcement.height() <= 0) throw Failure(Where(page) + error.what());
                Report(Where(page) + error.what());
            }
        }
        // A section of no rows ends only when the filter's 16-bit row counter wraps.
        if (announcement.height() <= 0) break;

        progress_.RowsAnnounced(announcement.height());
        reader.SendRowsTo(output.writer.get());
        try {
            do {
                bool read = instance.ReadRows();
                // Comes before the test of `read`, so that a reason kept by the reader is printed
                // rather than the general one.
                reader.RethrowIfFailed();
                if (!read) throw Failure(Where(page) + "the image data cannot be read");
            } while (reader.lastBreak() == BreakRow);
            // Inside the try, so that an error in the writer's last bytes is also reported with
            // the output's name.
            if (output.writer) output.Complete();
        } catch (const WriteError& error) {
            throw Failure("cannot write " + output.Name() + ": " + error.what());
        }
        reader.SendRowsTo(nullptr);  // the writer goes with this page

        if (output.writer) {
            ++pagesWritten_;
            // With a name for each page, a finished page is kept even if a later one fails.
            if (naming.NamesEachPage())
                output.file->Commit();
            else
                heldPage_ = std::move(output.file);
        }
        progress_.PageDone();
        bool lastPage = reader.lastBreak() == BreakFileEnd;
        // Standard output takes one page, the first one written. When pages are only described
        // pagesWritten_ stays 0, and the reading goes on.
        bool enough = naming.toStandardOutput() && pagesWritten_ > 0;
        // Leaving by break skips ++page, so `page` is still the page just read. The rest of the
        // input is not read once no later page is listed.
        if (lastPage || enough || !settings_.pages.ListsAfter(page)) break;
    }
    if (pagesChosen == 0)
        throw Failure("--pages chose none of its " + std::to_string(page) +
                      (page == 1 ? " page" : " pages"));
    // Reached only when the loop ended without throwing, so an input that fails on a later page
    // leaves the target as it was.
    if (heldPage_) heldPage_->Commit();
}

}  // namespace

FileConverter::FileConverter(const FilterLibrary& library, ConversionSettings settings,
                             ProgressBar& progress, std::vector<std::string> inputs)
    : library_(library), settings_(std::move(settings)), progress_(progress) {
    // The identities of all inputs are taken before the first conversion, so that the output of
    // one cannot replace another still waiting. An input that cannot be examined is left out here;
    // Convert reports it if it does not open.
    for (const std::string& input : inputs)
        if (std::optional<FileIdentity> identity = IdentityOf(input)) inputs_.push_back(*identity);
}

FileReport FileConverter::Convert(const std::string& input) const {
    FileReport report;
    report.input = input;
    auto fail = [&](const std::string& reason) {
        report.ok = false;
        progress_.Message("pcxconvert: " + input + ": " + reason);
    };
    try {
        std::unique_ptr<PosixBlockFile> file;
        try {
            file = PosixBlockFile::OpenPath(input);
        } catch (const std::system_error& error) {
            // Uses the error code's own message, without the context that what() may add.
            throw Failure("cannot open: " + error.code().message());
        }
        // A type given in the settings is taken as it is, without looking at the file.
        std::optional<FileType> type = settings_.type;
        if (!type) {
            uint8_t head[kFileTypeProbeSize];
            // A short file may fill only part of the buffer, so detection is given just the bytes
            // that were read.
            std::size_t got = file->Peek(head, sizeof head, 0);
            type = DetectFileType(std::span<const uint8_t>(head, got));
            if (!type) throw Failure("not a PCX, DCX or Snapshot file");
        }
        // Attached after the probe, so that the count begins with the filter's reads.
        file->CountReadsInto(&progress_.bytesRead());
        // The reader outlives the instance that calls it; the file outlives both.
        PageReader reader(progress_);
        FilterInstance instance(library_.routines(), file->handle(), reader);
        report.typeName = instance.OpenStream(FileTypeId(*type));
        InputRun(settings_, progress_, inputs_, input, *type, report).ReadPages(instance, reader);
    } catch (const std::bad_alloc&) {
        // bad_alloc is a std::exception as well, so it must be caught first to get this plain
        // wording.
        fail("out of memory");
    } catch (const std::exception& error) {
        fail(error.what());
    }
    // Reached after success and failure alike, so the progress counts every input once.
    progress_.FileDone();
    return report;
}

}  // namespace pcxhost
