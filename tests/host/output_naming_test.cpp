// Output names: page marks with printf widths, and the subfolders kept below -o DIR/.
#include "host/pcxconvert/output_naming.h"

#include <gtest/gtest.h>

namespace hosttest {
namespace {

using pcxhost::FileType;
using pcxhost::OutputFormat;
using pcxhost::OutputNaming;

TEST(HostOutputNaming, PageMarksTakeAZeroFlagAndAWidth) {
    struct Case {
        const char* pattern;
        int page;
        const char* path;
    };
    // The width is a minimum: page 1234 under %03d keeps all four digits, and without the zero
    // flag the padding is spaces. Text that is no accepted mark, such as %5 without its d or a
    // width of 100, stays in the name as written.
    for (const Case& c : {Case{"p%d.png", 7, "p7.png"}, Case{"p%03d.png", 7, "p007.png"},
                          Case{"p%03d.png", 1234, "p1234.png"}, Case{"p%3d.png", 7, "p  7.png"},
                          Case{"%d/%02d.png", 3, "3/03.png"}, Case{"p%5.png", 2, "p%5.png"},
                          Case{"p%100d.png", 2, "p%100d.png"}}) {
        SCOPED_TRACE(c.pattern);
        OutputNaming naming = OutputNaming::ToPath(c.pattern, OutputFormat::Png);
        EXPECT_EQ(naming.PathFor("in.dcx", FileType::Dcx, c.page).string(), c.path);
    }
    // A mark left as plain text gives every page the same path, so NamesEachPage must be false for
    // it.
    EXPECT_TRUE(OutputNaming::ToPath("p%03d.png", OutputFormat::Png).NamesEachPage());
    EXPECT_FALSE(OutputNaming::ToPath("p%100d.png", OutputFormat::Png).NamesEachPage());
    EXPECT_FALSE(OutputNaming::ToPath("p%x.png", OutputFormat::Png).NamesEachPage());
}

TEST(HostOutputNaming, AFolderKeepsTheInputsSubfolders) {
    OutputNaming naming = OutputNaming::IntoFolder("out/", OutputFormat::Pgm);
    EXPECT_TRUE(naming.MakesFolders());
    // The last argument decides the subfolder, so 1994 stays below out/ and archive is dropped.
    EXPECT_EQ(naming.PathFor("archive/1994/scan.pcx", FileType::Pcx, 1, "1994").string(),
              "out/1994/scan.pgm");
    // This DCX page carries its number; the PCX page above has none.
    EXPECT_EQ(naming.PathFor("fax.dcx", FileType::Dcx, 2).string(), "out/fax-2.pgm");
    EXPECT_FALSE(OutputNaming::Beside(OutputFormat::Png).MakesFolders());
}

}  // namespace
}  // namespace hosttest
