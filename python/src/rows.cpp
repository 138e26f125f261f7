// Sheet.iter_rows: a sheet's rows in row order as tuples, streamed. Records
// are pulled a batch of rows at a time without the GIL; a row is handed out
// once the stream is far enough past it that no cell line should still fall
// in it (title rows come first in sheet order but where the document has
// them, so nothing is handed out before the stream is past them). A cell
// line that comes after its row was handed out is counted, and reported as
// a ReadWarning at the end.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document.h"
#include "grid.h"
#include "values.h"

namespace py = pybind11;

namespace zqpy {

namespace {

// Turns one sheet's record stream into Python tuples, a batch at a time. next() hands out tuples
// from ready_; when they run out, fill() has pullBatch() read records, gather cells by row in
// held_ and move finished rows to settled_, then builds tuples from those. The open sheet lives in
// the shared document, so the document's mutex guards it, and a generation number tells a stream
// whether that sheet is still its own. Reading runs without the GIL, so pullBatch() leaves errors
// in fields for next() to report.
class RowStream {
  public:
    RowStream(DocumentPtr document, size_t index, int32_t minRow, std::optional<int32_t> maxRow,
              int32_t minColumn, std::optional<int32_t> maxColumn, bool valuesOnly,
              size_t batchRows, const std::string &onError)
        : document_(std::move(document)),
          nextRow_(std::max(minRow, 1)),
          maxRow_(maxRow),
          minColumn_(std::max(minColumn, 1)),
          maxColumn_(maxColumn),
          valuesOnly_(valuesOnly),
          batchRows_(std::max<size_t>(batchRows, 1)),
          onError_(onErrorNamed(onError)),
          index_(index) {
        std::optional<zqhost::Error> failure;
        {
            py::gil_scoped_release release;
            // The mutex is taken after the GIL is let go and, as locals are destroyed in reverse
            // order, freed before the GIL is taken again. Waiting for the GIL while holding the
            // mutex could deadlock with a thread that has the GIL and waits for the mutex, as the
            // destructor can.
            std::lock_guard<std::mutex> lock(document_->mutex);
            ReadingClock clock(*document_);
            auto opened = document_->doc().openSheet(index);
            if (opened) {
                document_->sheet = std::move(opened.value());
                // The document has room for one open sheet. Storing this one replaces an earlier
                // stream's, and the raised number tells that stream so: one that kept 3 finds 4
                // here and ends.
                generation_ = ++document_->generation;
                const zqhost::Sheet &sheet = *document_->sheet;
                for (int32_t title : sheet.titles().rows)
                    lastTitleRow_ = std::max(lastTitleRow_, title);
            } else {
                failure = opened.error();
            }
        }
        if (failure) {
            if (onError_ == OnError::Raise) raise(*failure, document_->name);
            if (onError_ == OnError::Warn) pendingWarnings_.push_back(*failure);
            ended_ = true;
        }
        if (maxRow_ && *maxRow_ < nextRow_) ended_ = true;
    }

    ~RowStream() {
        std::lock_guard<std::mutex> lock(document_->mutex);
        // A later stream may have put its own sheet in the document; without the check, dropping
        // this stream would close that sheet.
        if (isCurrent()) document_->sheet.reset();
    }
    RowStream(const RowStream &) = delete;
    RowStream &operator=(const RowStream &) = delete;

    py::object next() {
        while (position_ >= ready_.size()) {
            // Emptied before anything that can throw, so a call after an exception comes back into
            // this loop instead of indexing a used-up list.
            ready_ = py::list();
            position_ = 0;
            flushWarnings();
            // Reached once the rows settled before the error are handed out. The field is cleared
            // first, so a further call goes on instead of raising the same error again.
            if (pendingError_) {
                zqhost::Error error = std::move(*pendingError_);
                pendingError_.reset();
                raise(error, document_->name);
            }
            if (finished_) throw py::stop_iteration();
            fill();
        }
        return ready_[position_++];
    }

    void close() {
        py::gil_scoped_release release;
        std::lock_guard<std::mutex> lock(document_->mutex);
        if (isCurrent()) document_->sheet.reset();
        ended_ = true;
    }

