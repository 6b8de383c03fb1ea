#include "compose/ComposeDocument.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTextCursor>
#include <QTextImageFormat>
#include <QUrl>

namespace {

// Pictures are named in a scheme of their own: no name a mail or a file system uses can
// match one, and none of them resolves to a file.
const QString PictureScheme = QStringLiteral("korvo-picture:");

// A format the picture keeps, with its extension; empty when it is converted to PNG.
QString keptExtension(const QByteArray &format)
{
    if (format == "jpeg" || format == "jpg")
        return QStringLiteral("jpg");
    if (format == "gif")
        return QStringLiteral("gif");
    if (format == "png")
        return QStringLiteral("png");
    return {};
}

} // namespace

ComposeDocument::ComposeDocument(QObject *parent) : QTextDocument(parent)
{
}

QString ComposeDocument::addPicture(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    QImage image = reader.read();
    if (image.isNull())
        return {};
    DocumentPicture picture{bytes, keptExtension(format)};
    if (picture.extension.isEmpty()) {
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        if (!image.save(&png, "PNG"))
            return {};
        picture = {png.data(), QStringLiteral("png")};
    }
    const QString name = PictureScheme + QString::number(++m_pictureCount) + u'.' + picture.extension;
    m_pictures.insert(name, picture);
    addResource(QTextDocument::ImageResource, QUrl(name), image);
    return name;
}

DocumentPicture ComposeDocument::Picture(const QString &name) const
{
    return m_pictures.value(name);
}

void ComposeDocument::insertPicture(QTextCursor &cursor, const QString &name, int width, int height)
{
    QTextImageFormat format;
    format.setName(name);
    format.setVerticalAlignment(QTextCharFormat::AlignBaseline);
    if (width > 0)
        format.setWidth(width);
    if (height > 0)
        format.setHeight(height);
    cursor.insertImage(format);
}

QVariant ComposeDocument::loadResource(int, const QUrl &)
{
    // Everything the document shows was added by addPicture.
    return {};
}

QByteArray readPictureFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QStringList pictureExtensions()
{
    QStringList extensions;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        extensions << QString::fromLatin1(format).toUpper();
    if (!extensions.contains(QStringLiteral("JPG")))
        extensions << QStringLiteral("JPG");
    return extensions;
}
