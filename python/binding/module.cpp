// The Python module pcxfilter._binding: documents over paths or bytes, their pages as plain
// values, and rows decoded into numpy arrays with the interpreter's lock released. The Python
// package (python/pcxfilter) builds its public classes on these.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "host/kit/failure_reasons.h"
#include "host/kit/file_type.h"
#include "host/kit/filter_library.h"
#include "host/kit/image_writer.h"
#include "host/kit/input_file.h"
#include "host/kit/page_summary.h"
#include "python/binding/array_rows.h"
#include "python/binding/document.h"
#include "python/binding/page_file.h"

namespace py = pybind11;

namespace pcxpython {
namespace {

using pcxhost::FileType;
using pcxhost::ImageKind;

// The filter library, loaded once from the path the package gives.
class Filter {
  public:
    // Loading happens here, under the interpreter's lock, so a library that fails to load raises
    // when Filter is built and not when the first document is opened.
    explicit Filter(const std::string& path)
        : library_(std::make_shared<const pcxhost::FilterLibrary>(path)) {}
    const std::shared_ptr<const pcxhost::FilterLibrary>& library() const { return library_; }
    std::string path() const { return library_->path(); }

  private:
    // Shared with each Document opened through this Filter, which keeps its own reference: the
    // library stays loaded while a document still uses it, even after Python has dropped the
    // Filter.
    std::shared_ptr<const pcxhost::FilterLibrary> library_;
};

// No name stays empty, and Document then detects the type from the file's first bytes. A name that
// is not known raises ValueError; it does not fall back to detection.
std::optional<FileType> TypeFromName(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    std::optional<FileType> type = pcxhost::FileTypeFromName(*name);
    if (!type) throw py::value_error("type must be \"pcx\", \"dcx\" or \"snapshot\", not " + *name);
    return type;
}

// Whatever is neither Pcx nor Dcx is named "snapshot", so a further FileType would need its own
// case here.
const char* TypeName(FileType type) {
    switch (type) {
        case FileType::Pcx:
            return "pcx";
        case FileType::Dcx:
            return "dcx";
        default:
            return "snapshot";
    }
}

// std::visit picks the overload for the alternative the value holds, and needs one return type
// from them all, hence py::object throughout. A new alternative needs an overload of its own: an
// implicit conversion could otherwise take it, as a char pointer would turn into a bool.
py::object FieldObject(const pcxhost::FieldValue& value) {
    struct Maker {
        py::object operator()(std::nullptr_t) const { return py::none(); }
        py::object operator()(bool truth) const { return py::bool_(truth); }
        py::object operator()(int64_t number) const { return py::int_(number); }
        py::object operator()(const std::string& text) const { return py::str(text); }
        py::object operator()(const std::vector<int64_t>& numbers) const {
            py::list list;
            for (int64_t n : numbers) list.append(n);
            return list;
        }
    };
    return std::visit(Maker{}, value);
}

// A document and what the Python side asks of it.
class PyDocument {
  public:
    // Setting up the pages reads the file and needs nothing of Python, so other Python threads run
    // meanwhile. If Document throws, unwinding takes the interpreter's lock back before the
    // exception is translated.
    PyDocument(const Filter& filter, pcxhost::InputFile file, std::optional<FileType> type,
               const Limits& limits) {
        py::gil_scoped_release unlocked;
        document_ = std::make_unique<Document>(filter.library(), std::move(file), type, limits);
    }

    Document& document() { return *document_; }
    std::string type() const { return TypeName(document_->type()); }
    std::string typeName() const { return document_->typeName(); }
    uint64_t fileSize() const { return document_->fileSize(); }
    // Counts the listed pages, among them one whose refusal ended the file. The list is filled
    // while Document is constructed and not changed afterwards, so it is read without the
    // document's lock.
    int pageCount() const { return static_cast<int>(document_->pages().size()); }

