// Opening the files that linked graphic objects name. A document is outside
// input: the paths it holds may only reach files inside one folder (the
// document's own, or one the user names). Absolute paths and paths that leave
// the folder, lexically or through a symbolic link, are refused, reported and
// never opened.
#ifndef ZQHOST_LINKED_FILES_H
#define ZQHOST_LINKED_FILES_H

#include <map>
#include <memory>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Host/file_stream.h"
#include "zqread/host.h"

namespace zqhost {

// The policy alone: whether path, taken relative to root, stays inside root.
// Backslashes count as separators (paths written on systems that use them).
// Returns an empty string when the path is allowed and sets resolved; else the
// reason it is refused.
std::string checkLinkedPath(const std::string &root, const std::string &path,
                            std::string *resolved);

class LinkedFiles {
  public:
    // root empty: there is no folder to resolve paths in and every link is
    // refused.
    explicit LinkedFiles(std::string root);
    LinkedFiles(const LinkedFiles &) = delete;
    LinkedFiles &operator=(const LinkedFiles &) = delete;

    const std::string &root() const { return root_; }

    // The environment's openFile: a stream for an allowed, readable file, else
    // null. Every call is recorded.
    HostStream *open(const char *path, const char *mode);
    // Whether stream was handed out by open and not closed yet.
    bool owns(HostStream *stream) const;
    void close(HostStream *stream);

    std::vector<LinkRequest> requests() const;
    size_t requestCount() const;

  private:
    std::string root_;
    mutable std::mutex mutex_;
    std::atomic<size_t> requestCount_{0};  // requests_.size(), asked on every pull
    std::vector<LinkRequest> requests_;
    std::map<HostStream *, std::unique_ptr<FileStream>> open_;
};

}  // namespace zqhost

#endif
