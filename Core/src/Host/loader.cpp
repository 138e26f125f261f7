#include "loader.h"

#include <dlfcn.h>

#include <cstdlib>

namespace zqhost {

std::string Library::defaultPath() {
    const char *fromEnvironment = std::getenv("ZQREAD_LIBRARY");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') return fromEnvironment;
    return ZQ_DEFAULT_LIBRARY;
}

Library::Library(const std::string &path) : path_(path.empty() ? defaultPath() : path) {
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char *why = dlerror();
        throw LoadError("cannot load reader library " + path_ + ": " + (why ? why : "unknown error"));
    }
    void *symbol = dlsym(handle_, "zqGetSSReaderInterface");
    if (symbol == nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
        throw LoadError("reader library " + path_ + " has no export zqGetSSReaderInterface");
    }
    auto get = reinterpret_cast<ZqGetSSReaderInterfaceFn>(symbol);
    if (get(&table_) != &table_ || table_.createDocument == nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
        throw LoadError("reader library " + path_ + " did not fill its table of operations");
    }
}

Library::~Library() {
    if (handle_ != nullptr) dlclose(handle_);
}

}  // namespace zqhost
