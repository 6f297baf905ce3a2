// Where the pages of one input go, decided page by page from what -o names:
//
//   own files   each page under a name of its own (beside the input, into a folder, a path
//               with %d): written under a temporary name, put in place as soon as it is complete
//   one stream  every page into one output, one image after another: netpbm to standard
//               output, or to a device, FIFO or socket. A format that holds one image a
//               stream (PNG) takes the first page chosen, and refuses, before anything is
//               written, a file that has more pages to give it. The output is opened for the
//               first page and closed when the input ends; were it a file, it would be put in
//               place then, with all its pages
//   held page   a path without %d: the page is kept under its temporary name until the input
//               ends, and put in place only when no second page wanted the same name
//   document    a document format (PDF, TIFF) without %d: every page into one document,
//               put in place when the input ends; with --join, into the one document that
//               every input shares, put in place by its owner when the last input ends. With
//               %d, each page is a document of its own (own files)
//   refusal     a page that cannot go where -o sends it: the input's conversion ends there
//
// Folders made for the pages (below -o DIR/) that are still empty when the input ends, because
// its pages were refused or failed, are removed again.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/encode/band_workers.h"
#include "host/encode/png_settings.h"
#include "host/kit/file_type.h"
#include "host/kit/image_writer.h"
#include "host/kit/page_image.h"
#include "host/pcxconvert/document_output.h"
#include "host/pcxconvert/output_file.h"
#include "host/pcxconvert/output_naming.h"

namespace pcxhost {

// A file as the system knows it, whatever path names it.
struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of what `path` names ("-": standard input), or nothing when there is none.
std::optional<FileIdentity> IdentityOf(const std::string& path);

class PageDestination {
  public:
    // `inputs`: the files named as inputs, never to be replaced by an output. `rules`: how an
    // output replaces what its path names. `joined`: the document of --join, which the pages go
    // into, or null. `makeDocument`: the writer of this input's own document, when the format
    // is a document's.
    PageDestination(const OutputNaming& naming, const std::vector<FileIdentity>& inputs,
                    const std::string& input, FileType type, std::filesystem::path subfolder,
                    PngSettings png, OutputRules rules = {}, DocumentOutput* joined = nullptr,
                    MakeDocumentWriterFn makeDocument = nullptr);
    // Drops an unfinished page and removes the folders made for nothing.
    ~PageDestination();
    PageDestination(const PageDestination&) = delete;
    PageDestination& operator=(const PageDestination&) = delete;

    // Why `page` cannot go to this destination, or nothing. `pagesAfter`: whether the input has
    // pages wanted after this one.
    std::optional<std::string> Refusal(int page, bool pagesAfter) const;
    // The writer of `page`, which Refusal accepted. Throws WriteError.
    ImageWriter& Open(int page, const PageImage& image);
    // Where the open page goes, for messages: "standard output" or a path.
    const std::string& name() const { return name_; }
    // After the open page's last row: the page is finished and put in place, flushed to its
    // stream, or held. A page of its own file that is synced is put in place (synced and renamed)
    // on a thread of its own while the next page's rows are read: a failure there is thrown by the
    // next Complete or by Finish. Throws WriteError.
    void Complete();
    // Whether the destination takes no further page: a stream that holds one image has it.
    bool full() const { return kind_ == Kind::OneStream && !holdsSeveral_ && pagesWritten_ > 0; }
    // When the input has no more pages: the held page, or the stream's file, is put in place.
    void Finish();

  private:
    enum class Kind { OwnFiles, OneStream, HeldPage, Document };
    std::filesystem::path Target(int page) const;
    // Makes the missing folders above `target`, remembering each one made.
    void MakeFolders(const std::filesystem::path& target);
    std::unique_ptr<OutputFile> OpenFile(const std::filesystem::path& target);
    // Waits for the page finishing on its own thread, if any. Rethrows its failure.
    void AwaitFinishing();

    const OutputNaming& naming_;
    const std::vector<FileIdentity>& inputs_;
    const std::string& input_;
    const FileType type_;
    const std::filesystem::path subfolder_;
    // The threads that compress the bands of this input's pages, kept from page to page.
    std::unique_ptr<BandWorkers> bandWorkers_;
    const PngSettings png_;
    const MakeDocumentWriterFn makeDocument_;
    const OutputRules rules_;
    Kind kind_;
    bool holdsSeveral_;  // the stream's format takes page after page
    int pagesWritten_ = 0;
    std::string name_;
    std::unique_ptr<OutputFile> file_;  // the open page's own file, or the stream's, or held
    std::FILE* out_ = nullptr;          // where the writer writes
    std::unique_ptr<ImageWriter> writer_;
    // The file of the page before being put in place while the next page is read: on the
    // 20-page DCX file of bench/compare-peers, its sync and rename took 1.2 to 2.2 ms of each
    // page's 8.
    std::future<void> finishing_;
    std::unique_ptr<DocumentOutput> ownDocument_;     // this input's document, or the page's
    DocumentOutput* document_ = nullptr;              // where the pages go, in a document format
    std::vector<std::filesystem::path> madeFolders_;  // outermost first
};

}  // namespace pcxhost
