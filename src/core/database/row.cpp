/*
 * Keeps a row as two parallel lists of column names and values, where position i in one list
 * matches position i in the other. Every lookup scans the names in order and takes the first
 * match, so set() replaces a value in place and never repeats a name. The typed readers turn a
 * missing column (index -1) or a SQL NULL into an empty string or 0. The map and JSON conversions
 * walk the pairs in order.
 */
#include "core/database/row.h"

#include <QJsonValue>

namespace twl {

Row::Row(std::initializer_list<std::pair<QString, QVariant>> init)
{
    // Goes through set(), so a name given twice keeps its first position and its last value:
    // {{"a", 1}, {"a", 2}} gives one column a = 2.
    for (const auto& [column, value] : init)
        set(column, value);
}

Row::Row(const QStringList& columns, QVariantList values) : columns_(columns), values_(std::move(values))
{
    // Both lists must stay the same length: each reader indexes values_ by the position it finds
    // in columns_.
    Q_ASSERT(columns_.size() == values_.size());
}

Row Row::fromMap(const QVariantMap& map)
{
    Row row;
    // QVariantMap iterates in key order, so the row's columns come out sorted by name rather than
    // in the order the map was filled.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        row.set(it.key(), it.value());
    return row;
}

Row Row::fromJson(const QJsonObject& object)
{
    Row row;
    for (auto it = object.begin(); it != object.end(); ++it)
        row.set(it.key(), it.value().toVariant());
    return row;
}

int Row::indexOf(const QString& column) const
{
    for (int i = 0; i < columns_.size(); ++i) {
        if (columns_[i] == column)
            return i;
    }
    return -1;
}

int Row::indexOf(QLatin1StringView column) const
{
    for (int i = 0; i < columns_.size(); ++i) {
        if (columns_[i] == column)
            return i;
    }
    return -1;
}

QString Row::textAt(int i) const
{
    if (i < 0)
        return {};
    const QVariant& v = values_[i];
    if (v.isNull())
        return {};
    // A QString variant is read in place without converting it. Other types go through toString(),
    // so an integer 42 reads as "42".
    return v.typeId() == QMetaType::QString ? *static_cast<const QString*>(v.constData()) : v.toString();
}

double Row::realAt(int i) const
{
    if (i < 0)
        return 0.0;
    const QVariant& v = values_[i];
    return v.isNull() ? 0.0 : v.toDouble();
}

void Row::set(const QString& column, const QVariant& value)
{
    const int i = indexOf(column);
    if (i >= 0) {
        values_[i] = value;
        return;
    }
    columns_.append(column);
    values_.append(value);
}

void Row::remove(const QString& column)
{
    const int i = indexOf(column);
    if (i < 0)
        return;
    // Both lists lose the same position, so the other pairs keep their order and stay aligned.
    columns_.removeAt(i);
    values_.removeAt(i);
}

QVariant Row::value(const QString& column) const
{
    const int i = indexOf(column);
    return i >= 0 ? values_[i] : QVariant();
}

qint64 Row::integer(const QString& column) const
{
    const QVariant v = value(column);
    return v.isNull() ? 0 : v.toLongLong();
}

bool Row::isNull(const QString& column) const
{
    return value(column).isNull();
}

QVariantMap Row::toMap() const
{
    QVariantMap map;
    for (int i = 0; i < columns_.size(); ++i)
        map.insert(columns_[i], values_[i]);
    return map;
}

QJsonObject Row::toJson() const
{
    QJsonObject object;
    for (int i = 0; i < columns_.size(); ++i)
        object.insert(columns_[i], QJsonValue::fromVariant(values_[i]));
    return object;
}

} // namespace twl
