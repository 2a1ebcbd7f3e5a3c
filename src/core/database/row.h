#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <initializer_list>
#include <utility>

namespace twl {

// One database row: column names mapped to values, in the order the query
// returned them (or the order they were set).
class Row {
public:
    Row() = default;
    Row(std::initializer_list<std::pair<QString, QVariant>> init);
    // A row of a query: `columns` (shared by every row of the statement, not
    // copied) and one value per column.
    Row(const QStringList& columns, QVariantList values);

    static Row fromMap(const QVariantMap& map);
    static Row fromJson(const QJsonObject& object);

    // Replaces the value of an existing column or appends a new column.
    void set(const QString& column, const QVariant& value);
    void remove(const QString& column);

    bool contains(const QString& column) const { return indexOf(column) >= 0; }
    // The value of a column; an invalid QVariant when the row has no such column.
    QVariant value(const QString& column) const;
    QVariant operator[](const QString& column) const { return value(column); }

    // Convenience readers: SQL NULL and missing columns read as empty / 0.
    QString text(const QString& column) const { return textAt(indexOf(column)); }
    double real(const QString& column) const { return realAt(indexOf(column)); }
    qint64 integer(const QString& column) const;
    bool isNull(const QString& column) const;

    // The same readers for a column named by a literal (`row.text("name")`):
    // compared in place, without making a QString of the name. Lists filter
    // and paint through these once per row.
    template <qsizetype N>
    bool contains(const char (&column)[N]) const
    {
        return indexOf(QLatin1StringView(column)) >= 0;
    }
    template <qsizetype N>
    QVariant value(const char (&column)[N]) const
    {
        return valueAt(indexOf(QLatin1StringView(column)));
    }
    template <qsizetype N>
    QString text(const char (&column)[N]) const
    {
        return textAt(indexOf(QLatin1StringView(column)));
    }
    template <qsizetype N>
    double real(const char (&column)[N]) const
    {
        return realAt(indexOf(QLatin1StringView(column)));
    }
    template <qsizetype N>
    bool isNull(const char (&column)[N]) const
    {
        return valueAt(indexOf(QLatin1StringView(column))).isNull();
    }

    // And for a column named by a Latin-1 view.
    QString text(QLatin1StringView column) const { return textAt(indexOf(column)); }
    double real(QLatin1StringView column) const { return realAt(indexOf(column)); }

    const QStringList& columns() const { return columns_; }
    const QVariantList& values() const { return values_; }
    int size() const { return int(columns_.size()); }
    bool isEmpty() const { return columns_.isEmpty(); }

    QVariantMap toMap() const;
    QJsonObject toJson() const;

    bool operator==(const Row& other) const = default;

private:
    int indexOf(const QString& column) const;
    int indexOf(QLatin1StringView column) const;
    QVariant valueAt(int i) const { return i >= 0 ? values_[i] : QVariant(); }
    QString textAt(int i) const;
    double realAt(int i) const;

    QStringList columns_;
    QVariantList values_;
};

using Rows = QList<Row>;

} // namespace twl
