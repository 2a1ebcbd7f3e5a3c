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

    // Moves past one value; false when its end is not found.
    bool skipValue()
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
        return pos_ > start;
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

private:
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

PullAnswer::Shape PullAnswer::classifyWhole() const
{
    // Only for an answer the scan could not read: parsed whole, as any
    // other answer is, to tell what is wrong with it.
    if (body_.trimmed().isEmpty())
        return Shape::Unreadable;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body_ + "]", &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return Shape::NotJson;
    const QJsonValue whole = doc.array().at(0);
    const QJsonValue list = whole.toObject().value(QStringLiteral("data")).toObject().value(QStringLiteral("records"));
    if (!whole.isObject() || !(list.isArray() || list.isNull() || list.isUndefined()))
        return Shape::Unreadable;
    return Shape::Records; // not reached for an answer that scans
}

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

// Everything but the records list, checked whole (the list's records are
// checked by page); none when it is no JSON object.
std::optional<QJsonObject> frameOf(const QByteArray& body, const std::optional<Range>& list)
{
    const QByteArray outside = list ? body.left(list->first) + "[]" + body.mid(list->second) : body;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(outside, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

} // namespace

PullAnswer::Shape PullAnswer::open(int pageSize)
{
    pages_.clear();
    next_ = 0;
    count_ = 0;
    frame_ = QJsonObject();
    std::optional<Range> records;
    if (!locateRecords(body_, records))
        return classifyWhole();
    const bool list = records && body_.at(records->first) == '[';
    if (records && !list && body_.mid(records->first, records->second - records->first) != "null")
        return classifyWhole();
    std::optional<QJsonObject> frame = frameOf(body_, list ? records : std::nullopt);
    if (!frame)
        return classifyWhole();
    frame_ = std::move(*frame);
    if (list && !splitPages(records->first + 1, pageSize))
        return classifyWhole();
    return Shape::Records;
}

bool PullAnswer::splitPages(qsizetype first, int pageSize)
{
    Scanner scan(body_);
    scan.seek(first);
    if (scan.take(']'))
        return true;
    Page page;
    for (;;) {
        scan.skipSpace();
        if (page.count == 0)
            page.begin = scan.pos();
        if (!scan.skipValue())
            return false;
        page.end = scan.pos();
        ++page.count;
        ++count_;
        if (page.count == pageSize) {
            pages_.append(page);
            page = Page{};
        }
        if (scan.take(']'))
            break;
        if (!scan.take(','))
            return false;
    }
    if (page.count > 0)
        pages_.append(page);
    return true;
}

std::optional<QJsonArray> PullAnswer::nextPage()
{
    if (atEnd())
        return QJsonArray();
    const Page page = pages_.at(next_++);
    QByteArray text;
    text.reserve(page.end - page.begin + 2);
    text.append('[').append(body_.constData() + page.begin, page.end - page.begin).append(']');
    if (atEnd())
        body_ = QByteArray();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != page.count)
        return std::nullopt;
    return doc.array();
}

} // namespace twl
