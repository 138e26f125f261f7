// The project's version is set once, in CMakeLists.txt's project(); every
// place a user meets it must say the same: the headers, the libraries' file
// names and their answers at run time, zqdump --version, the Python and
// JavaScript packages' metadata, the pkg-config and CMake package files and
// the Debian package.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

#include "zqread/host.h"

namespace {

// A file that can't be opened gives empty text, not an exception; found() then answers "(not
// found)" and the comparison for that place fails under its own name.
std::string contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first x.y.z in text after the pattern's start (the pattern's group 1).
std::string found(const std::string &text, const std::string &pattern) {
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(pattern))) return "(not found)";
    // The match points into text, which callers often pass as a temporary; returning a std::string
    // copies the group out while that text still exists.
    return match[1];
}

// Runs the command through the shell and gathers its standard output. The exit status is dropped,
// so a command that fails shows only through the text it did or didn't print.
std::string output(const std::string &command) {
    std::string text;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof(buffer), pipe) != nullptr) text += buffer;
        pclose(pipe);
    }
    return text;
}

// What the shared host library answers when a program loads it.
std::string loadedHostVersion() {
    void *library = dlopen(ZQ_HOST_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return std::string("(not loaded: ") + dlerror() + ")";
    using VersionFn = const char *(*)();
    // dlsym looks up the mangled name: 6 and 7 are the lengths of "zqhost" and "version", and the
    // final v means no parameters. Renaming the function, its namespace or its parameters changes
    // this string too.
    auto answer = reinterpret_cast<VersionFn>(dlsym(library, "_ZN6zqhost7versionEv"));
    // The answer is copied into a std::string before dlclose, since the characters may lie in the
    // library's own memory, which can be unmapped then.
    std::string text = answer != nullptr ? answer() : "(zqhost::version not exported)";
    dlclose(library);
    return text;
}

const std::string kVersion = ZQ_PROJECT_VERSION;
// Holds the capture group that found() returns, so a pattern built around it must escape its own
// parentheses: "\\(" + kNumber + "-1\\)" takes 1.2.3 from "(1.2.3-1)".
const std::string kNumber = R"(([0-9]+\.[0-9]+\.[0-9]+))";

// The version is a function, so files are read and commands run only when the loop reaches that
// place.
struct Place {
    const char *name;
    std::function<std::string()> version;
};

TEST(Version, EveryPlaceSaysTheProjectVersion) {
    const std::string build = ZQ_BUILD_DIR;
    const std::string source = ZQ_SOURCE_DIR;
    const Place places[] = {
        {"CMakeLists.txt project()",
         [&] {
             return found(contents(source + "/CMakeLists.txt"),
                          "project\\(zqread VERSION " + kNumber);
         }},
        {"ZQREAD_VERSION_STRING", [] { return std::string(ZQREAD_VERSION_STRING); }},
        {"ZQREAD_VERSION_MAJOR/MINOR/PATCH",
         [] {
             return std::to_string(ZQREAD_VERSION_MAJOR) + "." +
                    std::to_string(ZQREAD_VERSION_MINOR) + "." +
                    std::to_string(ZQREAD_VERSION_PATCH);
         }},
        {"zqhost::version() linked in", [] { return std::string(zqhost::version()); }},
        {"zqhost::version() of libzqhost.so", loadedHostVersion},
        {"libzqread.so file name",
         [] { return found(ZQ_MODULE_LIBRARY_FILE, "\\.so\\." + kNumber + "$"); }},
        {"libzqhost.so file name",
         [] { return found(ZQ_HOST_LIBRARY_FILE, "\\.so\\." + kNumber + "$"); }},
#ifdef ZQ_ZQDUMP_FILE
        {"zqdump --version",
         [] { return found(output(ZQ_ZQDUMP_FILE " --version"), "^zqdump " + kNumber); }},
#endif
        {"setup.py (the Python package's metadata)",
         [&] {
             // Error output is discarded, as found() takes the first number anywhere in the text.
             return found(
                 output("cd '" + source + "' && /usr/bin/python3 setup.py --version 2>/dev/null"),
                 kNumber);
         }},
        {"js/package.json",
         [&] { return found(contents(source + "/js/package.json"), "\"version\": \"" + kNumber); }},
        {"zqread.pc", [&] { return found(contents(build + "/zqread.pc"), "Version: " + kNumber); }},
#ifdef ZQ_CMAKE_PACKAGE
        {"zqreadConfigVersion.cmake",
         [&] {
             return found(contents(build + "/zqreadConfigVersion.cmake"),
                          "PACKAGE_VERSION \"" + kNumber);
         }},
#endif
        {"Debian package (CPack)",
         [&] {
             return found(contents(build + "/CPackConfig.cmake"),
                          "CPACK_PACKAGE_VERSION \"" + kNumber);
         }},
        {"Debian changelog",
         [&] {
             return found(contents(build + "/debian/changelog.Debian"), "\\(" + kNumber + "-1\\)");
         }},
    };
    // EXPECT_EQ carries on after a mismatch, so one run names every place that differs.
    for (const Place &place : places) EXPECT_EQ(place.version(), kVersion) << place.name;
}

TEST(Version, TheNumberGrowsWithTheRelease) {
    // One byte each for minor and patch: 1.2.3 gives 0x010203, or 66051. The order holds while
    // both stay below 256.
    EXPECT_EQ(ZQREAD_VERSION_NUMBER,
              (ZQREAD_VERSION_MAJOR << 16) | (ZQREAD_VERSION_MINOR << 8) | ZQREAD_VERSION_PATCH);
}

}  // namespace
