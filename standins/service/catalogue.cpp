/*
 * Builds a Catalogue from JSON and looks up the license that belongs to a key file. Loading runs
 * from fromFile, which reads and parses the file, to fromJson, which copies the object into plain
 * lists and maps. Keys that are left out become empty strings, empty lists or the given default,
 * and "has" flags keep an absent entry apart from an empty one. findLicense then works on the
 * loaded list alone and changes nothing.
 */
#include "standins/service/catalogue.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace standin {

namespace {

// Reduces a key text to the form in which two of them are compared. "A\r\nB\r\n" and " A\nB" both
// become "A\nB"; blanks inside the text still count.
QString normalisedKey(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text.trimmed();
}

CatalogueNews newsFromJson(const QJsonObject &json)
{
    CatalogueNews news;
    news.title = json.value(QLatin1String("title")).toString();
    news.newsUrl = json.value(QLatin1String("newsUrl")).toString();
    for (const QJsonValue &banner : json.value(QLatin1String("banners")).toArray())
        news.banners.append(banner.toString());
    return news;
}

} // namespace

// Goes through the licenses in catalogue order and returns the first match, so a specific entry
// must stand before one with an empty licName or type that has the same key text. Names, types and
// texts are compared case-sensitively. The pointer leads into the licenses list and holds only
// until that list changes or the catalogue goes away.
const CatalogueLicense *Catalogue::findLicense(const QString &licName, const QString &licContent,
                                               const QString &type) const
{
    const QString key = normalisedKey(licContent);
    for (const CatalogueLicense &license : licenses) {
        if (!license.licName.isEmpty() && license.licName != licName)
            continue;
        if (!license.type.isEmpty() && license.type != type)
            continue;
        if (normalisedKey(license.licContent) == key)
            return &license;
    }
    return nullptr;
}

Catalogue Catalogue::fromJson(const QJsonObject &json)
{
    Catalogue catalogue;
    for (const QJsonValue &value : json.value(QLatin1String("licenses")).toArray()) {
        const QJsonObject item = value.toObject();
        CatalogueLicense license;
        license.licName = item.value(QLatin1String("licName")).toString();
        license.licContent = item.value(QLatin1String("licContent")).toString();
        license.type = item.value(QLatin1String("type")).toString();
        license.mapCodeName = item.value(QLatin1String("mapCodeName")).toString();
        license.mapCodeId = item.value(QLatin1String("mapCodeId")).toString();
        license.carBrand = item.value(QLatin1String("carBrand")).toString();
        license.releaseName = item.value(QLatin1String("releaseName")).toString();
        // The key's presence is noted apart from its content: "updateFiles": [] gives true with an
        // empty list, a missing key gives false.
        license.hasUpdateFiles = item.contains(QLatin1String("updateFiles"));
        for (const QJsonValue &entry : item.value(QLatin1String("updateFiles")).toArray()) {
            const QJsonObject update = entry.toObject();
            // The values follow the member order of CatalogueModelUpdate, so reordering that
            // struct means reordering them here.
            license.updateFiles.append({update.value(QLatin1String("carModel")).toString(),
                                        update.value(QLatin1String("url")).toString(),
                                        update.value(QLatin1String("size")).toInt(),
                                        update.value(QLatin1String("md5hash")).toString()});
        }
        catalogue.licenses.append(license);
    }
    const QJsonObject latest = json.value(QLatin1String("latestUpdate")).toObject();
    catalogue.hasLatestUpdate = json.contains(QLatin1String("latestUpdate"));
    catalogue.latestUpdateVersion = latest.value(QLatin1String("latestUpdateVersion")).toString();
    catalogue.latestUpdatorVersion = latest.value(QLatin1String("latestUpdatorVersion")).toString();
    const QJsonObject news = json.value(QLatin1String("news")).toObject();
    for (auto it = news.begin(); it != news.end(); ++it)
        catalogue.newsByAgent.insert(it.key(), newsFromJson(it.value().toObject()));
    catalogue.hasNewsList = json.contains(QLatin1String("newsList"));
    catalogue.newsList = newsFromJson(json.value(QLatin1String("newsList")).toObject());
    for (const QJsonValue &value : json.value(QLatin1String("modelFiles")).toArray()) {
        const QJsonObject item = value.toObject();
        // Positional again, in the member order of CatalogueModelFile. The content arrives as
        // base64 text and is kept as decoded bytes.
        catalogue.modelFiles.append({item.value(QLatin1String("modelName")).toString(),
                                     item.value(QLatin1String("version")).toString(),
                                     item.value(QLatin1String("modelDate")).toString(),
                                     item.value(QLatin1String("filename")).toString(),
                                     QByteArray::fromBase64(item.value(QLatin1String("content")).toString().toLatin1())});
    }
    catalogue.insertLogResult = json.value(QLatin1String("insertLogResult")).toInt(1);
    return catalogue;
}

// Writes *out only on success, so a failed load leaves the caller's catalogue as it was. error may
// be null.
bool Catalogue::fromFile(const QString &path, Catalogue *out, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Text that doesn't parse gives a null document, so this one test turns away broken JSON as
    // well as a top-level array.
    if (!document.isObject()) {
        if (error)
            *error = QStringLiteral("%1 is no JSON object: %2").arg(path, parseError.errorString());
        return false;
    }
    *out = fromJson(document.object());
    return true;
}

} // namespace standin
