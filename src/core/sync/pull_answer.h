#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <optional>

namespace twl {

// The body of a pull's answer, kept as the server sent it and read a page of
// records at a time, so that a table of many rows is never one document in
// memory. Made and used off the UI thread, by one thread at a time.
//
// The answer must be a JSON object; its records are the list at
// "data"."records". A "data" that is no object, or "records" that is null or
// missing, is an answer with no records here (the sync engine then refuses
// it by the rule of sync_answer.h, reading `frame()`). Everything outside the list is
// checked as a whole when the answer is opened; the list's records when
// their page is read.
class PullAnswer {
public:
    enum class Shape {
        Records,    // an object whose records (maybe none) can be read
        Unreadable, // JSON, but not an answer that holds records
        NotJson,    // not JSON at all
    };

    PullAnswer() = default;
    explicit PullAnswer(QByteArray body) : body_(std::move(body)) {}

    // Takes `body` as the answer's text, before it is opened.
    void adopt(QByteArray body) { body_ = std::move(body); }

    // Finds the records and the pages they fall into; the answer is read only
    // when it gives Shape::Records.
    Shape open(int pageSize);
    // The answer with its records list emptied, once opened as
    // Shape::Records: what the answer says besides its records.
    const QJsonObject& frame() const { return frame_; }
    // The number of records, once opened.
    qsizetype recordCount() const { return count_; }
    bool atEnd() const { return next_ >= pages_.size(); }
    // The next page of records, in the order sent; none when one of them is
    // not JSON. The answer's text is let go with its last page, on the
    // thread that reads it.
    std::optional<QJsonArray> nextPage();

private:
    struct Page {
        qsizetype begin = 0; // of its first record
        qsizetype end = 0;   // after its last one
        int count = 0;
    };
    Shape classifyWhole() const;
    // Cuts the records list whose first record starts at or after `first`
    // into pages; false when a record's end is not found.
    bool splitPages(qsizetype first, int pageSize);

    QByteArray body_;
    QList<Page> pages_;
    qsizetype next_ = 0;
    qsizetype count_ = 0;
    QJsonObject frame_;
};

} // namespace twl