    // Everything known of page `index` without decoding it.
    py::dict Page(int index) const {
        const DocumentPage& page = At(index);
        py::dict d;
        d["described"] = page.described;
        d["refusal"] = page.refusal ? py::object(py::str(*page.refusal)) : py::none();
        d["ends_input"] = page.endsInput;
        // A page whose header was refused has only the three keys above; a caller must look at
        // "described" before asking for the others.
        if (!page.described) return d;
        // Size and depth come from the announcement, not from page.image: a page over the pixel
        // limit, or one that cannot be rendered, has no image but still has a size to report.
        const pcxhost::PageAnnouncement& a = page.announcement;
        d["width"] = a.width();
        d["height"] = a.height();
        d["bits_per_pixel"] = a.bitsPerPixel();
        // The image's kind goes first because it is what the rows really hold: an 8-bit palette
        // page that received no colours is rendered as grey. Without an image, the announced kind
        // is all there is.
        std::optional<ImageKind> kind = page.image ? std::optional(page.image->kind) : a.kind();
        d["kind"] = kind ? py::object(py::str(std::string(pcxhost::KindName(*kind, a.alpha()))))
                         : py::none();
        d["renderable"] = page.image.has_value();
        d["no_palette"] =
            page.noPalette ? py::object(py::str(Document::NoPaletteText(index))) : py::none();
        // Three bytes a colour in the order red, green, blue, so 256 colours make 768 bytes.
        std::string palette;
        for (const pcxhost::Rgb& c : a.palette)
            palette += {char(c.red), char(c.green), char(c.blue)};
        // Asks for the announced kind, and leaves the palette out where no colours were received,
        // so that Python is not handed entries the file did not supply.
        d["palette"] = a.kind() == ImageKind::Palette && !page.noPalette
                           ? py::object(py::bytes(palette))
                           : py::none();
        const pcxhost::PageHeader& h = page.header;
        d["resolution"] = h.raw() ? py::none() : py::object(py::make_tuple(h.hRes, h.vRes));
        return d;
    }

    // The fields of pcxconvert --json --verbose for page `index`; what decoding found is
    // added once `cursor` has read the page.
    py::dict Info(int index, const RowCursor* cursor) const {
        const DocumentPage& page = At(index);
        pcxhost::PageSummary summary =
            pcxhost::Summarise(index + 1, page.announcement, page.paletteKind, page.header);
        // The reason alone, without the "page N: " in front that page.refusal carries, because the
        // page number is already given to the summary.
        summary.refusal = page.listedRefusal;
        summary.noPalette = page.noPalette;
        // Without a cursor the summary says nothing of the data's state. The cursor must belong to
        // this same page, since its own page number is not looked at here; an empty dataEndRow
        // means the rows read so far met no early end.
        if (cursor != nullptr) {
            summary.checked = true;
            summary.dataEndRow = cursor->dataEndRow;
        }
        py::dict info;
        for (const pcxhost::PageField& field : pcxhost::PageFields(summary, true))
            info[py::str(field.name)] = FieldObject(field.value);
        return info;
    }

    // Document::StartRows waits for the document's lock while this thread holds the interpreter's.
    // ReadRows therefore has to give up the document's lock before it takes the interpreter's
    // back, as it does now; the other order could leave two threads waiting for each other.
    RowCursor StartRows(int index) {
        At(index);
        return document_->StartRows(index);
    }

