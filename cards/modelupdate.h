// One car-model update and the binary JSON document it travels in.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class ModelUpdate : public QObject
{
public:
    ModelUpdate();
    // Fills the record from a document; what cannot be read keeps its default.
    explicit ModelUpdate(const QByteArray &document);
    ~ModelUpdate() override;

    // Reads a document into this record. False when the bytes are no JSON
    // object or one of the four keys is missing (the members read before
    // the missing key keep their new values).
    bool FromBinaryJson(const QByteArray &document);

    QString CarModel;
    QString Url;
    int Size = 0;
    QString Md5;
};

// The document of one car-model update as the car-model list stores it:
// every value a JSON string, the size in base-10 digits.
QByteArray modelUpdateDocument(const QString &carModel, const QString &url, int size,
                               const QString &md5);
