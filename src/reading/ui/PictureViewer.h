#pragma once

#include <QDialog>
#include <QImage>

class QAction;
class QLabel;
class QScrollArea;

// The picture viewer of a picture attachment (caption "View Picture [name]"): opens the
// picture reduced by a power of two until it fits the screen, zooms in and out by a tenth,
// and saves a copy under a name the user chooses.
class TfrmViewPicture : public QDialog
{
    Q_OBJECT

public:
    // Pictures larger than this in either direction are not decoded.
    static constexpr int kMaxSide = 16000;
    // What a decoded picture may take, in megabytes (QImageReader's allocation limit).
    static constexpr int kAllocationLimitMb = 256;

    // Whether an attachment of this name opens here: its extension is one of the raster
    // formats the picture readers know. A name without extension never does.
    static bool opensFile(const QString &name);

    explicit TfrmViewPicture(QWidget *parent = nullptr);

    // Loads the picture file; false, with *error set, when it is no picture this viewer reads.
    bool run(const QString &path, const QString &displayName, QString *error = nullptr);

    // The smallest of 1, 2, 4, ... that makes `picture` fit `screen`.
    static int reductionFactor(const QSize &picture, const QSize &screen);
    double scale() const { return m_scale; }
    QSize shownSize() const;

private:
    void zoom(double factor);
    void save();
    void showScaled();

    QAction *m_zoomIn = nullptr;
    QAction *m_zoomOut = nullptr;
    QAction *m_save = nullptr;
    QAction *m_close = nullptr;
    QScrollArea *m_scroll = nullptr;
    QLabel *m_picture = nullptr;
    QImage m_image;
    QString m_path;
    QString m_displayName;
    int m_factor = 1;
    double m_scale = 1.0;
};
