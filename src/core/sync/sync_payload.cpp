/*
 * Turns a queued row's payload into compact JSON object text, column by column, converting each
 * value with jsonValue. The first value without a JSON form makes the whole encoding give none, so
 * no partial object is ever returned.
 */
#include "core/sync/sync_payload.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace twl {

namespace {

std::optional<QJsonValue> jsonValue(const QVariant& value)
{
    // A null variant of any type becomes JSON null before its type is looked at.
    if (value.isNull())
        return QJsonValue(QJsonValue::Null);
    switch (value.typeId()) {
    case QMetaType::Bool: return QJsonValue(value.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    // ULongLong is not listed, so such a value falls to the default and gives none.
    case QMetaType::UShort: return QJsonValue(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        // NaN and the infinities have no JSON form and give none rather than an altered number.
        if (!std::isfinite(number))
            return std::nullopt;
        return QJsonValue(number);
    }
    case QMetaType::QString: return QJsonValue(value.toString());
    default: return std::nullopt;
    }
}

} // namespace

std::optional<QString> encodeSyncPayload(const Row& payload)
{
    QJsonObject object;
    for (int i = 0; i < payload.size(); ++i) {
        const std::optional<QJsonValue> value = jsonValue(payload.values()[i]);
        if (!value)
            return std::nullopt;
        // Inserting a name already present replaces the earlier value in the object.
        object.insert(payload.columns()[i], *value);
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace twl
