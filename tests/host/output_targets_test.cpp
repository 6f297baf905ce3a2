// What pcxconvert does with what an output path already names: a device, a FIFO or a socket is
// written as it is, a symbolic link is written through, a replaced file keeps its mode and
// owner, and a write that fails is one line. Every node is made inside the test's own folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/converted_images.h"
#include "tests/host/run_program.h"
#include "tests/host/scratch_folder.h"
#include "tests/kit/fixture_builder.h"

namespace hosttest {
namespace {

fixture::Bytes SmallPcx() {
    fixture::Image image = fixture::FromPixels(5, 3, 8, 1, fixture::PhotoPixels(5, 3, 255));
    image.trailer.emplace();  // the palette after the rows
    return fixture::EncodePcx(image);
}

// The image pcxconvert writes for `input` to a fresh file called `name`.
fixture::Bytes ExpectedOutput(const fixture::Bytes& input, const std::string& name) {
    ScratchFolder folder;
    folder.Write("in.pcx", input);
    ProgramResult result = RunPcxconvert({"-o", name, "in.pcx"}, folder.path());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return folder.Read(name);
}

// Everything `fd` gives until its writer closes it; then closes it.
fixture::Bytes ReadToEnd(int fd) {
    fixture::Bytes bytes;
    uint8_t buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + got);
    close(fd);
    return bytes;
}

struct stat Lstat(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status;
}

// A character device node of the kernel's memory devices (major 1) in `folder`; false when this
// system does not let the test make one.
bool MakeCharacterDevice(const std::filesystem::path& path, unsigned minor) {
    return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0;
}

TEST(PcxconvertOutputTarget, CharacterDeviceIsWrittenAsItIs) {
    ScratchFolder folder;
    folder.Write("in.pcx", SmallPcx());
    // 1,3 discards what it receives, as the null device does.
    if (!MakeCharacterDevice(folder / "sink", 3)) GTEST_SKIP() << "cannot make device nodes here";
    struct stat before = Lstat(folder / "sink");
    // Without --format or an extension, a device takes PNG, as standard output does.
    for (const std::vector<std::string>& format :
         {std::vector<std::string>{}, {"--format", "png"}, {"--format", "ppm"}}) {
        std::vector<std::string> arguments = format;
        arguments.insert(arguments.end(), {"-o", "sink", "in.pcx"});
        ProgramResult result = RunPcxconvert(arguments, folder.path());
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.err, "");
        struct stat after = Lstat(folder / "sink");
        EXPECT_TRUE(S_ISCHR(after.st_mode));
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"in.pcx", "sink"}));
}

TEST(PcxconvertOutputTarget, OwnDescriptorIsWrittenAsItIs) {
    ScratchFolder folder;
    folder.Write("in.pcx", SmallPcx());
    // The name of the program's own standard output, here a pipe of this test: it is taken as
    // that descriptor, never looked up.
    ProgramResult result = RunPcxconvert({"-o", "/proc/self/fd/1", "in.pcx"}, folder.path());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(fixture::Bytes(result.out.begin(), result.out.end()),
              ExpectedOutput(SmallPcx(), "x.png"));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"in.pcx"});
}

TEST(PcxconvertOutputTarget, FullDeviceGivesOneLineAndStatus1) {
    ScratchFolder folder;
    folder.Write("in.pcx", SmallPcx());
    // 1,7 refuses every write for want of space, as the full device does.
    if (!MakeCharacterDevice(folder / "full.png", 7))
        GTEST_SKIP() << "cannot make device nodes here";
    ProgramResult result = RunPcxconvert({"-o", "full.png", "in.pcx"}, folder.path());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "pcxconvert: in.pcx: cannot write full.png: No space left on device\n");
    EXPECT_TRUE(S_ISCHR(Lstat(folder / "full.png").st_mode));
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"full.png", "in.pcx"}));
}

TEST(PcxconvertOutputTarget, FifoReceivesTheImage) {
    ScratchFolder folder;
    folder.Write("in.pcx", SmallPcx());
    ASSERT_EQ(mkfifo((folder / "pipe.png").c_str(), 0600), 0);
    fixture::Bytes received;
    std::thread reader(
        [&] { received = ReadToEnd(open((folder / "pipe.png").c_str(), O_RDONLY)); });
    ProgramResult result = RunPcxconvert({"-o", "pipe.png", "in.pcx"}, folder.path());
    reader.join();
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(received, ExpectedOutput(SmallPcx(), "x.png"));
    EXPECT_TRUE(S_ISFIFO(Lstat(folder / "pipe.png").st_mode));
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"in.pcx", "pipe.png"}));
}

