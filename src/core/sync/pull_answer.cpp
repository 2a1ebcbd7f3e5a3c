#include "core/sync/pull_answer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <optional>

namespace twl {

namespace {

// A forward scan over JSON text that finds where values begin and end. It
// checks only what it needs to find them (strings, nesting); what lies
// between is parsed by QJsonDocument, so that every byte of the answer is
// read by one of the two.
class Scanner {
public:
    explicit Scanner(const QByteArray& text) : data_(text.constData()), size_(text.size()) {}

    qsizetype pos() const { return pos_; }
    void seek(qsizetype pos) { pos_ = pos; }
    bool atEnd() const { return pos_ >= size_; }
    char peek() const { return pos_ < size_ ? data_[pos_] : '\0'; }

    void skipSpace()
    {
        while (pos_ < size_) {
            const char c = data_[pos_];
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
                return;
            ++pos_;
        }
    }

    bool take(char c)
    {
        skipSpace();
        if (peek() != c)
            return false;
        ++pos_;
        return true;
    }

    // Moves past one value; false when its end is not found. A plain value
    // (a number, true) that runs to the end of a text that may go on is not
    // found to end.
    bool skipValue(bool textEnds = true)
    {
        skipSpace();
        if (atEnd())
            return false;
        const char c = data_[pos_];
        if (c == '"')
            return skipString();
        if (c == '{' || c == '[') {
            int depth = 0;
            while (pos_ < size_) {
                const char d = data_[pos_];
                if (d == '"') {
                    if (!skipString())
                        return false;
                    continue;
                }
                ++pos_;
                if (d == '{' || d == '[')
                    ++depth;
                else if ((d == '}' || d == ']') && --depth == 0)
                    return true;
            }
            return false;
        }
        const qsizetype start = pos_;
        while (pos_ < size_) {
            const char d = data_[pos_];
            if (d == ',' || d == ']' || d == '}' || d == ' ' || d == '\n' || d == '\r' || d == '\t')
                break;
            ++pos_;
        }
        return pos_ > start && (textEnds || pos_ < size_);
    }

    // The key of an object member and the colon after it, as text; none
    // when there is no key here.
    std::optional<QString> key()
    {
        skipSpace();
        const qsizetype start = pos_;
        if (peek() != '"' || !skipString())
            return std::nullopt;
        const QByteArray raw = QByteArray::fromRawData(data_ + start, pos_ - start);
        QString name;
        if (!raw.contains('\\')) {
            name = QString::fromUtf8(raw.constData() + 1, raw.size() - 2);
        } else {
            const QJsonDocument doc = QJsonDocument::fromJson("[" + raw + "]");
            if (!doc.isArray())
                return std::nullopt;
            name = doc.array().at(0).toString();
        }
        if (!take(':'))
            return std::nullopt;
        return name;
    }