    // The next rows of the cursor's page, at most `maxRows`, in `formName` ("values", "rgb",
    // "rgba" or "pillow", RowForm): an array of (rows, width), or (rows, width, 3 or 4).
    py::array ReadRows(RowCursor& cursor, const std::string& formName, int maxRows) {
        const DocumentPage& page = At(cursor.page);
        // Must come before page.image is used: a page without a refusal has an image, while a
        // refused one may have none.
        if (page.refusal) throw DocumentError(*page.refusal);
        const pcxhost::PageImage& image = *page.image;
        const RowForm form = FormFromName(formName);
        // Limited to what is left of the page: with 100 rows, 96 done and maxRows 16, the array
        // gets 4. A finished cursor or a negative maxRows gives an array of no rows, not an error.
        const int rows = std::max(0, std::min(maxRows, image.height - cursor.rowsDone));
        std::vector<py::ssize_t> shape{rows, image.width};
        // RowBytes is the width times 1, 3 or 4, so this divides evenly: 640 RGBA pixels take 2560
        // bytes, 4 a pixel. One byte a pixel adds no third dimension.
        const std::size_t bytesPerPixel = ArrayRows::RowBytes(image, form) / image.width;
        if (bytesPerPixel > 1) shape.push_back(py::ssize_t(bytesPerPixel));
        // One-bit values are delivered as a byte of 0 or 1, which is how numpy stores a bool. In
        // the "pillow" form the same pixels are 0 or 255 and so must stay uint8.
        py::dtype type = form == RowForm::Values && image.kind == ImageKind::OneBit
                             ? py::dtype("bool")
                             : py::dtype("uint8");
        py::array out(type, shape);
        // Fetched while the interpreter's lock is still held; after that the decoder uses the bare
        // pointer only, and `out` keeps the memory alive.
        auto* memory = static_cast<uint8_t*>(out.mutable_data());
        {
            py::gil_scoped_release unlocked;
            // The stride is exactly one row, matching the gapless row order numpy gives a new
            // array. The writer also drops rows beyond `rows`, so decoding cannot run past the
            // array's end.
            ArrayRows writer(image, form, memory,
                             static_cast<std::ptrdiff_t>(ArrayRows::RowBytes(image, form)), rows);
            int read = document_->ReadRows(cursor, writer, rows);
            // The array was not cleared when it was made, so a short read must raise: returning it
            // would show Python rows that were never written.
            if (read < rows) throw DocumentError(std::string(pcxhost::kDataUnreadable));
        }
        return out;
    }

    // Writes page `index` to `path` (`format` or by the extension): an image, or a document
    // of that one page; answers its damage.
    std::optional<std::string> Write(int index, const std::string& path,
                                     const std::optional<std::string>& format,
                                     const std::optional<int>& pngLevel, unsigned threads,
                                     bool sync, const std::optional<std::pair<int, int>>& dpi) {
        // The index and the settings are checked before WritePage is called, so a wrong argument
        // raises before anything is done at `path`.
        At(index);
        WriteSettings settings = Settings(format, pngLevel, threads, sync, dpi);
        py::gil_scoped_release unlocked;
        return WritePage(*document_, index, path, settings);
    }

    // Page `index` as an image file (`format`) in memory: its bytes and its damage.
    py::tuple Encode(int index, const std::string& format, const std::optional<int>& pngLevel,
                     unsigned threads, const std::optional<std::pair<int, int>>& dpi) {
        At(index);
        // The format is always given here, and Settings raises for an unknown name, so
        // settings.format holds a value when it is read below. Nothing goes to disk, so sync is
        // false.
        WriteSettings settings = Settings(format, pngLevel, threads, false, dpi);
        EncodedPage encoded;
        {
            py::gil_scoped_release unlocked;
            encoded = EncodePage(*document_, index, *settings.format, settings);
        }
        // Copies the encoded page into a Python object, which needs the interpreter's lock; that
        // is why the unlocked block ends first.
        py::bytes data(encoded.data.get(), encoded.size);
        return py::make_tuple(
            data, encoded.damage ? py::object(py::str(*encoded.damage)) : py::object(py::none()));
    }

    // Writes pages `indices` into one PDF or TIFF at `path`; answers each page's damage.
    std::vector<std::optional<std::string>> WriteAll(
        const std::vector<int>& indices, const std::string& path,
        const std::optional<std::string>& format, const std::optional<int>& pngLevel,
        unsigned threads, bool sync, const std::optional<std::pair<int, int>>& dpi) {
        // Every index is checked before writing starts, so one bad index among many raises before
        // any page is written.
        for (int index : indices) At(index);
        WriteSettings settings = Settings(format, pngLevel, threads, sync, dpi);
        py::gil_scoped_release unlocked;
        return WriteDocument(*document_, indices, path, settings);
    }

    // Knows only the rows this cursor has read: data that run out further down the page are
    // reported once reading has reached them.
    std::optional<std::string> Damage(const RowCursor& cursor) const {
        return document_->Damage(cursor);
    }

