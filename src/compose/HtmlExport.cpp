/*
 * Turns a composed document into the plain-text and HTML bodies of a message and writes its
 * pictures to files. The plain text is read from the document itself, while the HTML comes from a
 * clone, so renaming pictures for the message leaves the composer's document unchanged. The export
 * first notes where the clone shows pictures, then points each at its file, then removes those
 * without data, and only after that produces the HTML.
 */
#include "compose/HtmlExport.h"

#include "compose/ComposeDocument.h"
#include "shell/KorvoError.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextList>

#include <memory>
#include <vector>

namespace {

// How many names a picture may try before the last one is written over.
constexpr int MaxPictureNames = 1000;

// The caller's counter goes on from picture to picture, so a number is not tried twice in one
// export. If KorvoImg1.png exists, the result is KorvoImg2.png and the next picture starts at 3.
QString newPictureFile(const QString &folder, const QString &extension, int &runningNumber)
{
    QString path;
    for (int tried = 0; tried < MaxPictureNames; ++tried) {
        path = QDir(folder).filePath(QStringLiteral("KorvoImg%1.%2").arg(++runningNumber).arg(extension));
        if (!QFileInfo::exists(path))
            break;
    }
    return path;
}

void writePicture(const QString &path, const QByteArray &data)
{
    // QSaveFile puts the file under its final name only on commit, so a failed write leaves no
    // half-written picture there.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw KorvoError(QStringLiteral("Mail file error."));
}

QString listMarker(const QTextBlock &block)
{
    const QTextList *list = block.textList();
    if (!list)
        return {};
    // Two spaces for each level below the first: the second item of a numbered list at indent 2
    // gives "  2. ", a bullet at indent 1 gives "* ".
    const QString indent(2 * std::max(0, list->format().indent() - 1), u' ');
    const QTextListFormat::Style style = list->format().style();
    const bool bullet = style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle
                        || style == QTextListFormat::ListSquare;
    return indent + (bullet ? QStringLiteral("*") : list->itemText(block)) + u' ';
}

// Where the clone shows a picture. One fragment can cover several adjacent characters of the same
// format, hence the length.
struct PictureUse
{
    int position;
    int length;
    QTextImageFormat format;
};

} // namespace

QString documentPlainText(const QTextDocument &document)
{
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QString line = listMarker(block);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isImageFormat())
                continue;
            line += fragment.text();
        }
        // A line break inside a paragraph is stored as a line separator, so one paragraph can give
        // several lines of text.
        line.replace(QChar::LineSeparator, u'\n');
        line.replace(QChar::Nbsp, u' ');
        line.remove(QChar::ObjectReplacementCharacter);
        lines << line;
    }
    // Blank lines are dropped at the end only. A document of blank paragraphs gives an empty
    // string.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    return lines.join(u'\n');
}

HtmlBody exportComposedDocument(const ComposeDocument &document, const QString &title, const QString &pictureFolder)
{
    HtmlBody body;
    body.plainText = documentPlainText(document);

    std::unique_ptr<QTextDocument> copy(document.clone());
    // The document writes its title as it is given, without escaping.
    copy->setMetaInformation(QTextDocument::DocumentTitle, title.toHtmlEscaped());
    std::vector<PictureUse> uses;
    // The uses are collected before anything is changed, because setting a format can split or
    // join the fragments being walked.
    for (QTextBlock block = copy->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isImageFormat())
                uses.push_back({fragment.position(), fragment.length(), fragment.charFormat().toImageFormat()});
        }

    QHash<QString, QString> fileNames; // document name -> picture file name
    int runningNumber = 0;
    QTextCursor cursor(copy.get());
    for (PictureUse &use : uses) {
        const QString name = use.format.name();
        QString fileName = fileNames.value(name);
        if (fileName.isEmpty()) {
            const DocumentPicture picture = document.Picture(name);
            // The name is left without its "cid:" prefix, which is how the loop further down
            // recognises a picture to remove.
            if (picture.data.isEmpty())
                continue;
            const QString path = newPictureFile(pictureFolder, picture.extension, runningNumber);
            writePicture(path, picture.data);
            body.picturePaths << path;
            fileName = QFileInfo(path).fileName();
            fileNames.insert(name, fileName);
        }
        // Only the name changes; the width and height in the format stay. The character count
        // stays the same too, so the positions noted for later pictures still hold.
        use.format.setName(QStringLiteral("cid:") + fileName);
        cursor.setPosition(use.position);
        cursor.setPosition(use.position + use.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(use.format);
    }
    // A picture whose data the document does not hold goes out as nothing rather than as
    // a name the reader would look up.
    for (auto use = uses.rbegin(); use != uses.rend(); ++use)
        if (!use->format.name().startsWith(QLatin1String("cid:"))) {
            cursor.setPosition(use->position);
            cursor.setPosition(use->position + use->length, QTextCursor::KeepAnchor);
            // Removing from the last use to the first keeps the remaining positions right: with
            // pictures at 5 and 9, taking out 9 does not move 5.
            cursor.removeSelectedText();
        }

    body.html = copy->toHtml();
    // The part's own header names its charset, which is not always UTF-8.
    body.html.remove(QStringLiteral("<meta charset=\"utf-8\" />"));
    return body;
}
