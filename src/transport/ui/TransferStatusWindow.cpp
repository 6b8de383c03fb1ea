#include "transport/ui/TransferStatusWindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace {

// Texts from mail and servers: shown as they are, never as markup, elided when long.
QLabel *newStatusLabel(const char *name, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(1);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

void setStatusText(QLabel *label, const QString &text)
{
    label->setText(text);
    label->setToolTip(text);
}

// A progress bar takes int; byte counts beyond 2 GB are scaled down to fit.
void setBytesProgress(QProgressBar *bar, qint64 maximum, qint64 position)
{
    int shift = 0;
    while ((maximum >> shift) > std::numeric_limits<int>::max())
        ++shift;
    bar->setMaximum(int(std::max<qint64>(maximum >> shift, 0)));
    bar->setValue(int(std::clamp<qint64>(position >> shift, 0, maximum >> shift)));
}

} // namespace

TfrmRxTxStatus::TfrmRxTxStatus(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmRxTxStatus"));
    setWindowTitle(QStringLiteral("Send/Receive Mail"));

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    auto *tsStatus = new QWidget;
    tsStatus->setObjectName(QStringLiteral("tsStatus"));
    m_lvStatus = new QTreeWidget(tsStatus);
    m_lvStatus->setObjectName(QStringLiteral("lvStatus"));
    m_lvStatus->setRootIsDecorated(false);
    m_lvStatus->setHeaderLabels(
        {QStringLiteral("Task"), QStringLiteral("Status"), QStringLiteral("Msg:s"), QStringLiteral("Connection")});
    m_lvStatus->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_lvStatus->header()->setStretchLastSection(false);

    m_detail = new QWidget(tsStatus);
    m_lblMail = newStatusLabel("lblMail", m_detail);
    m_pbMail = new QProgressBar(m_detail);
    m_pbMail->setObjectName(QStringLiteral("pbMail"));
    m_lblFrom = newStatusLabel("lblFrom", m_detail);
    m_lblSubject = newStatusLabel("lblSubject", m_detail);
    m_lblMailSize = newStatusLabel("lblMailSize", m_detail);
    m_lblBytes = newStatusLabel("lblBytes", m_detail);
    m_pbBytes = new QProgressBar(m_detail);
    m_pbBytes->setObjectName(QStringLiteral("pbBytes"));
    auto *detailLayout = new QVBoxLayout(m_detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    for (QWidget *w : {static_cast<QWidget *>(m_lblMail), static_cast<QWidget *>(m_pbMail),
                       static_cast<QWidget *>(m_lblFrom), static_cast<QWidget *>(m_lblSubject),
                       static_cast<QWidget *>(m_lblMailSize), static_cast<QWidget *>(m_lblBytes),
                       static_cast<QWidget *>(m_pbBytes)})
        detailLayout->addWidget(w);
    auto *statusLayout = new QVBoxLayout(tsStatus);
    statusLayout->addWidget(m_lvStatus, 1);
    statusLayout->addWidget(m_detail);

    m_tsError = new QWidget;
    m_tsError->setObjectName(QStringLiteral("tsError"));
    m_memError = new QPlainTextEdit(m_tsError);
    m_memError->setObjectName(QStringLiteral("memError"));
    m_memError->setReadOnly(true);
    (new QVBoxLayout(m_tsError))->addWidget(m_memError);
    m_pages->addTab(tsStatus, QStringLiteral("Status"));
    m_pages->addTab(m_tsError, QStringLiteral("Error"));

    m_btnStop = new QPushButton(QStringLiteral("Abort"), this);
    m_btnStop->setObjectName(QStringLiteral("btnStop"));
    m_btnHide = new QPushButton(QStringLiteral("Hide"), this);
    m_btnHide->setObjectName(QStringLiteral("btnHide"));
    // Enter must not abort a run by accident.
    m_btnStop->setAutoDefault(false);
    m_btnHide->setDefault(true);
    connect(m_btnStop, &QPushButton::clicked, this, &TfrmRxTxStatus::btnStopClick);
    connect(m_btnHide, &QPushButton::clicked, this, &TfrmRxTxStatus::hide);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnStop);
    buttons->addWidget(m_btnHide);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addLayout(buttons);
    resize(560, 380);
    setMinimumSize(400, 280);

    Reset();
}

void TfrmRxTxStatus::Reset()
{
    m_board.reset();
    m_pages->setCurrentIndex(0);
    Show();
}

void TfrmRxTxStatus::reject()
{
    hide();
}

void TfrmRxTxStatus::btnStopClick()
{
    emit abortRequested();
    m_board.markAborting();
    Show();
}

void TfrmRxTxStatus::TransferStatus(int code, qint64 value, const QString &text)
{
    m_board.apply(code, value, text);
    Show();
}

void TfrmRxTxStatus::Show()
{
    const TransferStatusView &v = m_board.view();
    while (m_lvStatus->topLevelItemCount() > v.rows.size())
        delete m_lvStatus->takeTopLevelItem(m_lvStatus->topLevelItemCount() - 1);
    for (qsizetype i = 0; i < v.rows.size(); ++i) {
        QTreeWidgetItem *item = i < m_lvStatus->topLevelItemCount() ? m_lvStatus->topLevelItem(int(i))
                                                                    : new QTreeWidgetItem(m_lvStatus);
        const TransferTaskRow &row = v.rows[i];
        const QString texts[] = {row.task, row.status, row.count, row.connection};
        for (int c = 0; c < 4; ++c) {
            if (item->text(c) != texts[c]) {
                item->setText(c, texts[c]);
                item->setToolTip(c, texts[c]);
            }
        }
    }
    const QString log = v.errorLog.join(QLatin1Char('\n'));
    if (m_memError->toPlainText() != log)
        m_memError->setPlainText(log);
    m_pages->setTabVisible(m_pages->indexOf(m_tsError), v.errorPageShown);

    m_lblMail->setVisible(v.mailProgressShown);
    m_pbMail->setVisible(v.mailProgressShown);
    for (QWidget *w : {static_cast<QWidget *>(m_lblFrom), static_cast<QWidget *>(m_lblSubject),
                       static_cast<QWidget *>(m_lblMailSize), static_cast<QWidget *>(m_lblBytes),
                       static_cast<QWidget *>(m_pbBytes)})
        w->setVisible(v.detailShown);
    setStatusText(m_lblMail, v.mailText);
    m_pbMail->setMaximum(std::max(v.mailMaximum, 0));
    m_pbMail->setValue(std::clamp(v.mailPosition, 0, std::max(v.mailMaximum, 0)));
    setStatusText(m_lblFrom, v.fromText);
    setStatusText(m_lblSubject, v.subjectText);
    setStatusText(m_lblMailSize, v.mailSizeText);
    setStatusText(m_lblBytes, v.bytesText);
    setBytesProgress(m_pbBytes, v.bytesMaximum, v.bytesPosition);
    m_btnStop->setEnabled(v.abortEnabled);
}
