// The built loader module made known to GdkPixbuf inside the test process, as an installed one
// would be, but without installing anything: a loaders cache written by GdkPixbuf's own
// gdk-pixbuf-query-loaders, and the MIME package compiled into a MIME database, both in a
// temporary folder that GDK_PIXBUF_MODULE_FILE and XDG_DATA_DIRS point at.
#pragma once

#include <filesystem>
#include <string>

namespace pixbuftest {

// Sets the loader up once for the process, before GdkPixbuf or GIO is first used. Fails the
// calling test (and answers false) when a tool fails.
bool SetUpLoader();

// Runs a shell command line with the module's sanitizer runtime preloaded (for programs that
// were built without it, such as GdkPixbuf's tools); answers its exit status.
int RunTool(const std::string& commandLine);

// Quotes a path for a shell command line.
std::string Quoted(const std::filesystem::path& path);

}  // namespace pixbuftest