    bool skipString()
    {
        ++pos_; // the opening quote
        while (pos_ < size_) {
            const char c = data_[pos_];
            if (c == '\\') {
                pos_ += 2;
                continue;
            }
            ++pos_;
            if (c == '"')
                return true;
        }
        return false;
    }

private:
    const char* data_;
    qsizetype size_;
    qsizetype pos_ = 0;
};

// The range of the value of member `name` of the object that starts at the
// scanner's place (the last such member); none when it has none. The
// scanner ends after the object. False when the object cannot be scanned.
bool findMember(Scanner& scan, const QString& name, std::optional<std::pair<qsizetype, qsizetype>>& found)
{
    found.reset();
    if (!scan.take('{'))
        return false;
    if (scan.take('}'))
        return true;
    for (;;) {
        const std::optional<QString> key = scan.key();
        if (!key)
            return false;
        scan.skipSpace();
        const qsizetype begin = scan.pos();
        if (!scan.skipValue())
            return false;
        if (*key == name)
            found.emplace(begin, scan.pos());
        if (scan.take('}'))
            return true;
        if (!scan.take(','))
            return false;
    }
}

} // namespace

namespace {

using Range = std::pair<qsizetype, qsizetype>;

// Finds the range of "data"."records" in an answer that is one object
// (none when it has no such member); false when the answer cannot be
// scanned so.
bool locateRecords(const QByteArray& body, std::optional<Range>& records)
{
    records.reset();
    Scanner scan(body);
    scan.skipSpace();
    if (scan.peek() != '{')
        return false;
    std::optional<Range> data;
    if (!findMember(scan, QStringLiteral("data"), data))
        return false;
    scan.skipSpace();
    if (!scan.atEnd())
        return false;
    if (data) {
        scan.seek(data->first);
        if (scan.peek() == '{' && !findMember(scan, QStringLiteral("records"), records))
            return false;
    }
    return true;
}

// Parses `text` whole, as any other answer is, to tell what is wrong with
// it.
PullAnswer::Shape classifyWhole(const QByteArray& text)
{
    if (text.trimmed().isEmpty())
        return PullAnswer::Shape::Unreadable;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text + "]", &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return PullAnswer::Shape::NotJson;
    return PullAnswer::Shape::Unreadable;
}

// The frame's text as one object; none when it is no JSON object.
std::optional<QJsonObject> objectOf(const QByteArray& text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// Where the records list of an answer's first part begins.
enum class Head {
    More,  // the text so far does not tell
    List,  // at `listAt` ('[')
    Other, // no list of records where one is looked for first
};

// The key of an object member and the colon after it into `key` (List when
// read); More when the text ends first.
Head memberKey(Scanner& scan, QString& key)
{
    scan.skipSpace();
    if (scan.atEnd())
        return Head::More;
    const qsizetype start = scan.pos();
    if (scan.peek() != '"')
        return Head::Other;
    if (!scan.skipString())
        return Head::More;
    scan.skipSpace();
    if (scan.atEnd())
        return Head::More;
    if (scan.peek() != ':')
        return Head::Other;
    scan.seek(start);
    std::optional<QString> read = scan.key();
    if (!read)
        return Head::Other;
    key = *read;
    return Head::List;
}

// Moves past a member's value and the comma or the object's end after it;
// `closed` when the object ended.
Head pastMember(Scanner& scan, bool& closed)
{
    if (!scan.skipValue(false))
        return Head::More;
    scan.skipSpace();
    if (scan.atEnd())
        return Head::More;
    closed = scan.peek() == '}';
    if (scan.peek() != ',' && !closed)
        return Head::Other;
    scan.seek(scan.pos() + 1);
    return Head::List;
}

// Looks for the "data"."records" list of an answer that may not have
// arrived whole; `refused` when a "success" false comes before it.
Head locateList(const QByteArray& text, qsizetype& listAt, bool& refused)
{
    Scanner scan(text);
    scan.skipSpace();
    if (scan.atEnd())
        return Head::More;
    if (!scan.take('{'))
        return Head::Other;
    bool inData = false;
    for (;;) {
        QString key;
        const Head read = memberKey(scan, key);
        if (read != Head::List)
            return read;
        scan.skipSpace();
        if (scan.atEnd())
            return Head::More;
        if (!inData && key == QLatin1String("data")) {
            if (scan.peek() != '{')
                return Head::Other;
            scan.seek(scan.pos() + 1);
            scan.skipSpace();
            if (scan.atEnd())
                return Head::More;
            if (scan.peek() == '}')
                return Head::Other;
            inData = true;
            continue;
        }
        if (inData && key == QLatin1String("records")) {
            if (scan.peek() != '[')
                return Head::Other;
            listAt = scan.pos();
            return Head::List;
        }
        const qsizetype valueAt = scan.pos();
        bool closed = false;
        const Head past = pastMember(scan, closed);
        if (past != Head::List)
            return past;
        if (!inData && key == QLatin1String("success")
            && text.mid(valueAt, scan.pos() - 1 - valueAt).trimmed() == "false")
            refused = true;
        if (closed)
            return Head::Other; // the object (or "data") ended without the list
    }
}

} // namespace

void PullAnswer::feed(const QByteArray& piece)
{
    if (state_ == State::Broken)
        return;
    text_.append(piece);
    if (state_ == State::Head)
        findList();
}

void PullAnswer::findList()
{
    qsizetype listAt = 0;
    bool refused = false;
    switch (locateList(text_, listAt, refused)) {
    case Head::More: return;
    case Head::Other: state_ = State::Whole; return;
    case Head::List:
        head_ = text_.left(listAt);
        text_.remove(0, listAt + 1);
        refused_ = refused;
        state_ = State::List;
        return;
    }
}

std::optional<QJsonArray> PullAnswer::takeRecords(int most)
{
    if (state_ != State::List)
        return QJsonArray();
    Scanner scan(text_);
    qsizetype first = -1;
    qsizetype last = 0;
    int taken = 0;
    while (taken < most) {
        scan.skipSpace();
        if (scan.atEnd())
            break;
        if (!firstRecord_ || taken > 0) {
            // After a record: a comma and the next, or the list's end.
            if (scan.peek() == ']') {
                scan.seek(scan.pos() + 1);
                last = scan.pos();
                state_ = State::Tail;
                break;
            }
            if (scan.peek() != ',') {
                state_ = State::Broken;
                return std::nullopt;
            }
            scan.seek(scan.pos() + 1);
            scan.skipSpace();
            if (scan.atEnd())
                break;
            if (scan.peek() == ']') {
                state_ = State::Broken;
                return std::nullopt;
            }
        } else if (scan.peek() == ']') {
            scan.seek(scan.pos() + 1);
            last = scan.pos();
            state_ = State::Tail;
            break;
        }
        const qsizetype begin = scan.pos();
        if (!scan.skipValue(false))
            break;
        if (first < 0)
            first = begin;
        last = scan.pos();
        ++taken;
        firstRecord_ = false;
    }
    QByteArray records;
    if (taken > 0) {
        records.reserve(last - first + 2);
        records.append('[').append(text_.constData() + first, last - first);
        if (state_ != State::Tail)
            records.append(']'); // else the list's own end is there
    }
    if (state_ == State::Tail) {
        head_.append("[]").append(text_.constData() + last, text_.size() - last);
        text_ = QByteArray();
    } else {
        text_.remove(0, last);
    }
    count_ += taken;
    if (taken == 0 || refused_)
        return QJsonArray();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(records, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != taken)
        return std::nullopt;
    return doc.array();
}

PullAnswer::Shape PullAnswer::finish()
{
    frame_ = QJsonObject();
    switch (state_) {
    case State::Head:
    case State::Whole: return finishWhole();
    case State::List:
        // What is left holds no whole record: the list was cut short, or is
        // not JSON.
        return Shape::NotJson;
    case State::Broken: return Shape::NotJson;
    case State::Tail: {
        head_.append(text_);
        text_ = QByteArray();
        std::optional<QJsonObject> frame = objectOf(head_);
        if (!frame)
            return Shape::NotJson;
        frame_ = std::move(*frame);
        return Shape::Records;
    }
    }
    return Shape::NotJson;
}

PullAnswer::Shape PullAnswer::finishWhole()
{
    // No list of records was found where it is looked for first: the answer
    // is read whole (it is small then, or not an answer of records).
    std::optional<Range> records;
    if (!locateRecords(text_, records))
        return classifyWhole(text_);
    if (records) {
        // A "records" that is a list (a second "data" holding it) or not
        // null is no answer of records.
        if (text_.mid(records->first, records->second - records->first) != "null")
            return classifyWhole(text_);
    }
    std::optional<QJsonObject> frame = objectOf(text_);
    if (!frame)
        return classifyWhole(text_);
    frame_ = std::move(*frame);
    return Shape::Records;
}

} // namespace twl
