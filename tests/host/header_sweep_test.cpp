// Every header shape, through the built library's set-up and through the host's reasons: the
// filter accepts a header exactly when the host finds no fault in it, and every header the
// filter refuses is named by its field, never the catch-all "the image header is invalid".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/kit/failure_reasons.h"
#include "host/kit/filter_instance.h"
#include "host/kit/filter_library.h"
#include "host/kit/header_reason.h"
#include "host/kit/memory_block_file.h"
#include "host/kit/page_reader.h"
#include "tests/kit/fixture_builder.h"

namespace hosttest {
namespace {

using pcxhost::FileType;

struct Shape {
    FileType type;
    int bitsPerPlane;
    int planes;
    int width;
    int bytesPerLine;
};

std::string Describe(const Shape& s) {
    return std::string(s.type == FileType::Snapshot ? "Snapshot" : "PCX") + ", " +
           std::to_string(s.bitsPerPlane) + " bits x " + std::to_string(s.planes) +
           " planes, width " + std::to_string(s.width) + ", bytes per line " +
           std::to_string(s.bytesPerLine);
}

// A header of that shape, one row high, and a few bytes of data.
fixture::Bytes HeaderOf(const Shape& s) {
    fixture::Bytes file;
    if (s.type == FileType::Snapshot) {
        file.assign(18, 0);
        file[0] = file[1] = 'S';
        fixture::PutLe16(file, 2, uint16_t(s.width));
        fixture::PutLe16(file, 4, 1);
        fixture::PutLe16(file, 6, uint16_t(s.bytesPerLine));
        file[8] = uint8_t(s.bitsPerPlane);
        file[9] = uint8_t(s.planes);
    } else {
        file.assign(128, 0);
        file[0] = 10;
        file[1] = 5;
        file[2] = 1;
        file[3] = uint8_t(s.bitsPerPlane);
        fixture::PutLe16(file, 8, uint16_t(s.width - 1));  // columns 0 to width - 1
        file[65] = uint8_t(s.planes);
        fixture::PutLe16(file, 66, uint16_t(s.bytesPerLine));
        fixture::PutLe16(file, 68, 1);
    }
    file.resize(file.size() + 16, 0x55);
    return file;
}

pcxhost::ByteSource Over(const pcxhost::MemoryBlockFile& file) {
    return {[&file](uint8_t* buffer, std::size_t size, uint64_t offset) {
                return file.Peek(buffer, size, offset);
            },
            file.size()};
}

TEST(HeaderSweep, TheFilterAcceptsExactlyTheHeadersInWhichTheHostFindsNoFault) {
    const pcxhost::FilterLibrary library(PCXFILTER_LIBRARY_PATH);
    // Widths and bytes per line around every bound: no width, the pixels of a byte at each
    // depth and one past them, the row limit of each number of planes, the largest numbers.
    const std::vector<int> widths = {-1, 0, 1, 7, 8, 9, 17, 4096, 32767};
    const std::vector<int> bytesPerLine = {
        -1, 0, 1, 2, 3, 4, 5, 9, 17, 18, 35, 4096, 8191, 8192, 10922, 10923, 16383, 16384, 32767};
    int disagreements = 0, unnamed = 0, shapes = 0;
    for (FileType type : {FileType::Pcx, FileType::Snapshot})
        for (int bits = 0; bits < 256; ++bits)
            for (int planes = 0; planes <= 6; ++planes)
                for (int width : widths)
                    for (int bpl : bytesPerLine) {
                        const Shape shape{type, bits, planes, width, bpl};
                        pcxhost::MemoryBlockFile file(HeaderOf(shape));
                        pcxhost::PageReader reader;
                        pcxhost::FilterInstance instance(library.routines(), file.handle(), reader);
                        instance.OpenStream(pcxhost::FileTypeId(type));
                        reader.BeginSection();
                        const bool accepted = instance.StartSection();
                        const pcxhost::ByteSource source = Over(file);
                        const std::optional<std::string> fault =
                            pcxhost::HeaderFault(pcxhost::ReadPageHeader(source, type, 0));
                        ++shapes;
                        if (accepted == fault.has_value() && ++disagreements <= 20)
                            ADD_FAILURE()
                                << Describe(shape) << ": the filter "
                                << (accepted ? "accepts" : "refuses") << " it, the host says "
                                << (fault ? "\"" + *fault + "\"" : "nothing is wrong");
                        if (!accepted &&
                            pcxhost::RefusedHeaderReason(source, type, 0) ==
                                pcxhost::kHeaderRefused &&
                            ++unnamed <= 20)
                            ADD_FAILURE() << Describe(shape) << ": refused, but no field is named";
                    }
    EXPECT_EQ(disagreements, 0) << "of " << shapes << " shapes";
    EXPECT_EQ(unnamed, 0) << "of " << shapes << " shapes";
}

}  // namespace
}  // namespace hosttest
