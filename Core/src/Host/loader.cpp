// The loader: where the module is looked for, and the table filled through
// its export. An installed program finds the installed module by its own
// location, so neither a path baked in at build time nor the build tree is
// needed.
#include "loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

namespace zqhost {

namespace {

constexpr char kModuleName[] = "libzqread.so.1";

struct Closer {
    void operator()(void *handle) const {
        if (handle != nullptr) dlclose(handle);
    }
};

std::string folderOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool isFile(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

// The file this code was loaded from: libzqhost.so.1, or the program itself
// when the host layer is linked in statically.
std::string ownFile() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&libraryCandidates), &info) == 0 ||
        info.dli_fname == nullptr)
        return "";
    char resolved[4096];
    if (realpath(info.dli_fname, resolved) == nullptr) return info.dli_fname;
    return resolved;
}

std::string programFile() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return "";
    return std::string(path, static_cast<size_t>(n));
}

}  // namespace

struct Library::Loaded {
    std::unique_ptr<void, Closer> handle;
    std::string path;
    SSReaderInterface table{};
};

std::vector<std::string> libraryCandidates() {
    std::vector<std::string> candidates;
    const std::string own = folderOf(ownFile());
    if (!own.empty()) candidates.push_back(own + "/" + kModuleName);
    const std::string program = folderOf(programFile());
    if (!program.empty()) candidates.push_back(program + "/../lib/" + kModuleName);
    return candidates;
}

std::string Library::defaultPath() {
    const char *fromEnvironment = std::getenv("ZQREAD_LIBRARY");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') return fromEnvironment;
    for (const std::string &candidate : libraryCandidates())
        if (isFile(candidate)) return candidate;
    return kModuleName;
}

Result<Library> Library::load(const std::string &path) {
    auto loaded = std::make_shared<Loaded>();
    loaded->path = path.empty() ? defaultPath() : path;
    const std::string &name = loaded->path;
    loaded->handle.reset(dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!loaded->handle) {
        const char *why = dlerror();
        return Error{ErrorKind::NoLibrary,
                     "cannot load reader library " + name + ": " + (why ? why : "unknown error")};
    }
    void *symbol = dlsym(loaded->handle.get(), "zqGetSSReaderInterface");
    if (symbol == nullptr)
        return Error{ErrorKind::NoLibrary,
                     "reader library " + name + " has no export zqGetSSReaderInterface"};
    auto get = reinterpret_cast<ZqGetSSReaderInterfaceFn>(symbol);
    if (!fillsTable(get, &loaded->table))
        return Error{ErrorKind::NoLibrary,
                     "reader library " + name + " did not fill its table of operations"};
    return Library(std::move(loaded));
}

const std::string &Library::path() const { return loaded_->path; }
const SSReaderInterface &Library::table() const { return loaded_->table; }

// The table shares the library's lifetime: the module stays loaded while a
// reader or a document uses it.
Reader::Reader(const Library &library) : table_(library.loaded_, &library.loaded_->table) {}

}  // namespace zqhost