TEST(PcxconvertOutputTarget, SocketReceivesTheImage) {
    ScratchFolder folder;
    folder.Write("in.pcx", SmallPcx());
    std::filesystem::path path = folder / "listener.pgm";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.native().size() >= sizeof address.sun_path) GTEST_SKIP() << "temporary path too long";
    std::memcpy(address.sun_path, path.c_str(), path.native().size());
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    fixture::Bytes received;
    std::thread reader([&] { received = ReadToEnd(accept(listener, nullptr, nullptr)); });
    ProgramResult result =
        RunPcxconvert({"--format", "ppm", "-o", "listener.pgm", "in.pcx"}, folder.path());
    reader.join();
    close(listener);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(received, ExpectedOutput(SmallPcx(), "x.ppm"));
    EXPECT_TRUE(S_ISSOCK(Lstat(path).st_mode));
}

TEST(PcxconvertOutputTarget, SymbolicLinkIsWrittenThrough) {
    struct Case {
        std::string name;
        std::string linkTarget;      // as the link holds it
        std::filesystem::path file;  // where the image lands, in the folder
        bool fileExists;
    };
    const std::vector<Case> cases = {
        {"ToFileBeside", "real.png", "real.png", true},
        {"ToFileInSubfolder", "sub/real.png", "sub/real.png", true},
        {"ToMissingFile", "sub/new.png", "sub/new.png", false},
        {"ThroughTwoLinks", "hop.png", "sub/real.png", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        folder.Write("in.pcx", SmallPcx());
        std::filesystem::create_directory(folder / "sub");
        if (c.fileExists) folder.Write(c.file.string(), {'o', 'l', 'd'});
        std::filesystem::create_symlink("sub/real.png", folder / "hop.png");
        std::filesystem::create_symlink(c.linkTarget, folder / "link.png");
        ProgramResult result = RunPcxconvert({"-o", "link.png", "in.pcx"}, folder.path());
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_TRUE(S_ISLNK(Lstat(folder / "link.png").st_mode));
        EXPECT_EQ(std::filesystem::read_symlink(folder / "link.png"), c.linkTarget);
        EXPECT_EQ(folder.Read(c.file.string()), ExpectedOutput(SmallPcx(), "x.png"));
        // No temporary left in either folder.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
            names.push_back(entry.path().lexically_relative(folder.path()).string());
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected{"hop.png", "in.pcx", "link.png", "sub", c.file.string()};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }
}

TEST(PcxconvertOutputTarget, ReplacedFileKeepsItsModeAndOwner) {
    for (mode_t mode : {0600, 0640, 0444, 0755}) {
        SCOPED_TRACE(mode);
        ScratchFolder folder;
        folder.Write("in.pcx", SmallPcx());
        folder.Write("out.png", {'o', 'l', 'd'});
        ASSERT_EQ(chmod((folder / "out.png").c_str(), mode), 0);
        // The superuser can give the file away; its new version must stay the other user's.
        const bool root = geteuid() == 0;
        if (root) {
            ASSERT_EQ(chown((folder / "out.png").c_str(), 4321, 8765), 0);
        }
        // A read-only file is replaced only when forced.
        std::vector<std::string> arguments = {"-o", "out.png", "in.pcx"};
        if ((mode & 0222) == 0) arguments.insert(arguments.begin(), "--force");
        ProgramResult result = RunPcxconvert(arguments, folder.path());
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        struct stat after = Lstat(folder / "out.png");
        EXPECT_EQ(after.st_mode & 07777, mode);
        if (root) {
            EXPECT_EQ(after.st_uid, 4321u);
            EXPECT_EQ(after.st_gid, 8765u);
        }
        EXPECT_EQ(folder.Read("out.png"), ExpectedOutput(SmallPcx(), "x.png"));
    }
}

TEST(PcxconvertOutputTarget, BlockDeviceIsRefused) {
    ScratchFolder folder;
    folder.Write("in.pcx", SmallPcx());
    // 7,0 is the first loop device; the node is only looked at, never opened.
    if (mknod((folder / "disk.png").c_str(), S_IFBLK | 0600, makedev(7, 0)) != 0)
        GTEST_SKIP() << "cannot make device nodes here";
    ProgramResult result = RunPcxconvert({"-o", "disk.png", "in.pcx"}, folder.path());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "pcxconvert: in.pcx: will not write disk.png: it is a block device\n");
    EXPECT_TRUE(S_ISBLK(Lstat(folder / "disk.png").st_mode));
}

