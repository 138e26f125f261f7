// The files of one document, put in place together once the document has
// succeeded, and the names the files of a batch have taken, so that no
// document writes over a file another one of the batch wrote.
#ifndef ZQCONVERT_OUTPUT_FILES_H
#define ZQCONVERT_OUTPUT_FILES_H

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "zqread/convert.h"

namespace zqconvert {

// A file's name as the file system sees it: its folder's device and inode
// and the name in it, so that "out/a.csv" and "./out/a.csv" are one name.
struct FileName {
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;
    bool operator<(const FileName &other) const {
        return std::tie(device, inode, name) < std::tie(other.device, other.inode, other.name);
    }
};
// False when the folder cannot be looked at.
bool fileNameOf(const std::string &path, FileName *name);

// The names the files of a batch have taken so far, and by which document
// (kMainOutput: the batch's own output file, -o).
constexpr char kMainOutput[] = "\x01-o";
class OutputNames {
  public:
    // The document that took the name, empty when none did.
    std::string holder(const FileName &name) const;
    void take(const FileName &name, const std::string &document);

  private:
    mutable std::mutex mutex_;
    std::map<FileName, std::string> taken_;
};

class DocumentFiles {
  public:
    explicit DocumentFiles(const std::vector<FileIdentity> *inputs) : inputs_(inputs) {}
    // Files made by make instead of Output::toFile (a reading process
    // that sends its files' bytes to its parent).
    using Maker = std::function<std::unique_ptr<Output>(const std::string &path)>;
    DocumentFiles(const std::vector<FileIdentity> *inputs, Maker make)
        : inputs_(inputs), make_(std::move(make)) {}
    DocumentFiles(const DocumentFiles &) = delete;
    DocumentFiles &operator=(const DocumentFiles &) = delete;
    ~DocumentFiles() { discard(); }

    // A file of the document at path, made on its first byte and owned here.
    // A second file of the same name fails at once: one document never
    // writes a name twice. place: the place of the sheet it belongs to among
    // those read (sheets read at once add their files in any order; the
    // files stay in sheet order, as they would be read one after another).
    Output *add(const std::string &path, size_t place = 0);
    // Puts every file that was made in place, when no other document took
    // one of their names in names (when given), and takes the names; else
    // none of them, and errors say why. False when any could not be put in
    // place.
    bool commit(OutputNames *names, const std::string &document, std::vector<std::string> *errors);
    // The files put in place by commit().
    size_t placed() const { return placed_; }
    // Removes every file not put in place.
    void discard();
    // Removes the files of the sheets from this place on (sheets read again).
    void discardFrom(size_t place);
    // The paths of the files made so far.
    std::vector<std::string> made() const;
    // The bytes written to them so far.
    int64_t bytes() const;

  private:
    const std::vector<FileIdentity> *inputs_;
    mutable std::mutex mutex_;  // add() is called by the threads that read sheets at once
    Maker make_;
    std::vector<std::unique_ptr<Output>> files_;
    std::vector<FileName> names_;  // by file; an empty name when it has none
    std::vector<size_t> places_;   // by file
    size_t placed_ = 0;
};

// The size of an input's document in bytes, 0 when not known.
int64_t inputSize(const Input &input, const std::string *standardInput);

// runDocument in two steps, for a batch that puts the documents' files in
// place in batch order: the conversion, whose files wait in files, ...
DocumentResult convertDocument(const zqhost::Reader &reader, const Input &input,
                               const std::string &stem, const RunSettings &settings,
                               const std::string *standardInput, Output *mainOutput,
                               ReadProgress *progress, DocumentFiles *files);
// ... and then the files put in place when the document succeeded and no
// other document of the batch took their names (names, when given), else
// all removed, with an error that says so.
void finishDocument(DocumentResult *result, DocumentFiles *files, OutputNames *names);

}  // namespace zqconvert

#endif
