#include "reading/ui/PictureViewer.h"

#include "reading/AttachmentSafety.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QToolBar>
#include <QVBoxLayout>

TfrmViewPicture::TfrmViewPicture(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmViewPicture"));
    setWindowTitle(tr("View Picture"));
    auto *toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("tbPicture"));
    m_zoomIn = toolbar->addAction(QIcon::fromTheme(QStringLiteral("zoom-in")), tr("Zoom in"));
    m_zoomIn->setObjectName(QStringLiteral("acZoomIn"));
    m_zoomIn->setShortcut(QKeySequence::ZoomIn);
    m_zoomOut = toolbar->addAction(QIcon::fromTheme(QStringLiteral("zoom-out")), tr("Zoom out"));
    m_zoomOut->setObjectName(QStringLiteral("acZoomOut"));
    m_zoomOut->setShortcut(QKeySequence::ZoomOut);
    m_save = toolbar->addAction(QIcon::fromTheme(QStringLiteral("document-save-as")), tr("Save..."));
    m_save->setObjectName(QStringLiteral("acSave"));
    m_save->setShortcut(QKeySequence::Save);
    m_close = toolbar->addAction(QIcon::fromTheme(QStringLiteral("window-close")), tr("Close"));
    m_close->setObjectName(QStringLiteral("acClose"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("imgPicture"));
    m_picture->setAccessibleName(tr("Picture"));
    m_picture->setAlignment(Qt::AlignCenter);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidget(m_picture);
    m_scroll->setWidgetResizable(true);
    m_scroll->setAlignment(Qt::AlignCenter);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar);
    layout->addWidget(m_scroll, 1);
    setMinimumSize(240, 160);

    connect(m_zoomIn, &QAction::triggered, this, [this] { zoom(1.1); });
    connect(m_zoomOut, &QAction::triggered, this, [this] { zoom(0.9); });
    connect(m_save, &QAction::triggered, this, &TfrmViewPicture::save);
    connect(m_close, &QAction::triggered, this, &QDialog::close);
}

int TfrmViewPicture::reductionFactor(const QSize &picture, const QSize &screen)
{
    int factor = 1;
    while (factor < (1 << 20)
           && (picture.width() / factor > screen.width() || picture.height() / factor > screen.height()))
        factor *= 2;
    return factor;
}

bool TfrmViewPicture::opensFile(const QString &name)
{
    const QString extension = QFileInfo(name).suffix().toLower();
    // SVG is a document that can name other files, not a picture.
    if (extension.isEmpty() || extension.startsWith(QLatin1String("svg")))
        return false;
    return QImageReader::supportedImageFormats().contains(extension.toLatin1());
}

bool TfrmViewPicture::run(const QString &path, const QString &displayName, QString *error)
{
    // A picture whose header claims more than this is refused before its pixels are allocated.
    QImageReader::setAllocationLimit(kAllocationLimitMb);
    QImageReader reader(path);
    const QSize size = reader.size();
    const qint64 bytes = qint64(size.width()) * size.height() * 4;
    if (size.isValid()
        && (size.width() > kMaxSide || size.height() > kMaxSide || bytes > (qint64(kAllocationLimitMb) << 20))) {
        if (error)
            *error = tr("The picture is too large to show.");
        return false;
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        if (error)
            *error = tr("Can not show \"%1\": %2").arg(displayName, reader.errorString());
        return false;
    }
    m_image = image;
    m_path = path;
    m_displayName = displayName;
    m_scale = 1.0;
    setWindowTitle(tr("View Picture") + QStringLiteral(" [%1]").arg(displayName));
    const QScreen *screen = this->screen();
    const QSize available = screen ? screen->availableSize() : QSize(1024, 768);
    m_factor = reductionFactor(m_image.size(), available);
    showScaled();
    const QSize shown = shownSize();
    resize(std::max(width(), shown.width() + 4), shown.height() + layout()->itemAt(0)->sizeHint().height() + 4);
    return true;
}

QSize TfrmViewPicture::shownSize() const
{
    return (QSizeF(m_image.size()) / m_factor * m_scale).toSize().expandedTo(QSize(1, 1));
}

void TfrmViewPicture::zoom(double factor)
{
    const double next = m_scale * factor;
    // Beyond this a scaled copy would not fit in memory.
    const QSizeF shown = QSizeF(m_image.size()) / m_factor * next;
    if (m_image.isNull() || shown.width() > kMaxSide || shown.height() > kMaxSide || shown.width() < 1
        || shown.height() < 1)
        return;
    m_scale = next;
    showScaled();
}

void TfrmViewPicture::showScaled()
{
    m_picture->setPixmap(
        QPixmap::fromImage(m_image.scaled(shownSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

void TfrmViewPicture::save()
{
    QString error;
    const QString name = AttachmentSafety::safeFileName(m_displayName, &error);
    // The file dialog asks before it lets an existing file be chosen.
    const QString target = QFileDialog::getSaveFileName(this, tr("Save..."), name);
    if (target.isEmpty())
        return;
    QFile source(m_path);
    if (!source.open(QIODevice::ReadOnly)) {
        QMessageBox::warning(this, windowTitle(), source.errorString());
        return;
    }
    if (!AttachmentSafety::saveTo(target, source.readAll(), AttachmentSafety::WriteMode::Replace, &error))
        QMessageBox::warning(this, windowTitle(), error);
}
