#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>

#include <optional>

namespace twl {

// The body of a pull's answer, read as it arrives: its text is fed in the
// pieces it came in and its records are taken as soon as each is complete,
// so that neither the answer's text nor its records are ever held whole.
// Used off the UI thread, by one thread at a time.
//
// The answer must be a JSON object; its records are the list at
// "data"."records". A "data" that is no object, or "records" that is null or
// missing, is an answer with no records here (the sync engine then refuses
// it by the rule of sync_answer.h, reading `frame()`). Everything outside the
// list is checked as a whole when the answer ends; each record when it is
// taken. An answer whose "success" is false before its records gives none of
// them.
class PullAnswer {
public:
    enum class Shape {
        Records,    // an object whose records (maybe none) could be read
        Unreadable, // JSON, but not an answer that holds records
        NotJson,    // not JSON at all, or cut short
    };

    // The next piece of the answer's text.
    void feed(const QByteArray& piece);
    // Up to `most` of the records complete so far, in the order sent (none
    // may be complete yet); none when one of them is not JSON.
    std::optional<QJsonArray> takeRecords(int most);
    // After the last piece (and the last records taken): what the answer
    // was. The frame holds then.
    Shape finish();
    // The answer with its records list emptied, once finished as
    // Shape::Records: what the answer says besides its records.
    const QJsonObject& frame() const { return frame_; }
    // The records taken (or passed over) so far.
    qsizetype recordCount() const { return count_; }
    // The bytes held, not yet read.
    qsizetype pending() const { return text_.size(); }

private:
    enum class State {
        Head,  // before the records list: all of the text is kept
        List,  // inside it: the text holds the next record on
        Tail,  // after it: the rest of the frame is kept
        Whole, // not a list of records as expected: kept whole, read at the end
        Broken,
    };
    void findList();
    Shape finishWhole();

    State state_ = State::Head;
    QByteArray text_;
    QByteArray head_; // the frame's text before the list
    bool firstRecord_ = true;
    bool refused_ = false; // "success" false before the records
    qsizetype count_ = 0;
    QJsonObject frame_;
};

} // namespace twl
