// A document's files are made under temporary names (Output::toFile) and
// renamed into place only when the whole document has gone well.
#include "output_files.h"

#include <sys/stat.h>

#include <algorithm>

namespace zqconvert {

// Looks at the folder, not the file, so it works before the file exists. "a.csv" is looked up in
// "." and "/a.csv" in "/".
bool fileNameOf(const std::string &path, FileName *name) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    struct stat status;
    if (::stat(folder.c_str(), &status) != 0) return false;
    name->device = status.st_dev;
    name->inode = status.st_ino;
    name->name = slash == std::string::npos ? path : path.substr(slash + 1);
    return true;
}

std::string OutputNames::holder(const FileName &name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = taken_.find(name);
    return found != taken_.end() ? found->second : std::string();
}

void OutputNames::take(const FileName &name, const std::string &document) {
    std::lock_guard<std::mutex> lock(mutex_);
    // emplace() leaves an existing entry as it is, so the first document to take a name stays its
    // holder.
    taken_.emplace(name, document);
}

Output *DocumentFiles::add(const std::string &path, size_t place) {
    FileName name;
    const bool named = fileNameOf(path, &name);
    std::unique_ptr<Output> made = make_ ? make_(path) : Output::toFile(path, inputs_);
    // The pointer stays valid when later calls shift files_, because only the unique_ptr moves,
    // not the Output.
    Output *file = made.get();
    std::lock_guard<std::mutex> lock(mutex_);
    // Two names are equal when neither sorts before the other. The refused file is still added
    // below, so commit() finds it failed and places nothing.
    for (size_t i = 0; named && i < names_.size(); ++i)
        if (!names_[i].name.empty() && !(names_[i] < name) && !(name < names_[i])) {
            file->refuse("the document writes another file of that name: " + files_[i]->path());
            break;
        }
    // upper_bound puts a file after those already there for its sheet: with places 0, 1, 1, 3, a
    // new file for place 1 goes in at index 3.
    const auto at = static_cast<std::ptrdiff_t>(
        std::upper_bound(places_.begin(), places_.end(), place) - places_.begin());
    // The three vectors share one index per file, so each insertion or removal must be made in all
    // of them at the same position.
    files_.insert(files_.begin() + at, std::move(made));
    names_.insert(names_.begin() + at, named ? name : FileName{});
    places_.insert(places_.begin() + at, place);
    return file;
}

bool DocumentFiles::commit(OutputNames *names, const std::string &document,
                           std::vector<std::string> *errors) {
    bool fine = true;
    // The first pass only checks, so a problem found in any file stops the document before a
    // single rename. mutex_ is not taken here, so the threads that add files must have finished.
    for (size_t i = 0; i < files_.size(); ++i) {
        Output &file = *files_[i];
        if (file.failed()) {
            // Said by the writer that had it, as a rule.
            if (std::find(errors->begin(), errors->end(), file.failure()) == errors->end())
                errors->push_back(file.failure());
            fine = false;
            continue;
        }
        if (!file.made()) continue;
        if (names != nullptr && !names_[i].name.empty()) {
            // The lookup here and take() below lock separately, so documents sharing names have to
            // commit one after another.
            const std::string holder = names->holder(names_[i]);
            if (!holder.empty() && holder != document) {
                errors->push_back(
                    "cannot write " + file.path() + ": " +
                    (holder == kMainOutput
                         ? std::string("it is the file -o names")
                         : holder + ", earlier in this batch, wrote a file of that name"));
                fine = false;
            }
        }
    }
    if (!fine) {
        discard();
        return false;
    }
    // A rename that fails here does not undo earlier ones, and the remaining files are still
    // tried, so false can come with placed_ above 0.
    for (size_t i = 0; i < files_.size(); ++i) {
        Output &file = *files_[i];
        if (!file.made()) continue;
        if (!file.commit()) {
            errors->push_back(file.failure());
            fine = false;
            continue;
        }
        ++placed_;
        // The name is taken only after its file is in place, so a failed one stays free for later
        // documents.
        if (names != nullptr && !names_[i].name.empty()) names->take(names_[i], document);
    }
    return fine;
}

void DocumentFiles::discard() {
    // Files already committed have no temporary name left, so this does not remove them.
    for (std::unique_ptr<Output> &file : files_) file->discard();
}

void DocumentFiles::discardFrom(size_t place) {
    std::lock_guard<std::mutex> lock(mutex_);
    // lower_bound finds the first file of the sheet: with places 0, 1, 1, 3 and place 1, the last
    // three files go. Pointers that add() returned for them are invalid afterwards.
    const auto at = static_cast<std::ptrdiff_t>(
        std::lower_bound(places_.begin(), places_.end(), place) - places_.begin());
    for (auto file = files_.begin() + at; file != files_.end(); ++file) (*file)->discard();
    files_.erase(files_.begin() + at, files_.end());
    names_.erase(names_.begin() + at, names_.end());
    places_.erase(places_.begin() + at, places_.end());
}

int64_t DocumentFiles::bytes() const {
    // Even a read needs the lock, as add() may be shifting files_ on another thread.
    std::lock_guard<std::mutex> lock(mutex_);
    int64_t total = 0;
    for (const std::unique_ptr<Output> &file : files_) total += file->bytesWritten();
    return total;
}

std::vector<std::string> DocumentFiles::made() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> paths;
    for (const std::unique_ptr<Output> &file : files_)
        if (file->made() || file->wroteAnything()) paths.push_back(file->path());
    return paths;
}

}  // namespace zqconvert