  private:
    static WriteSettings Settings(const std::optional<std::string>& format,
                                  const std::optional<int>& pngLevel, unsigned threads, bool sync,
                                  const std::optional<std::pair<int, int>>& dpi) {
        WriteSettings settings;
        // With no name the format stays empty, and the writer goes by the path's extension.
        if (format) {
            settings.format = pcxhost::FormatFromName(*format);
            if (!settings.format)
                throw py::value_error(
                    "format must be png, pbm, pgm, ppm, pnm, pam, pdf, tiff or tif, not " +
                    *format);
        }
        if (pngLevel && (*pngLevel < 0 || *pngLevel > 9))
            throw py::value_error("png_level must be 0 to 9");
        settings.level = pngLevel;
        // Zero threads count as one, so the writers receive at least 1.
        settings.threads = std::max(1u, threads);
        if (dpi) {
            auto [horizontal, vertical] = *dpi;
            if (horizontal < 1 || horizontal > 65535 || vertical < 1 || vertical > 65535)
                throw py::value_error("dpi must be 1 to 65535 in each direction");
            settings.dpi = pcxhost::Resolution{horizontal, vertical};
        }
        settings.sync = sync;
        return settings;
    }

    static RowForm FormFromName(const std::string& name) {
        if (name == "values") return RowForm::Values;
        if (name == "rgb") return RowForm::Rgb;
        if (name == "rgba") return RowForm::Rgba;
        if (name == "pillow") return RowForm::Pillow;
        throw py::value_error("form must be \"values\", \"rgb\", \"rgba\" or \"pillow\", not " +
                              name);
    }

    // Python's negative indices are refused, not counted from the end. The check is needed because
    // operator[] makes none; the reference stays valid with the interpreter's lock released, as
    // the page list no longer changes.
    const DocumentPage& At(int index) const {
        if (index < 0 || index >= pageCount()) throw py::index_error("page index out of range");
        return document_->pages()[std::size_t(index)];
    }

    std::unique_ptr<Document> document_;
};

// Both values have the same type, so the compiler would not notice them swapped: the order must
// follow the members of Limits.
Limits MakeLimits(uint64_t maxPixels, uint64_t maxInputSize) {
    return Limits{maxPixels, maxInputSize};
}

}  // namespace
}  // namespace pcxpython

