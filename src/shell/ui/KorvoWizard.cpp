#include "shell/ui/KorvoWizard.h"

#include <QAbstractButton>
#include <QStackedWidget>

TKorvoWizard::TKorvoWizard(QStackedWidget *pages, QAbstractButton *back, QAbstractButton *next,
                           QObject *parent)
    : QObject(parent), m_pageControl(pages), m_back(back), m_next(next)
{
}

void TKorvoWizard::AddPage(QWidget *sheet, std::function<bool()> onNext,
                           std::function<void()> onShow)
{
    if (m_pageControl->indexOf(sheet) < 0)
        m_pageControl->addWidget(sheet);
    m_pages.push_back({sheet, std::move(onNext), std::move(onShow)});
}

void TKorvoWizard::Start()
{
    if (!m_started) {
        connect(m_back, &QAbstractButton::clicked, this, &TKorvoWizard::Back);
        connect(m_next, &QAbstractButton::clicked, this, &TKorvoWizard::Next);
        m_started = true;
    }
    m_index = 0;
    Update();
    showCurrent();
}

void TKorvoWizard::Update()
{
    m_back->setEnabled(m_index > 0);
    m_next->setText(m_index < pageCount() - 1 ? tr("Next") : tr("Finish"));
    if (m_index < pageCount())
        m_pageControl->setCurrentWidget(m_pages[size_t(m_index)].sheet);
}

void TKorvoWizard::showCurrent()
{
    if (m_index < pageCount() && m_pages[size_t(m_index)].onShow)
        m_pages[size_t(m_index)].onShow();
}

void TKorvoWizard::Next()
{
    if (m_pages.empty())
        return;
    if (m_index >= pageCount() - 1) {
        if (m_onFinish)
            m_onFinish();
        return;
    }
    const TWizPage &page = m_pages[size_t(m_index)];
    if (page.onNext && !page.onNext())
        return;
    ++m_index;
    Update();
    m_next->setEnabled(false);
    showCurrent();
}

void TKorvoWizard::Back()
{
    if (m_index < 1)
        return;
    --m_index;
    Update();
    m_next->setEnabled(true);
}
