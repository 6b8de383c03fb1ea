#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QAbstractButton;
class QStackedWidget;
class QWidget;

// One page of a TKorvoWizard: its sheet, and what runs when it is shown and when the
// user presses Next on it (returning false keeps the user on the page).
struct TWizPage
{
    QWidget *sheet = nullptr;
    std::function<bool()> onNext;
    std::function<void()> onShow;
};

// The page stepper of the welcome wizard, the account wizard and the import sources:
// Back is enabled past the first page, Next reads "Finish" on the last page and then
// runs the finish handler. Each page's show handler decides when Next is enabled again.
class TKorvoWizard : public QObject
{
    Q_OBJECT
public:
    TKorvoWizard(QStackedWidget *pages, QAbstractButton *back, QAbstractButton *next,
                 QObject *parent = nullptr);

    void AddPage(QWidget *sheet, std::function<bool()> onNext = {},
                 std::function<void()> onShow = {});
    void setOnFinish(std::function<void()> onFinish) { m_onFinish = std::move(onFinish); }
    void setCaption(const QString &caption) { m_caption = caption; }
    const QString &caption() const { return m_caption; }

    void Start();
    void Next();
    void Back();

    int currentIndex() const { return m_index; }
    int pageCount() const { return int(m_pages.size()); }

private:
    void Update();
    void showCurrent();

    QStackedWidget *m_pageControl;
    QAbstractButton *m_back;
    QAbstractButton *m_next;
    std::vector<TWizPage> m_pages;
    std::function<void()> m_onFinish;
    QString m_caption;
    int m_index = 0;
    bool m_started = false;
};
