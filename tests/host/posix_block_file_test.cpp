// The host's file object as the filter uses it: through its operation slots.
#include "posix_block_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "kit/fixture_builder.h"
#include "scratch_folder.h"

namespace hosttest {
namespace {

using pcxhost::PosixBlockFile;

class PosixBlockFileTest : public testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directory(folder_ / "inner");
        folder_.Write("outside.pcx", {'o'});
        folder_.Write("inner/base.pcx", {'b', 'a', 's', 'e'});
        folder_.Write("inner/neighbour.pcx", {'n', 'e', 'x', 't'});
        std::filesystem::create_directory(folder_ / "inner" / "sub");
        std::filesystem::create_symlink("../outside.pcx", folder_ / "inner" / "link.pcx");
        base_ = PosixBlockFile::OpenPath((folder_ / "inner/base.pcx").string());
    }

    // Opens `name` relative to the base, as the filter asks for it. Null when refused.
    BlockHandle OpenRelative(const std::string& name) {
        RelativeOpenSpec request{};
        request.base = base_->handle();
        std::memcpy(request.name, name.data(), std::min(name.size(), sizeof request.name));
        BlockHandle opened = nullptr;
        intptr_t answer = base_->handle()->open(&opened, SpecRelative, &request, 1);
        return answer == 0 ? opened : nullptr;
    }

    static std::string ReadAll(BlockHandle handle) {
        uint8_t buffer[16];
        uint32_t count = 0;
        EXPECT_EQ(handle->read(handle, buffer, sizeof buffer, &count), 0);
        return std::string(buffer, buffer + count);
    }

    ScratchFolder folder_;
    std::unique_ptr<PosixBlockFile> base_;
};

TEST_F(PosixBlockFileTest, RelativeOpenRefusesNamesThatCouldLeaveTheFolder) {
    const std::vector<std::string> refused = {
        "",
        ".",
        "..",
        "../outside.pcx",
        "sub/x.pcx",
        "/outside.pcx",
        "sub/",
        "link.pcx",                          // a symbolic link, here to ../outside.pcx
        "sub",                               // a folder
        std::string(RelativeNameSize, 'a'),  // no terminator inside the name field
    };
    for (const std::string& name : refused) {
        SCOPED_TRACE("name '" + name + "'");
        EXPECT_EQ(OpenRelative(name), nullptr);
    }
}

TEST_F(PosixBlockFileTest, RelativeOpenFindsANeighbour) {
    BlockHandle neighbour = OpenRelative("neighbour.pcx");
    ASSERT_NE(neighbour, nullptr);
    EXPECT_EQ(ReadAll(neighbour), "next");
    // A neighbour's own neighbours are in the same folder.
    RelativeOpenSpec request{};
    request.base = neighbour;
    std::strcpy(request.name, "base.pcx");
    BlockHandle again = nullptr;
    ASSERT_EQ(neighbour->open(&again, SpecRelative, &request, 1), 0);
    EXPECT_EQ(ReadAll(again), "base");
    again->close(again);
    neighbour->close(neighbour);
}

TEST_F(PosixBlockFileTest, OpenByPathTakesThePathAsGiven) {
    BlockHandle opened = nullptr;
    std::string path = (folder_ / "outside.pcx").string();
    ASSERT_EQ(base_->handle()->open(&opened, SpecPath, path.c_str(), 1), 0);
    EXPECT_EQ(ReadAll(opened), "o");
    opened->close(opened);
    std::string missing = (folder_ / "missing.pcx").string();
    EXPECT_NE(base_->handle()->open(&opened, SpecPath, missing.c_str(), 1), 0);
}

TEST_F(PosixBlockFileTest, SeekTellAndReadFollowTheFilePosition) {
    BlockHandle file = base_->handle();
    uint32_t position = 99;
    ASSERT_EQ(file->seek(file, SeekEnd, -3), 0);
    ASSERT_EQ(file->tell(file, &position), 0);
    EXPECT_EQ(position, 1u);
    EXPECT_EQ(ReadAll(file), "ase");
    EXPECT_EQ(ReadAll(file), "");  // at the end: a count of 0
    ASSERT_EQ(file->seek(file, SeekStart, 2), 0);
    ASSERT_EQ(file->seek(file, SeekCurrent, -1), 0);
    EXPECT_EQ(ReadAll(file), "ase");
    EXPECT_NE(file->seek(file, 7, 0), 0);  // no such whence
}

}  // namespace
}  // namespace hosttest
