#include "host/pcxconvert/page_destination.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "host/encode/band_workers.h"
#include "host/encode/writer_factory.h"
#include "host/kit/input_file.h"

namespace pcxhost {
namespace {

// Held while folders are made and an output is created in one, and while folders left empty
// are removed: an input converted on another thread may be about to write into a folder that
// this one made and found empty.
std::mutex& FolderLock() {
    static std::mutex lock;
    return lock;
}

// The run's PNG settings for this input: its band threads, and the hand-over of written data
// to the disk, which only an output synced before its rename waits for.
PngSettings ForDestination(PngSettings png, BandWorkers* workers, bool synced) {
    png.workers = workers;
    png.startWriteback = synced;
    return png;
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat status {};
    int found =
        path == kStandardInputName ? fstat(STDIN_FILENO, &status) : stat(path.c_str(), &status);
    if (found != 0) return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino};
}

PageDestination::PageDestination(const OutputNaming& naming,
                                 const std::vector<FileIdentity>& inputs, const std::string& input,
                                 FileType type, std::filesystem::path subfolder, PngSettings png,
                                 OutputRules rules, DocumentOutput* joined,
                                 MakeDocumentWriterFn makeDocument)
    : naming_(naming),
      inputs_(inputs),
      input_(input),
      type_(type),
      subfolder_(std::move(subfolder)),
      bandWorkers_(png.threads > 1 ? std::make_unique<BandWorkers>(png.threads) : nullptr),
      png_(ForDestination(png, bandWorkers_.get(),
                          rules.syncBeforeRename && !naming.toStandardOutput())),
      makeDocument_(makeDocument),
      rules_(rules),
      kind_(joined                                                             ? Kind::Document
            : naming.NamesEachPage()                                           ? Kind::OwnFiles
            : IsDocument(naming.format())                                      ? Kind::Document
            : naming.toStandardOutput() || OutputFile::WritesAsItIs(Target(1)) ? Kind::OneStream
                                                                               : Kind::HeldPage),
      holdsSeveral_(naming.format() != OutputFormat::Png),
      document_(joined) {}

PageDestination::~PageDestination() {
    if (finishing_.valid()) finishing_.wait();
    writer_.reset();
    ownDocument_.reset();
    file_.reset();  // an unfinished page's temporary goes with it
    std::lock_guard hold(FolderLock());
    for (auto folder = madeFolders_.rbegin(); folder != madeFolders_.rend(); ++folder)
        rmdir(folder->c_str());  // fails, as it should, for a folder that holds anything
}

std::filesystem::path PageDestination::Target(int page) const {
    return naming_.PathFor(input_, type_, page, subfolder_);
}

std::optional<std::string> PageDestination::Refusal(int page, bool pagesAfter) const {
    if (kind_ == Kind::HeldPage && pagesWritten_ > 0)
        return "it has several pages: put %d in the output path, or choose one with --pages";
    if (kind_ == Kind::OneStream && !holdsSeveral_ && pagesWritten_ == 0 && pagesAfter) {
        std::string where = naming_.toStandardOutput() ? "standard output" : Target(page).string();
        return "it has several pages: PNG to " + where +
               " holds one, chosen with --pages; a netpbm format (--format pnm) holds them all";
    }
    return std::nullopt;
}

void PageDestination::MakeFolders(const std::filesystem::path& target) {
    std::vector<std::filesystem::path> missing;
    struct stat status {};
    for (std::filesystem::path folder = target.parent_path();
         !folder.empty() && lstat(folder.c_str(), &status) != 0 && errno == ENOENT;
         folder = folder.parent_path())
        missing.push_back(folder);
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        if (mkdir(folder->c_str(), 0777) == 0)
            madeFolders_.push_back(*folder);
        else if (errno != EEXIST)
            throw WriteError("cannot create the folder " + target.parent_path().string() + ": " +
                             std::strerror(errno));
    }
}

std::unique_ptr<OutputFile> PageDestination::OpenFile(const std::filesystem::path& target) {
    std::optional<FileIdentity> existing = IdentityOf(target.string());
    for (const FileIdentity& input : inputs_)
        if (existing == input)
            throw WriteError("will not write " + target.string() + ": it is an input file");
    std::lock_guard hold(FolderLock());
    if (naming_.MakesFolders()) MakeFolders(target);
    return std::make_unique<OutputFile>(target, rules_);
}

ImageWriter& PageDestination::Open(int page, const PageImage& image) {
    if (IsDocument(naming_.format())) {
        if (!document_) {
            std::unique_ptr<OutputFile> file;
            name_ = "standard output";
            if (!naming_.toStandardOutput()) {
                std::filesystem::path target = Target(page);
                name_ = target.string();
                file = OpenFile(target);
            }
            ownDocument_ = std::make_unique<DocumentOutput>(makeDocument_, naming_.format(),
                                                            std::move(file), name_, png_);
            document_ = ownDocument_.get();
        }
        name_ = document_->name();
        return document_->BeginPage(image);
    }
    if (naming_.toStandardOutput()) {
        name_ = "standard output";
        out_ = stdout;
    } else if (kind_ != Kind::OneStream || !file_) {
        std::filesystem::path target = Target(page);
        name_ = target.string();
        file_ = OpenFile(target);
        out_ = file_->stream();
    }
    writer_ = MakeImageWriter(naming_.format(), image, out_, png_);
    return *writer_;
}

void PageDestination::Complete() {
    if (document_) {
        document_->EndPage();
        ++pagesWritten_;
        if (kind_ == Kind::OwnFiles) {  // a document of one page
            ownDocument_->Finish();
            ownDocument_.reset();
            document_ = nullptr;
        }
        return;
    }
    try {
        writer_->Finish();
        // A stream is flushed after each page, so that a reader has it as soon as it is
        // complete.
        if (kind_ == Kind::OneStream && (std::fflush(out_) != 0 || std::ferror(out_)))
            ThrowWriteError(errno ? errno : EIO);
    } catch (const BrokenPipe&) {
        throw;
    } catch (const WriteError& error) {
        throw WriteError("cannot write " + name_ + ": " + error.what());
    }
    writer_.reset();
    ++pagesWritten_;
    if (kind_ == Kind::OwnFiles) {
        AwaitFinishing();
        // Only a sync is worth a thread, and only while a next page can be read: a rename
        // alone costs less than starting one, and a one-page input waits for it at once.
        if (rules_.syncBeforeRename && type_ == FileType::Dcx)
            finishing_ =
                std::async(std::launch::async, [file = std::move(file_)] { file->Commit(); });
        else
            std::exchange(file_, nullptr)->Commit();
    }
}

void PageDestination::AwaitFinishing() {
    if (finishing_.valid()) finishing_.get();
}

void PageDestination::Finish() {
    AwaitFinishing();
    if (ownDocument_) ownDocument_->Finish();
    ownDocument_.reset();
    if (file_) file_->Commit();
    file_.reset();
}

}  // namespace pcxhost