// The name must match the extension module's file name, since Python looks for an init function
// made from it.
PYBIND11_MODULE(_binding, m) {
    using namespace pcxpython;
    m.doc() = "The filter's host inside Python: documents, pages and rows as numpy arrays.";

    // Static, so that the translator below, a plain function that can capture nothing, can reach
    // it. As a subclass of OSError it is also caught by callers that handle ordinary file errors.
    static py::exception<DocumentError> error(m, "Error", PyExc_OSError);
    // The order of the handlers matters. The ValueError and IndexError thrown above derive from
    // builtin_exception, itself a std::runtime_error, so without the first handler they would turn
    // into Error. What is rethrown, or not caught here, goes on to pybind11's other translators.
    py::register_exception_translator([](std::exception_ptr raised) {
        try {
            if (raised) std::rethrow_exception(raised);
        } catch (const py::builtin_exception&) {
            throw;
        } catch (const py::error_already_set&) {
            throw;
        } catch (const std::runtime_error& failure) {
            // The kit's reasons (input, header, data) are all one line for a person.
            PyErr_SetString(error.ptr(), failure.what());
        }
    });

    // The opening functions below have no default for either limit; the Python side passes them,
    // and finds the kit's values here.
    m.attr("DEFAULT_MAX_PIXELS") = pcxhost::kDefaultMaxPixels;
    m.attr("DEFAULT_MAX_INPUT_SIZE") = pcxhost::kDefaultMaxInputSize;

    py::class_<Filter>(m, "Filter")
        .def(py::init<const std::string&>(), py::arg("path"))
        .def_property_readonly("path", &Filter::path);

    // No constructor is exposed, so Python gets a cursor from start_rows alone, and both fields
    // are read-only. read_rows takes it by reference and moves this same object forward. It is
    // registered before Document so that the signatures there can name it.
    py::class_<RowCursor>(m, "RowCursor")
        .def_readonly("page", &RowCursor::page)
        .def_readonly("rows_done", &RowCursor::rowsDone);

    py::class_<PyDocument>(m, "Document")
        .def_static(
            "from_path",
            [](const Filter& filter, const std::string& path, std::optional<std::string> type,
               uint64_t maxPixels, uint64_t maxInputSize) {
                // Checked first, so that a wrong type name raises before the file is opened.
                std::optional<pcxhost::FileType> chosen = TypeFromName(type);
                // The lambda confines the unlocked stretch to the opening of the file. The lock
                // must be held again before PyDocument is constructed, because its constructor
                // releases it itself and a thread cannot release it twice.
                pcxhost::InputFile file = [&] {
                    py::gil_scoped_release unlocked;
                    return pcxhost::InputFile::Open(path, maxInputSize);
                }();
                return std::make_unique<PyDocument>(filter, std::move(file), chosen,
                                                    MakeLimits(maxPixels, maxInputSize));
            },
            py::arg("filter"), py::arg("path"), py::arg("type"), py::arg("max_pixels"),
            py::arg("max_input_size"))
        .def_static(
            "from_bytes",
            [](const Filter& filter, py::buffer data, std::optional<std::string> type,
               uint64_t maxPixels, uint64_t maxInputSize) {
                std::optional<pcxhost::FileType> chosen = TypeFromName(type);
                py::buffer_info view = data.request();
                if (view.ndim > 1 && !PyBuffer_IsContiguous(view.view(), 'C'))
                    throw py::value_error("the bytes must be contiguous");
                const auto* begin = static_cast<const uint8_t*>(view.ptr);
                // The length is items times item size: 10 two-byte items give 20 bytes. The copy
                // belongs to the document, so the caller may change or free the buffer once this
                // returns.
                std::vector<uint8_t> bytes(begin, begin + view.size * view.itemsize);
                return std::make_unique<PyDocument>(filter,
                                                    pcxhost::InputFile::FromBytes(std::move(bytes)),
                                                    chosen, MakeLimits(maxPixels, maxInputSize));
            },
            py::arg("filter"), py::arg("data"), py::arg("type"), py::arg("max_pixels"),
            py::arg("max_input_size"))
        .def_property_readonly("type", &PyDocument::type)
        .def_property_readonly("type_name", &PyDocument::typeName)
        .def_property_readonly("file_size", &PyDocument::fileSize)
        .def_property_readonly("page_count", &PyDocument::pageCount)
        .def("page", &PyDocument::Page, py::arg("index"))
        .def("info", &PyDocument::Info, py::arg("index"), py::arg("cursor") = nullptr)
        .def("start_rows", &PyDocument::StartRows, py::arg("index"))
        .def("read_rows", &PyDocument::ReadRows, py::arg("cursor"), py::arg("form"),
             py::arg("max_rows"))
        .def("damage", &PyDocument::Damage, py::arg("cursor"))
        .def("write", &PyDocument::Write, py::arg("index"), py::arg("path"), py::arg("format"),
             py::arg("png_level"), py::arg("threads"), py::arg("sync"), py::arg("dpi"))
        .def("encode", &PyDocument::Encode, py::arg("index"), py::arg("format"),
             py::arg("png_level"), py::arg("threads"), py::arg("dpi"))
        .def("write_document", &PyDocument::WriteAll, py::arg("indices"), py::arg("path"),
             py::arg("format"), py::arg("png_level"), py::arg("threads"), py::arg("sync"),
             py::arg("dpi"));

    // How many bytes Document itself looks at to detect a type; a head of this length given to
    // file_type gets the same answer as opening the file would.
    m.attr("FILE_TYPE_PROBE_SIZE") = pcxhost::kFileTypeProbeSize;
    m.def(
        "file_type",
        [](py::bytes head) -> std::optional<std::string> {
            // A view into the Python object, not a copy; `head` keeps it alive for the length of
            // the call.
            const std::string_view bytes = head;
            std::optional<FileType> type = pcxhost::DetectFileType(std::span<const uint8_t>(
                reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
            if (!type) return std::nullopt;
            return TypeName(*type);
        },
        py::arg("head"),
        "The type a file's first bytes tell (\"pcx\", \"dcx\", \"snapshot\"), as a folder is "
        "walked; None for anything else.");
    m.def(
        "too_large_for_memory", [](uint64_t limit) { return pcxhost::TooLargeForMemory(limit); },
        py::arg("limit"),
        "Why an input that cannot seek was refused once it held more than `limit` bytes.");
}