  private:
    struct Held {
        int32_t column;
        zqhost::Cell cell;
    };
    struct Row {
        int32_t row;
        std::vector<Held> cells;
    };

    // Each caller holds the mutex, since another thread could otherwise swap the sheet during the
    // test.
    bool isCurrent() const {
        return document_->sheet && document_->generation == generation_ && document_->document;
    }

    // The width of every row: to maxColumn, else to the grid's last column
    // as the sheet's header gives it.
    int32_t lastColumn() const { return maxColumn_ ? *maxColumn_ : gridColumns_; }

    // Moves the rows from nextRow_ through last into settled_.
    void settle(int32_t last) {
        // Rows without cells are settled too, so gaps in the sheet keep their place: with nextRow_
        // 4, last 6 and cells only in row 5, rows 4 and 6 go out empty and nextRow_ becomes 7. A
        // last below nextRow_ does nothing.
        if (maxRow_) last = std::min(last, *maxRow_);
        for (; nextRow_ <= last; ++nextRow_) {
            Row row{nextRow_, {}};
            auto found = held_.find(nextRow_);
            if (found != held_.end()) {
                row.cells = std::move(found->second);
                held_.erase(found);
            }
            settled_.push_back(std::move(row));
        }
    }

    // Pulls until a batch of rows is settled or the stream ends, without the GIL.
    void pullBatch() {
        std::lock_guard<std::mutex> lock(document_->mutex);
        if (!isCurrent()) {
            ended_ = true;
            return;
        }
        ReadingClock clock(*document_);
        zqhost::Sheet &sheet = *document_->sheet;
        // Checked between pulls, so a settle() over a wide gap can make the batch larger than
        // batchRows_.
        while (settled_.size() < batchRows_ && !ended_) {
            zqhost::Pull pull = sheet.next();
            if (pull.atEnd()) {
                ended_ = true;
                break;
            }
            if (pull.isError()) {
                const zqhost::Error &error = pull.error();
                sawError_ = true;
                const bool endsDocument = error.kind == zqhost::ErrorKind::TimedOut ||
                                          error.kind == zqhost::ErrorKind::Unreadable;
                if (onError_ == OnError::Raise) {
                    pendingError_ = error;
                    break;
                }
                if (onError_ == OnError::Warn) pendingWarnings_.push_back(error);
                if (endsDocument) ended_ = true;
                continue;
            }
            const zqhost::Record &record = pull.record();
            if (record.kind() == zqhost::RecordKind::Header) {
                gridColumns_ = record.header().lastColumn;
                continue;
            }
            if (record.kind() != zqhost::RecordKind::Cell) continue;
            const zqhost::Cell &cell = record.cell();
            if (cell.formatOnly() || cell.row < 1) continue;
            if (cell.row < nextRow_) {
                ++late_;
                continue;
            }
            const int32_t documentRow = sheet.documentRow(cell.row);
            // Keeps the kSettleRows rows before this cell open for stragglers. If kSettleRows were
            // 100, a cell in row 250 would settle rows up to 149 and leave 150 onwards in held_.
            if (documentRow > lastTitleRow_ + kSettleRows) settle(cell.row - kSettleRows - 1);
            if (maxRow_ && nextRow_ > *maxRow_) {
                ended_ = stoppedEarly_ = true;  // every row asked for is settled: the rest is not read
                break;
            }
            // These cells may still have moved settling on above, but they are not held and don't
            // advance lastCellRow_, so they add no rows to the final settle().
            if (cell.column < minColumn_ || (maxColumn_ && cell.column > *maxColumn_) ||
                (maxRow_ && cell.row > *maxRow_))
                continue;
            std::vector<Held> &cells = held_[cell.row];
            // Copied, since the reference leads into pull, which lasts one turn of the loop.
            // Arrival order is kept for the stable sort in fill().
            cells.push_back(Held{cell.column, cell});
            lastCellRow_ = std::max(lastCellRow_, cell.row);
        }
        if (ended_) {
            // No more cells can come, so the margin is dropped. With a maxRow_ of 10 and the last
            // cell in row 4, rows 5 to 10 still go out, empty.
            settle(maxRow_ ? *maxRow_ : lastCellRow_);
            if (isCurrent()) document_->sheet.reset();  // closed as soon as it is done with
            longLines_ = document_->doc().reading().longLines;
        }
    }

