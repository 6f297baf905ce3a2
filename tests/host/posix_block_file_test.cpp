// The host's file object as the filter uses it: through its operation slots.
#include "host/kit/posix_block_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/host/scratch_folder.h"
#include "tests/kit/fixture_builder.h"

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

TEST_F(PosixBlockFileTest, RefillsOfTheFilterSizeAcrossReadAheadBlocksReadTheFile) {
    // Past two read-ahead blocks of 1 MiB, with a length that is no multiple of 2048.
    fixture::Bytes content(2 * 1024 * 1024 + 3001);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i * 7 + i / 4096);
    folder_.Write("large.pcx", content);
    // The default, the smaller blocks of a run of many inputs at once, one smaller than a
    // refill, and a single byte.
    for (std::size_t readAhead : {PosixBlockFile::kDefaultReadAhead, std::size_t{128 << 10},
                                  std::size_t{1000}, std::size_t{1}}) {
        SCOPED_TRACE(readAhead);
        std::unique_ptr<PosixBlockFile> large =
            PosixBlockFile::OpenPath((folder_ / "large.pcx").string(), readAhead);
        BlockHandle file = large->handle();
        auto readAt = [&](uint32_t at, uint32_t size) {
            EXPECT_EQ(file->seek(file, SeekStart, int32_t(at)), 0);
            std::vector<uint8_t> buffer(size);
            uint32_t count = 0;
            EXPECT_EQ(file->read(file, buffer.data(), size, &count), 0);
            buffer.resize(count);
            return buffer;
        };
        // The whole file as the filter reads it, 2048 bytes a refill.
        std::vector<uint8_t> whole;
        ASSERT_EQ(file->seek(file, SeekStart, 0), 0);
        for (;;) {
            uint8_t buffer[2048];
            uint32_t count = 0;
            ASSERT_EQ(file->read(file, buffer, sizeof buffer, &count), 0);
            if (count == 0) break;
            whole.insert(whole.end(), buffer, buffer + count);
        }
        EXPECT_TRUE(whole == content);
        // Reads that straddle a block's end, jump back into an earlier block, or run past the
        // end.
        for (uint32_t at : {1048576u - 1000u, 5u, 2097152u - 1u, 1048576u, 2097152u + 2000u}) {
            const std::vector<uint8_t> got = readAt(at, 2048);
            const std::size_t expected = std::min<std::size_t>(2048, content.size() - at);
            ASSERT_EQ(got.size(), expected) << at;
            EXPECT_TRUE(std::equal(got.begin(), got.end(), content.begin() + at)) << at;
        }
    }
}

}  // namespace
}  // namespace hosttest
