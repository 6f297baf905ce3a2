// File names in JSON strings and in lines of text: any bytes in, one valid string or one line
// out.
#include <gtest/gtest.h>

#include "host/pcxconvert/display_name.h"

namespace hosttest {
namespace {

TEST(HostJsonText, EscapesWhatJsonCannotHoldAndBytesThatAreNotUtf8) {
    struct Case {
        std::string text, json;
    };
    for (const Case& c : {
             Case{"plain.pcx", "\"plain.pcx\""}, Case{"a\"b\\c", "\"a\\\"b\\\\c\""},
             Case{"tab\there\nnew", "\"tab\\there\\nnew\""},
             Case{"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
             Case{"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
                  "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
             Case{"latin\xe9.pcx", "\"latin\\udce9.pcx\""},                 // a Latin-1 name
             Case{"\xc3", "\"\\udcc3\""},                                   // a sequence cut short
             Case{"\xc0\xaf", "\"\\udcc0\\udcaf\""},                        // an overlong '/'
             Case{"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},             // a surrogate
             Case{"\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},  // past U+10FFFF
         }) {
        EXPECT_EQ(pcxhost::JsonString(c.text), c.json);
    }
}

TEST(HostDisplayName, KeepsANameOnOneLineAndInItsColumn) {
    EXPECT_EQ(pcxhost::DisplayName("scan 1.pcx"), "scan 1.pcx");
    EXPECT_EQ(pcxhost::DisplayName("a\tb\nc\rd\\e"), "a\\tb\\nc\\rd\\\\e");
    EXPECT_EQ(pcxhost::DisplayName("\x1b[31mred"), "\\x1b[31mred");
    EXPECT_EQ(pcxhost::DisplayName("caf\xc3\xa9"), "caf\xc3\xa9");
}

}  // namespace
}  // namespace hosttest
