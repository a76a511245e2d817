/*
 * Runs `work` once after a window's first paint, using a QObject that is both the window's event
 * filter and the context of its own timers. A paint, a window still hidden at the first loop turn,
 * or the unpaintedWaitMs timeout each call run. The first of these to call run takes the work, and
 * the later calls find nothing to do.
 */
#include "app/firstpaint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

constexpr int unpaintedWaitMs = 3000;

class FirstPaint : public QObject
{
public:
    FirstPaint(QWidget *window, std::function<void()> work)
        : QObject(window)
        , m_window(window)
        , m_work(std::move(work))
    {
    }

    void run()
    {
        if (!m_work)
            return;
        // The work is taken out before it is called, so a paint or timer that fires during the
        // work finds m_work empty.
        const std::function<void()> work = std::move(m_work);
        m_work = nullptr;
        m_window->removeEventFilter(this);
        deleteLater();
        work();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The paint is still under way here; the work goes after it.
        if (watched == m_window && event->type() == QEvent::Paint)
            QTimer::singleShot(0, this, [this] { run(); });
        return false;
    }

private:
    QWidget *m_window;
    std::function<void()> m_work;
};

} // namespace

void afterFirstPaint(QWidget *window, std::function<void()> work)
{
    auto *waiter = new FirstPaint(window, std::move(work));
    window->installEventFilter(waiter);
    QTimer::singleShot(0, waiter, [waiter, window] {
        if (!window->isVisible())
            waiter->run();
    });
    QTimer::singleShot(unpaintedWaitMs, waiter, [waiter] { waiter->run(); });
}