    void fill() {
        {
            py::gil_scoped_release release;
            pullBatch();
        }
        const int32_t first = minColumn_, last = lastColumn();
        // Columns 2 to 5 give width 4, with column 4 at index 2. A last column before the first
        // gives empty tuples, where a negative difference would turn into a huge size_t.
        const size_t width = last >= first ? static_cast<size_t>(last - first + 1) : 0;
        for (Row &row : settled_) {
            // In column order, a later cell at a place taking the earlier one's.
            std::stable_sort(row.cells.begin(), row.cells.end(),
                             [](const Held &a, const Held &b) { return a.column < b.column; });
            py::tuple out(width);
            for (size_t i = 0; i < width; ++i) out[i] = py::none();
            for (const Held &held : row.cells) {
                if (held.column > last) continue;
                const size_t at = static_cast<size_t>(held.column - first);
                if (valuesOnly_) {
                    // A cell without text leaves the None already there. newText() returns a new
                    // reference, which the steal takes over.
                    if (held.cell.text)
                        out[at] = py::reinterpret_steal<py::object>(
                            newText(held.cell.text->data(), held.cell.text->size()));
                } else {
                    out[at] = recordObject(zqhost::Record(zqhost::RecordKind::Cell, held.cell));
                }
            }
            ready_.append(std::move(out));
        }
        settled_.clear();
        if (ended_ && !pendingError_) {
            // Set apart from ended_, because the last rows still wait in ready_. Warnings added
            // here are given once those are used up, just before the StopIteration.
            finished_ = true;
            if (late_ > 0)
                pendingWarnings_.push_back(zqhost::Error{
                    zqhost::ErrorKind::Damaged,
                    std::to_string(late_) + (late_ == 1 ? " cell line comes" : " cell lines come") +
                        " after rows further down the sheet had been given out, and " +
                        (late_ == 1 ? "is" : "are") + " left out"});
            if (longLines_ > 0) warnLongLines(*document_, longLines_);
            if (!stoppedEarly_) warnAtEnd(*document_, index_, !sawError_ && late_ == 0);
        }
    }

    void flushWarnings() {
        std::vector<zqhost::Error> warnings;
        // Taken out of the field first, so if warnOf() throws, none of them is given twice.
        warnings.swap(pendingWarnings_);
        for (const zqhost::Error &error : warnings) warnOf(error, document_->name);
    }

    DocumentPtr document_;
    uint64_t generation_ = 0;
    int32_t nextRow_;
    std::optional<int32_t> maxRow_;
    int32_t minColumn_;
    std::optional<int32_t> maxColumn_;
    bool valuesOnly_;
    size_t batchRows_;
    OnError onError_;
    size_t index_;
    bool sawError_ = false, stoppedEarly_ = false;
    int32_t lastTitleRow_ = 0, gridColumns_ = 0, lastCellRow_ = 0;
    int64_t late_ = 0, longLines_ = 0;
    std::map<int32_t, std::vector<Held>> held_;
    std::vector<Row> settled_;
    std::vector<zqhost::Error> pendingWarnings_;
    std::optional<zqhost::Error> pendingError_;
    bool ended_ = false, finished_ = false;
    py::list ready_;
    size_t position_ = 0;
};

}  // namespace

void bindRows(py::module_ &m) {
    // No argument has a default here, so the caller passes them all. __iter__ returns the stream
    // itself, so it can be run through once.
    py::class_<RowStream>(m, "RowStream", "The rows of one sheet as tuples; made by Sheet.iter_rows().")
        .def(py::init<DocumentPtr, size_t, int32_t, std::optional<int32_t>, int32_t,
                      std::optional<int32_t>, bool, size_t, const std::string &>(),
             py::arg("document"), py::arg("index"), py::arg("min_row"), py::arg("max_row"),
             py::arg("min_col"), py::arg("max_col"), py::arg("values_only"),
             py::arg("batch_rows"), py::arg("on_error"))
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", &RowStream::next)
        .def("close", &RowStream::close, "Ends the iteration and lets the sheet go.");
}

}  // namespace zqpy
