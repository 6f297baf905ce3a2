// An open PCX, DCX or Snapshot file as the Python package sees it: its pages, described when
// the file is opened, and their rows decoded on request into memory the caller owns.
//
// One instance of the filter reads the file. Opening sets up every page once, page by page as
// pcxconvert reads them, to learn its description and palette and whether its header is refused;
// rows are decoded later, from the start of a page or from where the last call on the same
// reading stopped. A lock keeps calls from several threads one at a time; different documents
// are read in parallel.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/kit/byte_source.h"
#include "host/kit/file_type.h"
#include "host/kit/filter_instance.h"
#include "host/kit/filter_library.h"
#include "host/kit/image_writer.h"
#include "host/kit/input_file.h"
#include "host/kit/page_header.h"
#include "host/kit/page_image.h"
#include "host/kit/page_reader.h"
#include "host/kit/size_guard.h"

namespace pcxpython {

// A file or page that cannot be read, with the one line pcxconvert prints for it.
struct DocumentError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Limits {
    uint64_t maxPixels = pcxhost::kDefaultMaxPixels;        // 0: no limit
    uint64_t maxInputSize = pcxhost::kDefaultMaxInputSize;  // of an input that cannot seek
};

struct DocumentPage {
    pcxhost::PageHeader header;              // as read from the file's bytes
    pcxhost::PageAnnouncement announcement;  // what set-up sent
    // The page as every host renders it (an 8-bit palette page that received no colours is
    // grey); nothing when it cannot be rendered.
    std::optional<pcxhost::PageImage> image;
    bool noPalette = false;
    // Why the page has no description (its header refused) or its rows are not decoded.
    std::optional<std::string> refusal;
    std::optional<std::string> listedRefusal;  // the reason alone, as --json lists it
    // Whether the refusal ends the file (a header, or the size guard), as pcxconvert stops
    // there, rather than leaving out a page that cannot be rendered.
    bool endsInput = false;
    bool described = false;
    SaveBlock start{};        // the position before its first row
    uint8_t paletteKind = 0;  // where its colours came from (FilterInstance::paletteKind)
};

// Where the reading of one page's rows stands between two calls.
struct RowCursor {
    int page = 0;
    int rowsDone = 0;
    bool started = false;
    SaveBlock position{};           // after the last row read
    std::optional<int> dataEndRow;  // from 1: the row in which the file's data ran out
    uint64_t id = 0;                // which reading the filter last served
};

class Document {
  public:
    // Reads the headers of every page. Throws DocumentError when the content is none of the
    // three types, or when the first page's header is refused.
    Document(std::shared_ptr<const pcxhost::FilterLibrary> library, pcxhost::InputFile file,
             std::optional<pcxhost::FileType> type, const Limits& limits);
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    pcxhost::FileType type() const { return type_; }
    const std::string& typeName() const { return typeName_; }
    uint64_t fileSize() const { return source_.size; }
    const std::vector<DocumentPage>& pages() const { return pages_; }

    // A new reading of page `index`, from its first row.
    RowCursor StartRows(int index);
    // Decodes up to `maxRows` further rows of the cursor's page into `writer`; answers how
    // many. Throws DocumentError for a page whose rows are refused or cannot be read.
    int ReadRows(RowCursor& cursor, pcxhost::ImageWriter& writer, int maxRows);

    // "page N: the data end at row R of H" (and the palette lost with them); nothing for a
    // page whose data are whole.
    std::optional<std::string> Damage(const RowCursor& cursor) const;
    // "page N: no palette colours received: written as grey levels".
    static std::string NoPaletteText(int index);

  private:
    void DescribePages(const Limits& limits);
    void GoToCursor(RowCursor& cursor);

    std::shared_ptr<const pcxhost::FilterLibrary> library_;
    pcxhost::InputFile file_;
    pcxhost::ByteSource source_;
    pcxhost::FileType type_;
    std::string typeName_;
    std::vector<DocumentPage> pages_;
    std::mutex mutex_;
    uint64_t nextCursorId_ = 1;
    uint64_t servedCursor_ = 0;  // the reading the filter stands in; 0: none
    // The reader outlives the instance that calls it.
    pcxhost::PageReader reader_;
    std::unique_ptr<pcxhost::FilterInstance> instance_;
};

}  // namespace pcxpython
