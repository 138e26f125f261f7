// Loads libzqread.so as any host does: dlopen, dlsym of the one export, and
// the table filled through it.
#ifndef ZQHOST_LOADER_H
#define ZQHOST_LOADER_H

#include <stdexcept>
#include <string>

#include "Readers/zqread/zqread.h"

namespace zqhost {

class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Library {
public:
    // Throws LoadError naming the library when it cannot be loaded or lacks the
    // export. An empty path takes ZQREAD_LIBRARY from the environment, else the
    // library built beside the host layer.
    explicit Library(const std::string &path = "");
    ~Library();
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    const SSReaderInterface &table() const { return table_; }
    const std::string &path() const { return path_; }

    static std::string defaultPath();

private:
    void *handle_ = nullptr;
    std::string path_;
    SSReaderInterface table_{};
};

}  // namespace zqhost

#endif
