#pragma once

#include "compose/ComposeState.h"

#include <QString>

class QTextDocument;
class ComposeDocument;

// The document as a message carries it (text/plain and text/html alternatives), with
// every picture it shows written to `pictureFolder` as "KorvoImg" + number + extension,
// numbered from 1 and unique within the message; the HTML names each as "cid:" + its file
// name, which is also the content id of its inline part. The same picture shown twice is
// one file. Raises KorvoError "Mail file error." when a picture cannot be written.
HtmlBody exportComposedDocument(const ComposeDocument &document, const QString &title, const QString &pictureFolder);

// The plain-text alternative: each paragraph a line, list items with their marker,
// pictures left out.
QString documentPlainText(const QTextDocument &document);
