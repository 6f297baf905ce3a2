/*
 * Builds a private loaders cache and MIME database in a temporary folder, then points this
 * process's environment at them. SetUpLoader runs the work once and keeps its result; the tools
 * run through RunTool, with paths quoted for the shell. The environment changes only after both
 * tools have succeeded and the cache names the module, so a failed tool leaves it as it was.
 */
#include "tests/gdk-pixbuf/loader_setup.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

namespace pixbuftest {
namespace {

// Made once, removed when the process ends.
class LoaderFolder {
  public:
    LoaderFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "pixbuf-loader-XXXXXX").string();
        // mkdtemp writes the real name over the X's in place; an empty path_ means that no folder
        // was made.
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~LoaderFolder() {
        // The error code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

bool MakeLoaderSetup() {
    // Static, because the environment points into this folder until the process ends.
    static LoaderFolder folder;
    if (folder.path().empty()) return false;
    const std::filesystem::path cache = folder.path() / "loaders.cache";
    const std::filesystem::path mime = folder.path() / "data" / "mime";
    std::filesystem::create_directories(mime / "packages");
    std::filesystem::copy_file(PCXPIXBUF_MIME_PACKAGE, mime / "packages" / "pcxfilter.xml");
    if (RunTool(Quoted(PCXPIXBUF_QUERY_LOADERS) + " " + Quoted(PCXPIXBUF_MODULE) + " > " +
                Quoted(cache)) != 0)
        return false;
    if (RunTool("update-mime-database " + Quoted(mime) + " 2>/dev/null") != 0) return false;
    std::ifstream written(cache);
    std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    // A zero exit status alone does not show that the module was listed.
    if (text.find("\"pcxfilter\"") == std::string::npos) return false;
    setenv("GDK_PIXBUF_MODULE_FILE", cache.c_str(), 1);
    // The system's own MIME data stay, after ours: PCX itself is known there.
    const std::string dataDirs = (folder.path() / "data").string() + ":/usr/local/share:/usr/share";
    setenv("XDG_DATA_DIRS", dataDirs.c_str(), 1);
    return true;
}

}  // namespace

std::string Quoted(const std::filesystem::path& path) {
    std::string quoted = "'";
    // A single quote cannot be escaped inside single quotes, so each one closes the string, adds
    // \' and reopens it: a'b becomes 'a'\''b'.
    for (char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

int RunTool(const std::string& commandLine) {
    std::string line = commandLine;
    // These assignments reach only the first command of the line.
    if (std::string(PCXPIXBUF_SANITIZER_RUNTIME) != "")
        line = "LD_PRELOAD=" + Quoted(PCXPIXBUF_SANITIZER_RUNTIME) +
               " ASAN_OPTIONS=detect_leaks=0 " + line;
    const int status = std::system(line.c_str());
    // A tool ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool SetUpLoader() {
    static const bool ready = MakeLoaderSetup();
    // Outside the once-only part, so each test that calls this after a failed setup fails too.
    EXPECT_TRUE(ready) << "the loader could not be made known to GdkPixbuf";
    return ready;
}

}  // namespace pixbuftest
