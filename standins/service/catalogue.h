// What the stand-in service knows: releases per key file, the latest versions, news and model files.
//
// Catalogue file (JSON); every key may be left out:
// {
//   "licenses": [{"licName": "ABC12", "licContent": "<key file text>", "type": "1",
//                 "mapCodeName": "...", "mapCodeId": "...", "carBrand": "...", "releaseName": "1399h2",
//                 "updateFiles": [{"carModel": "...", "url": "{base}/updates/a.7z", "size": 1234,
//                                  "md5hash": "<hex>"}]}],
//   "latestUpdate": {"latestUpdateVersion": "2020H1", "latestUpdatorVersion": "1.4.9.0"},
//   "news": {"<agent id>": {"title": "...", "newsUrl": "...", "banners": ["{base}/banners/1.jpg"]}},
//   "newsList": {"title": "...", "newsUrl": "...", "banners": []},
//   "modelFiles": [{"modelName": "...", "version": "...", "modelDate": "2020-01-02T03:04:05Z",
//                   "filename": "...", "content": "<base64>"}],
//   "insertLogResult": 1
// }
// A license matches a GetLicContents request by its key file text (line ends and outer blanks
// aside) and, when given, by licName and type. A license without "updateFiles" answers without
// the list. "{base}" in a URL stands for the stand-in's own http://127.0.0.1:<port>, where
// --files serves the archives and banners.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace standin {

struct CatalogueModelUpdate
{
    QString carModel;
    QString url;
    int size = 0;
    QString md5hash;
};

struct CatalogueLicense
{
    QString licName;    // "" : any key file name
    QString licContent; // the key file's text (line ends and outer blanks not compared)
    QString type;       // "" : any type
    QString mapCodeName;
    QString mapCodeId;
    QString carBrand;
    QString releaseName;
    bool hasUpdateFiles = true;
    QList<CatalogueModelUpdate> updateFiles;
};

struct CatalogueNews
{
    QString title;
    QString newsUrl;
    QStringList banners;
};

struct CatalogueModelFile
{
    QString modelName;
    QString version;
    QString modelDate; // xsd:dateTime text
    QString filename;
    QByteArray content;
};

struct Catalogue
{
    QList<CatalogueLicense> licenses;
    bool hasLatestUpdate = false;
    QString latestUpdateVersion;
    QString latestUpdatorVersion;
    QMap<QString, CatalogueNews> newsByAgent; // GetNews_BannerByAgent, SOAP and form call
    bool hasNewsList = false;
    CatalogueNews newsList; // GetNewsList and GetNewsListdorvale
    QList<CatalogueModelFile> modelFiles;
    int insertLogResult = 1;

    // The license whose key file this is, or null.
    const CatalogueLicense *findLicense(const QString &licName, const QString &licContent, const QString &type) const;

    // "{base}" in any URL stands for the stand-in's own http://127.0.0.1:<port>.
    static Catalogue fromJson(const QJsonObject &json);
    static bool fromFile(const QString &path, Catalogue *out, QString *error);
};

} // namespace standin