TEST(PcxconvertOutputTarget, LongestNameFitsDespiteTheTemporaryName) {
    ScratchFolder folder;
    folder.Write("in.pcx", SmallPcx());
    std::string name = std::string(NAME_MAX - 4, 'n') + ".png";
    ProgramResult result = RunPcxconvert({"-o", name, "in.pcx"}, folder.path());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(folder.Read(name), ExpectedOutput(SmallPcx(), "x.png"));
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"in.pcx", name}));
}

}  // namespace
}  // namespace hosttest

namespace hosttest {
namespace {

// A link planted under the output's name in a folder others may write to: followed only where
// the system's protected_symlinks rule follows links, never onto a file of the caller's that
// the link's owner could not write.
TEST(PcxconvertOutputTarget, LinksOfOtherUsersInSharedFoldersAreNotFollowed) {
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a link to another user needs the superuser (run as root)";
    constexpr uid_t kOther = 12345;
    struct Case {
        std::string name;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t linkOwner;
        bool followed;
    };
    const std::vector<Case> cases = {
        {"OtherUsersLinkInStickyFolder", 01777, 0, kOther, false},
        {"OwnLinkInStickyFolder", 01777, 0, 0, true},
        {"FolderOwnersLinkInStickyFolder", 01777, kOther, kOther, true},
        {"OtherUsersLinkInFolderThatIsNotSticky", 0777, 0, kOther, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        folder.Write("in.pcx", SmallPcx());
        folder.Write("secret", {'s', 'e', 'c', 'r', 'e', 't'});
        ASSERT_EQ(chmod((folder / "secret").c_str(), 0600), 0);
        const std::filesystem::path shared = folder / "shared";
        std::filesystem::create_directory(shared);
        ASSERT_EQ(chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(chmod(shared.c_str(), c.folderMode), 0);
        std::filesystem::create_symlink("../secret", shared / "out.png");
        ASSERT_EQ(lchown((shared / "out.png").c_str(), c.linkOwner, c.linkOwner), 0);

        ProgramResult result = RunPcxconvert({"-o", "shared/out.png", "in.pcx"}, folder.path());
        if (c.followed) {
            EXPECT_EQ(result.exitStatus, 0) << result.err;
            EXPECT_EQ(folder.Read("secret"), ExpectedOutput(SmallPcx(), "x.png"));
        } else {
            EXPECT_EQ(result.exitStatus, 1);
            EXPECT_EQ(result.err,
                      "pcxconvert: in.pcx: will not follow shared/out.png: a symbolic link of "
                      "another user in a shared folder\n");
            EXPECT_EQ(folder.Read("secret"), (fixture::Bytes{'s', 'e', 'c', 'r', 'e', 't'}));
        }
        EXPECT_TRUE(S_ISLNK(Lstat(shared / "out.png").st_mode));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared), {}), 1)
            << "nothing but the link in the shared folder";
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{"in.pcx", "secret", "shared"}));
    }
}

TEST(PcxconvertOutputTarget, ReadOnlyFileIsRefusedUnlessForced) {
    ScratchFolder folder;
    folder.Write("in.pcx", SmallPcx());
    folder.Write("out.png", {'o', 'l', 'd'});
    ASSERT_EQ(chmod((folder / "out.png").c_str(), 0444), 0);
    ProgramResult refused = RunPcxconvert({"-o", "out.png", "in.pcx"}, folder.path());
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.err,
              "pcxconvert: in.pcx: will not replace out.png: it is read-only (--force replaces "
              "it)\n");
    EXPECT_EQ(folder.Read("out.png"), (fixture::Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"in.pcx", "out.png"}));

    ProgramResult forced = RunPcxconvert({"-f", "-o", "out.png", "in.pcx"}, folder.path());
    EXPECT_EQ(forced.exitStatus, 0) << forced.err;
    EXPECT_EQ(folder.Read("out.png"), ExpectedOutput(SmallPcx(), "x.png"));
    EXPECT_EQ(Lstat(folder / "out.png").st_mode & 07777, 0444u);
}

TEST(PcxconvertOutputTarget, WithoutSyncTheOutputIsTheSame) {
    ScratchFolder folder;
    folder.Write("in.pcx", SmallPcx());
    ProgramResult result = RunPcxconvert({"--no-sync", "-o", "out.png", "in.pcx"}, folder.path());
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(folder.Read("out.png"), ExpectedOutput(SmallPcx(), "x.png"));
}

}  // namespace
}  // namespace hosttest
