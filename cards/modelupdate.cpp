#include "cards/modelupdate.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

// The binary JSON form is deprecated in Qt 5.15, but it is the form the
// car-model list's item data is kept in.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

QJsonDocument decode(const QByteArray &bytes)
{
    return QJsonDocument::fromBinaryData(bytes, QJsonDocument::Validate);
}

QByteArray encode(const QJsonObject &object)
{
    return QJsonDocument(object).toBinaryData();
}

} // namespace

#pragma GCC diagnostic pop

ModelUpdate::ModelUpdate() : QObject(nullptr) {}

ModelUpdate::ModelUpdate(const QByteArray &document) : QObject(nullptr)
{
    FromBinaryJson(document);
}

ModelUpdate::~ModelUpdate() = default;

bool ModelUpdate::FromBinaryJson(const QByteArray &document)
{
    const QJsonDocument doc = decode(document);
    if (!doc.isObject())
        return false;
    const QJsonObject object = doc.object();

    // Keys are read in a fixed order; the first missing one ends the reading.
    if (!object.contains(QLatin1String("CarModel")))
        return false;
    CarModel = object.value(QLatin1String("CarModel")).toString();
    if (!object.contains(QLatin1String("Url")))
        return false;
    Url = object.value(QLatin1String("Url")).toString();
    if (!object.contains(QLatin1String("Size")))
        return false;
    Size = object.value(QLatin1String("Size")).toString().toInt(nullptr, 10);
    if (!object.contains(QLatin1String("Md5")))
        return false;
    Md5 = object.value(QLatin1String("Md5")).toString();
    return true;
}

QByteArray modelUpdateDocument(const QString &carModel, const QString &url, int size,
                               const QString &md5)
{
    QJsonObject object;
    object.insert(QLatin1String("CarModel"), carModel);
    object.insert(QLatin1String("Url"), url);
    object.insert(QLatin1String("Size"), QString::number(size, 10));
    object.insert(QLatin1String("Md5"), md5);
    return encode(object);
}
