#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QTextDocument>

class QTextCursor;

// One picture as it goes out: its bytes and the extension its file and part are named by.
struct DocumentPicture
{
    QByteArray data;
    QString extension; // "jpg", "gif" or "png"
};

// The document an HTML composer edits. Its pictures are resources that it holds itself;
// it never loads a resource by name (no file, no network, no data: address), so a name
// that came from a mail can never make it read anything. Every picture in it got its
// name from addPicture.
class ComposeDocument : public QTextDocument
{
public:
    explicit ComposeDocument(QObject *parent = nullptr);

    // Takes picture bytes into the document: JPEG, GIF and PNG as they are, any other
    // format Qt reads as PNG. Returns the name a picture item refers to, empty when the
    // bytes are no picture.
    QString addPicture(const QByteArray &bytes);
    // The picture a name refers to; null data when the document holds none of that name.
    DocumentPicture Picture(const QString &name) const;

    // Inserts the picture (from addPicture) at the cursor, on the text baseline; a width
    // or height above 0 sizes it.
    static void insertPicture(QTextCursor &cursor, const QString &name, int width = 0, int height = 0);

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    QHash<QString, DocumentPicture> m_pictures;
    int m_pictureCount = 0;
};

// The picture file of the composer's "Image..." and of dropped files: its bytes, or an
// empty array when it cannot be read.
QByteArray readPictureFile(const QString &path);

// File extensions the composer takes as pictures (upper case, no dot): what Qt reads.
QStringList pictureExtensions();
